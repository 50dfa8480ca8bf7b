// Reads a whole file named by a path as the engine receives it: plain, with
// "file://" or "jar:file://", or a member of a zip package written
// "<package>!/<member>" (the packaged assets on Android).
#pragma once

#include <string>

#include "engine/result.h"

namespace engine {

// The path without its protocol prefixes.
std::string StripFileProtocol(const std::string& path);
// The bytes; NotFound when the file or member does not exist, Io when it
// cannot be read.
Result<std::string> ReadPackageFile(const std::string& path);

}  // namespace engine
