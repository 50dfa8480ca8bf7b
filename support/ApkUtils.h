// The packaged files of the installed application, read through the package
// reader library (libquelmora.so), loaded by name on first use with its
// functions resolved by name and kept. Names are relative to the package's
// assets root; with isLua a name is a script path.
#pragma once

#include <cstdint>
#include <string>

#include "support/FileIO.h"

class ApkUtils {
  public:
    static int64_t CreateInstance();
    static void DestroyInstance();
    static bool IsFileExist(const std::string& fn, bool isLua);
    static uint32_t GetFileSize(const std::string& fn, bool isLua);
    // A buffer of GetFileSize bytes filled by the library.
    static qel::Bytes GetFileContent(const std::string& fn, bool isLua);

    // The package the reader is pointed at: the package file itself on
    // Android (the engine's data path), the packaged assets directory on the
    // other platforms.
    static std::string PackagePath();
    // The file the library was loaded from; "" when it could not be loaded.
    static std::string LibraryPath();
};
