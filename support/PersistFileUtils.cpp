/*
 * Turns paths relative to the persistent resource directory into full ones and hands the work to
 * the fileio functions. R builds each of these paths, both ends of a copy included, and the fileio
 * results go back to the caller. The class holds no state, so its methods need no order of calls.
 */
#include "support/PersistFileUtils.h"

#include <memory>
#include <stdexcept>

#include "core/QELDef.h"
#include "support/QELUtils.h"

namespace qel {

namespace io = fileio;

namespace {
// Plain concatenation with no separator added, so the prefix has to end in one; an empty path
// gives the prefix itself.
std::string R(const std::string& path) {
    return QELDef::DataResPathNoFileProtocol() + path;
}
}  // namespace

PersistFileUtils& PersistFileUtils::Instance() {
    static PersistFileUtils instance;
    return instance;
}

void PersistFileUtils::WriteToFile(const std::string& path, const std::string& content) {
    io::ReplaceFile(R(path), content);
}
std::optional<std::string> PersistFileUtils::ReadFromFile(const std::string& path) {
    return io::ReadText(R(path));
}
std::optional<Bytes> PersistFileUtils::ReadBytes(const std::string& path) {
    return io::ToBytes(io::ReadAll(R(path)));
}
bool PersistFileUtils::RemoveFile(const std::string& path) {
    return io::DeleteFile(R(path));
}
bool PersistFileUtils::ExistFile(const std::string& path) {
    return io::IsFile(R(path));
}
bool PersistFileUtils::CopyFile(const std::string& src, const std::string& dest) {
    return io::CopyFile(R(src), R(dest));
}
bool PersistFileUtils::CopyDirectory(const std::string& src, const std::string& dest) {
    return io::CopyDirectory(R(src), R(dest));
}
// An empty dirPath names the whole resource directory, so it must name a subdirectory unless
// everything is to go.
bool PersistFileUtils::RemoveBundleDirectory(const std::string& dirPath) {
    return io::DeleteDirectory(R(dirPath));
}

void PersistFileUtils::CreateBundleFile(const std::string& filePath, const Bytes& bytes) {
    // Renaming over the target replaces it atomically; deleting it first
    // would open a window in which neither content exists.
    io::ReplaceFile(R(filePath), AsView(bytes));
}

// "ui/a.bin" goes to R + "__tmp__res__/ui/a.bin". ReplaceFile is not used, so CreateBundleFile's
// promise of old or complete content is not made here.
void PersistFileUtils::CreateTmpBundleFile(const std::string& filePath, const Bytes& bytes) {
    io::WriteInPlace(R("__tmp__res__/" + filePath), AsView(bytes));
}

std::string PersistFileUtils::GetMd5Hash(std::string_view input) {
    return QELUtils::GetMd5Hash(input);
}

std::string PersistFileUtils::GetCrashDirectory() {
    return R("__crash__");
}
std::string PersistFileUtils::ListFiles(const std::string& path) {
    return io::ListFiles(R(path));
}

}  // namespace qel
