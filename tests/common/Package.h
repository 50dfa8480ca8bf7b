// Game packages for the tests (link PkgConfig::LIBZIP): the same files as an assets directory or as
// an .apk-style zip with the files under "assets/".
#pragma once

#include <zip.h>

#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>

#include "common/TempDir.h"

namespace qeltest {

using PackageFiles = std::map<std::string, std::string>;

inline void WriteDirPackage(const std::filesystem::path& root, const PackageFiles& files) {
    std::filesystem::create_directories(root);
    for (const auto& [name, content] : files) WriteFile(root / name, content);
}

inline void WriteZipPackage(const std::filesystem::path& zipFile, const PackageFiles& files) {
    int err = 0;
    zip_t* z = zip_open(zipFile.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z) throw std::runtime_error("cannot create " + zipFile.string());
    for (const auto& [name, content] : files) {
        zip_source_t* src = zip_source_buffer(z, content.data(), content.size(), 0);
        if (!src || zip_file_add(z, ("assets/" + name).c_str(), src, ZIP_FL_OVERWRITE) < 0) {
            zip_source_free(src);
            zip_discard(z);
            throw std::runtime_error("cannot add " + name);
        }
    }
    if (zip_close(z) != 0) throw std::runtime_error("cannot write " + zipFile.string());
}

}  // namespace qeltest
