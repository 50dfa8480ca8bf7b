// A fresh directory under the system's temporary directory, removed with
// the object.
#pragma once

#include <filesystem>
#include <string>

namespace qeltest {

class TempDir {
  public:
    explicit TempDir(const std::string& prefix = "qel");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }
    std::filesystem::path operator/(const std::string& rel) const { return path_ / rel; }

  private:
    std::filesystem::path path_;
};

// Writes `content` to `file`, creating parent directories.
void WriteFile(const std::filesystem::path& file, const std::string& content);
// Whole content of `file`; throws when it cannot be read.
std::string ReadFile(const std::filesystem::path& file);

}  // namespace qeltest
