// Reads a whole file into memory: the one reader behind the package files,
// the script files and the tools. Header-only, so tools that do not link the
// engine use it too.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

#include "engine/result.h"

namespace engine {

// NotFound when no regular file is at the path (a directory is none), Io when
// it cannot be opened or read; the message names the path ("no such file P",
// "cannot open P", "cannot read P").
inline Result<std::string> ReadWholeFile(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return Result<std::string>::Fail(ErrorCode::NotFound, "no such file " + path.string());
    std::ifstream f(path, std::ios::binary);
    if (!f) return Result<std::string>::Fail(ErrorCode::Io, "cannot open " + path.string());
    std::ostringstream ss;
    ss << f.rdbuf();
    if (f.bad()) return Result<std::string>::Fail(ErrorCode::Io, "cannot read " + path.string());
    return std::move(ss).str();
}

}  // namespace engine
