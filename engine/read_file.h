// Reads a whole file into memory: the one reader behind the package files,
// the script files and the tools. Header-only, so tools that do not link the
// engine use it too.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "engine/result.h"

namespace engine {

// NotFound when no regular file is at the path (a directory is none), Io when
// it cannot be opened or read, Mismatch when it yields fewer bytes than its
// size (it shrank meanwhile); the message names the path ("no such file P",
// "cannot open P", "cannot read P", "cannot read P whole"). It reads into a
// string of the file's size: an allocation failure is thrown, never taken
// for a short file.
inline Result<std::string> ReadWholeFile(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return Result<std::string>::Fail(ErrorCode::NotFound, "no such file " + path.string());
    std::ifstream f(path, std::ios::binary);
    if (!f) return Result<std::string>::Fail(ErrorCode::Io, "cannot open " + path.string());
    uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec) return Result<std::string>::Fail(ErrorCode::Io, "cannot read " + path.string());
    std::string bytes(static_cast<size_t>(size), '\0');
    f.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (f.bad()) return Result<std::string>::Fail(ErrorCode::Io, "cannot read " + path.string());
    if (static_cast<size_t>(f.gcount()) != bytes.size())
        return Result<std::string>::Fail(ErrorCode::Mismatch, "cannot read " + path.string() + " whole");
    return bytes;
}

}  // namespace engine
