// Opens one of our native libraries by file name: next to the running
// program, in the lib directory beside its bin directory, in the build
// tree, then wherever the dynamic loader finds it.
#pragma once

#include <string>

namespace qel {

struct NativeLibrary {
    void* handle = nullptr;
    std::string path;   // where it was found
    std::string error;  // the loader's last message when not found

    static NativeLibrary Open(const std::string& fileName);
    // Null (and an error line under `tag`) when the symbol is missing.
    void* Symbol(const char* name, const char* tag) const;
};

}  // namespace qel
