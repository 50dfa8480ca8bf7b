/*
 * Builds a list of paths for a shared library, from the program's own directory to the bare name,
 * loads the first that opens and looks up symbols in its handle.
 */
#include "support/NativeLibrary.h"

#include <dlfcn.h>
#include <unistd.h>

#include <vector>

#include "qel_build_settings.h"
#include "support/QELLog.h"

namespace qel {

namespace {

std::string ExecutableDir() {
    std::vector<char> buf(4096);
    // readlink adds no terminating zero, so the string is built from the returned length.
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0) return "";
    std::string exe(buf.data(), static_cast<size_t>(n));
    auto slash = exe.rfind('/');
    return slash == std::string::npos ? "" : exe.substr(0, slash);
}

}  // namespace

NativeLibrary NativeLibrary::Open(const std::string& fileName) {
    NativeLibrary lib;
    std::vector<std::string> candidates;
    if (std::string dir = ExecutableDir(); !dir.empty()) {
        candidates.push_back(dir + "/" + fileName);
        candidates.push_back(dir + "/../lib/" + fileName);
    }
    candidates.push_back(std::string(QEL_BINARY_DIR) + "/lib/" + fileName);
    candidates.push_back(fileName);
    for (const auto& c : candidates) {
        if (void* h = ::dlopen(c.c_str(), RTLD_NOW | RTLD_LOCAL)) {
            // The first success ends the search. A message from an earlier candidate stays in
            // error, so callers must test handle to learn the outcome.
            lib.handle = h;
            lib.path = c;
            return lib;
        }
        if (const char* e = ::dlerror()) lib.error = e;
    }
    return lib;
}

void* NativeLibrary::Symbol(const char* name, const char* tag) const {
    if (!handle) return nullptr;
    void* p = ::dlsym(handle, name);
    if (!p) QELLog::Error(tag, "{0} not found in {1}", name, path);
    return p;
}

}  // namespace qel
