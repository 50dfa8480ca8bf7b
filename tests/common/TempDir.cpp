/*
 * Creates uniquely named temporary directories that are deleted with their object, and reads or
 * writes whole files in binary mode, so that bytes pass through without newline translation.
 */
#include "common/TempDir.h"

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace qeltest {

TempDir::TempDir(const std::string& prefix) {
    // Shared by all objects of the process. The pid keeps parallel processes apart, and the random
    // part helps against leftovers of an earlier process with the same pid.
    static std::atomic<int> counter{0};
    std::random_device rd;
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto p = std::filesystem::temp_directory_path() /
                 (prefix + "-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + "-" +
                  std::to_string(rd() % 100000));
        // False means that the name already exists, so the next attempt tries another one.
        if (std::filesystem::create_directory(p)) {
            path_ = p;
            return;
        }
    }
    throw std::runtime_error("TempDir: cannot create a directory");
}

TempDir::~TempDir() {
    // With an error code remove_all reports failure without throwing from the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

void WriteFile(const std::filesystem::path& file, const std::string& content) {
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path());
    std::ofstream f(file, std::ios::binary | std::ios::trunc);
    if (!f) throw std::runtime_error("cannot write " + file.string());
    f.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream f(file, std::ios::binary);
    if (!f) throw std::runtime_error("cannot read " + file.string());
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

}  // namespace qeltest
