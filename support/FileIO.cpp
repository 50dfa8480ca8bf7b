/*
 * Implements file reading, writing, copying and deleting on POSIX calls and std::filesystem. Most
 * operations first sort the path into missing, file or directory, so that a missing source becomes
 * a plain result while a wrong type or a system error goes through Fail as an exception.
 * Descriptors are owned by Fd, which closes them when an exception leaves the function.
 * ReplaceFile is the durable way to write; WriteInPlace is the direct one.
 */
#include "support/FileIO.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace fs = std::filesystem;

namespace qel::fileio {

namespace {

// err is an errno value; generic_category lets callers compare the exception's code with
// std::errc.
[[noreturn]] void Fail(const char* what, const std::string& path, int err) {
    throw fs::filesystem_error(what, fs::path(path), std::error_code(err, std::generic_category()));
}

// A path that runs through a plain file counts as missing too: when "a" is a file, nothing can
// exist at "a/b".
bool IsMissing(const std::error_code& ec) {
    return ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory;
}

// The type at path; not_found when nothing is there.
fs::file_type TypeOf(const std::string& path) {
    std::error_code ec;
    // status follows links, so a link has the type of its target and a dangling link counts as
    // missing.
    fs::file_status st = fs::status(path, ec);
    if (ec && !IsMissing(ec)) Fail("cannot inspect", path, ec.value());
    return ec ? fs::file_type::not_found : st.type();
}

// False when missing, true for a file; a directory where a file is expected
// is an error.
bool FileOrMissing(const std::string& path) {
    fs::file_type t = TypeOf(path);
    if (t == fs::file_type::not_found) return false;
    if (t == fs::file_type::directory) Fail("is a directory", path, EISDIR);
    return true;
}

bool DirectoryOrMissing(const std::string& path) {
    fs::file_type t = TypeOf(path);
    if (t == fs::file_type::not_found) return false;
    if (t != fs::file_type::directory) Fail("not a directory", path, ENOTDIR);
    return true;
}

void CreateParent(const std::string& path) {
    fs::path parent = fs::path(path).parent_path();
    // A bare file name has an empty parent path, which create_directories cannot take.
    if (!parent.empty()) fs::create_directories(parent);
}

// Sole owner of a descriptor. Copying is deleted because two owners would close the same number
// twice.
class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Closes and reports the error of the close (data may be lost there).
    int Close() {
        int rc = ::close(fd_);
        // Cleared even when close fails, so the destructor does not close a number that may
        // already belong to another open file.
        fd_ = -1;
        return rc == 0 ? 0 : errno;
    }

  private:
    int fd_;
};

void WriteAll(int fd, std::string_view data, const std::string& path) {
    if (int err = WriteFully(fd, data.data(), data.size())) Fail("cannot write", path, err);
}

// A rename changes the directory, not the file, so the directory has to be synced for it to
// survive a power loss. EINVAL is let through because fsync reports it for objects that do not
// support syncing.
void SyncDirectoryOf(const std::string& path) {
    fs::path parent = fs::path(path).parent_path();
    std::string dir = parent.empty() ? "." : parent.string();
    Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) Fail("cannot open directory", dir, errno);
    if (::fsync(fd.get()) != 0 && errno != EINVAL) Fail("cannot sync directory", dir, errno);
}

// Entries of a directory, in the order the file system lists them, taken
// before anything is written so the copy never sees its own output.
std::vector<fs::directory_entry> Entries(const fs::path& dir) {
    std::vector<fs::directory_entry> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e);
    return out;
}

// Files that exist only in dest stay, and those with the same name are overwritten. destRoot is
// passed down unchanged so that every level can recognize the top destination: when "a" is copied
// to "a/b", the entry "a/b" is skipped.
void MergeCopy(const fs::path& src, const fs::path& dest, const fs::path& destRoot) {
    fs::create_directories(dest);
    for (const auto& e : Entries(src)) {
        fs::path target = dest / e.path().filename();
        if (e.is_directory()) {
            // Copying a directory into its own subtree must not copy the
            // destination into itself.
            if (fs::equivalent(e.path(), destRoot)) continue;
            MergeCopy(e.path(), target, destRoot);
        } else {
            fs::copy_file(e.path(), target, fs::copy_options::overwrite_existing);
        }
    }
}

}  // namespace

int WriteFully(int fd, const void* data, size_t size) {
    auto* p = static_cast<const char*>(data);
    while (size > 0) {
        // write may accept fewer bytes than asked, so the loop moves on by n and offers the rest.
        ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return 0;
}

std::optional<std::string> ReadAll(const std::string& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
        Fail("cannot open", path, errno);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) Fail("cannot inspect", path, errno);
    // A directory can be opened read-only without an error, so it has to be refused here.
    if (S_ISDIR(st.st_mode)) Fail("is a directory", path, EISDIR);
    std::string out;
    // The size is only a hint for the capacity. The loop ends when read returns 0, so a file that
    // reports size 0 but has content is still read whole.
    out.reserve(static_cast<size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            Fail("cannot read", path, errno);
        }
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

std::string StripBom(std::string text) {
    if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    return text;
}

std::optional<std::string> ReadText(const std::string& path) {
    auto raw = ReadAll(path);
    if (!raw) return std::nullopt;
    return StripBom(std::move(*raw));
}

Bytes ToBytes(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// A directory simply gives false here, where FileOrMissing would throw.
bool IsFile(const std::string& path) {
    return TypeOf(path) == fs::file_type::regular;
}

void ReplaceFile(const std::string& path, std::string_view data) {
    CreateParent(path);
    // Placed beside the target because rename works only within one file system.
    const std::string tmp = path + ".tmp";
    Fd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (fd.get() < 0) Fail("cannot create", tmp, errno);
    try {
        WriteAll(fd.get(), data, tmp);
        // Must come before the rename. Otherwise the new name could reach the disk ahead of the
        // data, and a power loss could leave an incomplete file at path.
        if (::fsync(fd.get()) != 0) Fail("cannot sync", tmp, errno);
        if (int err = fd.Close()) Fail("cannot close", tmp, err);
        if (::rename(tmp.c_str(), path.c_str()) != 0) Fail("cannot rename", tmp, errno);
    } catch (...) {
        ::unlink(tmp.c_str());  // the target still holds the old content
        throw;
    }
    // Outside the try block because the temporary name is gone by now. If this throws, path
    // already holds the new content.
    SyncDirectoryOf(path);
}

void WriteInPlace(const std::string& path, std::string_view data) {
    CreateParent(path);
    // O_TRUNC drops the old content at once, so a failed write leaves a partial file, unlike in
    // ReplaceFile.
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (fd.get() < 0) Fail("cannot create", path, errno);
    WriteAll(fd.get(), data, path);
    if (int err = fd.Close()) Fail("cannot close", path, err);
}

bool CopyFile(const std::string& src, const std::string& dest) {
    // Checked first, so a missing source does not leave a new, empty destination directory behind.
    if (!FileOrMissing(src)) return false;
    CreateParent(dest);
    fs::copy_file(src, dest, fs::copy_options::overwrite_existing);
    return true;
}

bool DeleteFile(const std::string& path) {
    if (!FileOrMissing(path)) return false;
    fs::remove(path);
    return true;
}

bool DeleteDirectory(const std::string& path) {
    if (!DirectoryOrMissing(path)) return false;
    fs::remove_all(path);
    return true;
}

void CreateDirectory(const std::string& path) {
    fs::create_directories(path);
}

bool CopyDirectory(const std::string& src, const std::string& dest) {
    if (!DirectoryOrMissing(src)) return false;
    fs::create_directories(dest);
    // equivalent needs an existing path, hence the creation above. Copying a directory onto itself
    // counts as done, since copy_file would fail on identical files.
    if (fs::equivalent(src, dest)) return true;
    MergeCopy(src, dest, dest);
    return true;
}

std::string ListFiles(const std::string& dir) {
    if (!DirectoryOrMissing(dir)) return "[]";
    std::string out = "[";
    bool first = true;
    for (const auto& e : fs::directory_iterator(dir)) {
        // Follows links, so a link to a regular file is listed while subdirectories are left out.
        if (!e.is_regular_file()) continue;
        if (!first) out += ',';
        first = false;
        out += '"';
        out += e.path().filename().string();
        out += '"';
    }
    out += ']';
    return out;
}

}  // namespace qel::fileio
