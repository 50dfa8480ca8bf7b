// Files for the targets that need them: a scratch directory per target and
// process, on tmpfs where there is one (some targets write on every input),
// removed at exit; whole-file write and read.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fuzzscratch {

// The first call names the directory; later calls return it.
inline const std::filesystem::path& Dir(const char* name = "") {
    static const std::filesystem::path dir = [name] {
        namespace fs = std::filesystem;
        fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        const std::string prefix = "qel-fuzz-" + std::string(name) + "-";
        // libFuzzer may end without running exit handlers: directories of
        // processes that are gone are removed here.
        for (auto& e : fs::directory_iterator(base)) {
            std::string n = e.path().filename().string();
            if (n.rfind(prefix, 0) != 0 ||
                n.find_first_not_of("0123456789", prefix.size()) != std::string::npos)
                continue;
            pid_t pid = static_cast<pid_t>(std::atol(n.c_str() + prefix.size()));
            if (pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH) fs::remove_all(e.path());
        }
        fs::path d = base / (prefix + std::to_string(getpid()));
        fs::remove_all(d);
        fs::create_directories(d);
        std::atexit([] { std::filesystem::remove_all(Dir()); });
        return d;
    }();
    return dir;
}

inline void Put(const std::filesystem::path& p, const std::string& bytes) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string Read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace fuzzscratch
