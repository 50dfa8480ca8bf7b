// Reads a whole file named by a path as the engine receives it: plain, with
// "file://" or "jar:file://", or a member of a zip package written
// "<package>!/<member>" (the packaged assets on Android).
#pragma once

#include <string>

namespace engine {

// The path without its protocol prefixes.
std::string StripFileProtocol(const std::string& path);
// False (and *error) when the file or member does not exist or cannot be read.
bool ReadPackageFile(const std::string& path, std::string* bytes, std::string* error);

}  // namespace engine
