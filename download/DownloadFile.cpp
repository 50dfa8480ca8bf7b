/*
 * Writes a file through an owned POSIX descriptor and renames the finished file over its
 * destination. Errors reach the caller through ThrowIoError, which puts a marker for a full disk
 * or quota in the text that IsDiskFullMessage looks for, so the two strings must stay equal. A
 * durable result needs Write and Sync before ReplaceDurably, which does not sync the file's
 * contents itself.
 */
#include "download/DownloadFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <system_error>

#include "support/FileIO.h"

namespace qel::download {

void ThrowIoError(const std::string& op, const std::filesystem::path& path, int err) {
    bool full = err == ENOSPC || err == EDQUOT;
    throw std::filesystem::filesystem_error(full ? "Disk full: " + op : op, path,
                                            std::error_code(err, std::system_category()));
}

bool IsDiskFullMessage(std::string_view message) {
    return message.find("Disk full") != std::string_view::npos;
}

OutFile::~OutFile() {
    if (fd_ >= 0) ::close(fd_);
}

OutFile::OutFile(OutFile&& o) noexcept : fd_(o.fd_), path_(std::move(o.path_)) {
    // Otherwise the moved-from object's destructor would close the descriptor now owned here.
    o.fd_ = -1;
}

OutFile& OutFile::operator=(OutFile&& o) noexcept {
    if (this != &o) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = o.fd_;
        path_ = std::move(o.path_);
        o.fd_ = -1;
    }
    return *this;
}

OutFile OutFile::Open(const std::filesystem::path& path, int flags) {
    OutFile f;
    f.fd_ = ::open(path.c_str(), flags | O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (f.fd_ < 0) ThrowIoError("open", path, errno);
    f.path_ = path;
    return f;
}

OutFile OutFile::Create(const std::filesystem::path& path) {
    return Open(path, O_TRUNC);
}

OutFile OutFile::Append(const std::filesystem::path& path) {
    return Open(path, O_APPEND);
}

void OutFile::Write(const void* data, size_t size) {
    if (int err = fileio::WriteFully(fd_, data, size)) ThrowIoError("write", path_, err);
}

void OutFile::Sync() {
    if (::fsync(fd_) != 0) ThrowIoError("fsync", path_, errno);
}

void OutFile::Close() {
    if (fd_ < 0) return;
    int fd = fd_;
    // Cleared before close, so that after a throw neither a second Close nor the destructor closes
    // the number again; another open may have reused it by then.
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) ThrowIoError("close", path_, errno);
}

bool OutFile::IsAt(const std::filesystem::path& path) const {
    struct stat a {
    }, b{};
    if (fd_ < 0 || ::fstat(fd_, &a) != 0 || ::stat(path.c_str(), &b) != 0) return false;
    // Device and inode together identify a file, so a path replaced by a rename no longer matches.
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

void ReplaceDurably(const std::filesystem::path& tmp, const std::filesystem::path& dest) {
    if (::rename(tmp.c_str(), dest.c_str()) != 0) ThrowIoError("rename", tmp, errno);
    // From here on dest is already the new file, even if a later step throws. A bare name such as
    // a.bin has no parent, so the current directory is synced.
    auto dir = dest.has_parent_path() ? dest.parent_path() : std::filesystem::path(".");
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) ThrowIoError("open directory", dir, errno);
    int rc = ::fsync(fd);
    // Saved first because close may overwrite errno.
    int err = errno;
    ::close(fd);
    // EINVAL means the file system cannot fsync a directory, which is tolerated.
    if (rc != 0 && err != EINVAL) ThrowIoError("fsync directory", dir, err);
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace qel::download
