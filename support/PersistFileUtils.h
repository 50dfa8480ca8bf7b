// File access under the persistent resource directory (R,
// QELDef::DataResPathNoFileProtocol). Scripts use it for their own files.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "support/FileIO.h"

namespace qel {

class PersistFileUtils {
  public:
    static PersistFileUtils& Instance();

    void WriteToFile(const std::string& path, const std::string& content);
    std::optional<std::string> ReadFromFile(const std::string& path);
    std::optional<Bytes> ReadBytes(const std::string& path);
    bool RemoveFile(const std::string& path);
    bool ExistFile(const std::string& path);
    bool CopyFile(const std::string& src, const std::string& dest);
    // dest "" is R itself.
    bool CopyDirectory(const std::string& src, const std::string& dest);
    bool RemoveBundleDirectory(const std::string& dirPath);
    // The target holds the old or the complete new content, whatever happens.
    void CreateBundleFile(const std::string& filePath, const Bytes& bytes);
    // Writes under R + "__tmp__res__/", the staging area of a pending update.
    void CreateTmpBundleFile(const std::string& filePath, const Bytes& bytes);
    // MD5 as 32 lower-case hexadecimal digits.
    static std::string GetMd5Hash(std::string_view input);
    static std::string GetMd5Hash(const Bytes& input) { return GetMd5Hash(AsView(input)); }
    std::string GetCrashDirectory();
    std::string ListFiles(const std::string& path);

  private:
    PersistFileUtils() = default;
};

}  // namespace qel
