// File operations of the downloader: an unbuffered append-only file and the
// durable replace of a destination by its verified temporary file.
//
// Errors are std::filesystem::filesystem_error; when the disk (or quota) is
// full their text contains "Disk full", which is how callers recognise it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qel::download {

[[noreturn]] void ThrowIoError(const std::string& op, const std::filesystem::path& path, int err);
bool IsDiskFullMessage(std::string_view message);

class OutFile {
  public:
    OutFile() = default;
    ~OutFile();
    OutFile(OutFile&& o) noexcept;
    OutFile& operator=(OutFile&& o) noexcept;
    OutFile(const OutFile&) = delete;
    OutFile& operator=(const OutFile&) = delete;

    // Creates (truncates) the file.
    static OutFile Create(const std::filesystem::path& path);
    // Opens the file for appending, creating it when absent.
    static OutFile Append(const std::filesystem::path& path);

    bool IsOpen() const { return fd_ >= 0; }
    void Write(const void* data, size_t size);
    // Flushes the file's data to the disk.
    void Sync();
    void Close();
    // Whether `path` still names the file this object has open (another
    // attempt may have replaced it meanwhile).
    bool IsAt(const std::filesystem::path& path) const;

  private:
    static OutFile Open(const std::filesystem::path& path, int flags);
    int fd_ = -1;
    std::filesystem::path path_;
};

// Moves the complete, synced `tmp` over `dest` in one step and syncs the
// directory, so that after a crash `dest` is either the old or the new file.
void ReplaceDurably(const std::filesystem::path& tmp, const std::filesystem::path& dest);

// ASCII case-insensitive equality (hexadecimal digests).
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

}  // namespace qel::download
