// File primitives shared by the file-access classes. A missing source is a
// result (nullopt/false); every other failure throws
// std::filesystem::filesystem_error.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

using Bytes = std::vector<uint8_t>;
inline std::string_view AsView(const Bytes& b) {
    return {reinterpret_cast<const char*>(b.data()), b.size()};
}

namespace fileio {

// Whole content, read to the end (the file may still be growing); nullopt
// when the file does not exist.
std::optional<std::string> ReadAll(const std::string& path);
// Text: a leading UTF-8 byte-order mark is dropped.
std::optional<std::string> ReadText(const std::string& path);
std::string StripBom(std::string text);
Bytes ToBytes(const std::string& s);
inline std::optional<Bytes> ToBytes(const std::optional<std::string>& s) {
    if (!s) return std::nullopt;
    return ToBytes(*s);
}

// write(2) until all of data is written, retrying interrupted calls; 0, or
// the errno of the failed call.
int WriteFully(int fd, const void* data, size_t size);

// True when a regular file (or a link to one) is at path.
bool IsFile(const std::string& path);

// Replaces path so that it holds the old or the complete new content even
// after a power loss: writes path + ".tmp" (created or truncated), flushes
// it to disk, renames it over path and syncs the directory. Creates the
// parent directory.
void ReplaceFile(const std::string& path, std::string_view data);
// Writes path in place (created or truncated), creating its directory.
void WriteInPlace(const std::string& path, std::string_view data);

// Copies src over dest, creating dest's directory; false when src is missing.
bool CopyFile(const std::string& src, const std::string& dest);
// Deletes a file; false when it was not there.
bool DeleteFile(const std::string& path);
// Deletes a directory with its contents; false when it was not there.
bool DeleteDirectory(const std::string& path);
void CreateDirectory(const std::string& path);
// Recursive merge copy; false when src is missing.
bool CopyDirectory(const std::string& src, const std::string& dest);
// "[\"a.txt\",\"b.txt\"]" of the files directly in dir; "[]" when missing.
std::string ListFiles(const std::string& dir);

}  // namespace fileio
}  // namespace qel
