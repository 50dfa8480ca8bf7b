// Game packages as zip files: every entry under "assets/" through the
// package reader's exported functions, as file access calls them.
#include <sys/mman.h>
#include <unistd.h>
#include <zip.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "native/quelmora/quelmora.h"

namespace {

// Entries whose stated size is larger are skipped: the harness would
// allocate what the entry claims, as its callers do.
constexpr uint32_t kMaxRead = 1u << 24;

void ReadAll(const std::string& name, int32_t isLua) {
    if (!DllAUIsFileExist(name.c_str(), isLua)) return;
    uint32_t size = DllAUGetFileSize(name.c_str(), isLua);
    if (size > kMaxRead) return;
    std::vector<uint8_t> buf(size + 1, 0xA5);
    DllAUGetFileContent(name.c_str(), buf.data(), isLua);
    if (buf[size] != 0xA5) std::abort();  // written past the size it reported
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const int fd = memfd_create("qel-fuzz-package", 0);
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
    if (!DllAUSetPackage(path.c_str())) return 0;
    std::vector<std::string> names;
    if (zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, nullptr)) {
        zip_int64_t n = zip_get_num_entries(z, 0);
        for (zip_int64_t i = 0; i < n && i < 64; ++i)
            if (const char* e = zip_get_name(z, static_cast<zip_uint64_t>(i), 0)) names.emplace_back(e);
        zip_discard(z);
    }
    for (const std::string& e : names) {
        if (e.compare(0, 7, "assets/") != 0) continue;
        std::string rel = e.substr(7);
        ReadAll(rel, 0);
        ReadAll(rel, 1);
    }
    ReadAll("src/main.lua", 1);
    DllAUDestroyInstance();
    return 0;
}
