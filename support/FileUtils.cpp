/*
 * Offers file access by relative name over three places: the resource directory (R), the data
 * directory (D) and the installed package. Each method builds the full path and hands it to fileio
 * or ApkUtils, keeping no state of its own. ReadResBytes and ReadResString look in R first and
 * then in the package, so a resource written to R takes the place of the packaged one.
 */
#include "support/FileUtils.h"

#include <string_view>

#include "core/QELDef.h"
#include "support/ApkUtils.h"

namespace io = qel::fileio;
using qel::Bytes;

namespace {

// Joined without a separator, so the prefix has to end in one itself; D adds its own "/".
std::string R(const std::string& path) {
    return QELDef::DataResPathNoFileProtocol() + path;
}
std::string D(const std::string& path) {
    return QELDef::DataPath() + "/" + path;
}
std::string InAppRes(const std::string& path) {
    return QELDef::RelativeResPath() + path;
}

// Drops a byte-order mark as ReadText does, so text from the package and text from disk come out
// alike.
std::string TextOf(const Bytes& b) {
    return io::StripBom(std::string(qel::AsView(b)));
}

}  // namespace

bool FileUtils::IsResInApp(const std::string& path) {
    return ApkUtils::IsFileExist(InAppRes(path), false);
}
bool FileUtils::IsResInData(const std::string& path) {
    return io::IsFile(R(path));
}
bool FileUtils::IsResInLocal(const std::string& path) {
    // The package is asked only when the resource directory lacks the file.
    return IsResInData(path) || IsResInApp(path);
}
bool FileUtils::IsFileInApp(const std::string& path) {
    return ApkUtils::IsFileExist(path, false);
}
bool FileUtils::IsFileInData(const std::string& path) {
    return io::IsFile(D(path));
}

Bytes FileUtils::ReadResBytesInApp(const std::string& path) {
    return ApkUtils::GetFileContent(InAppRes(path), false);
}
std::string FileUtils::ReadResStringInApp(const std::string& path) {
    return TextOf(ReadResBytesInApp(path));
}
std::optional<Bytes> FileUtils::ReadResBytesInData(const std::string& path) {
    return io::ToBytes(io::ReadAll(R(path)));
}
std::string FileUtils::ReadResStringInData(const std::string& path) {
    // A missing file and an empty one both give ""; ReadResBytesInData tells them apart.
    return io::ReadText(R(path)).value_or("");
}

std::optional<Bytes> FileUtils::ReadResBytes(const std::string& path) {
    // Tests presence, not length, so an empty file in R still hides the packaged one.
    if (auto data = ReadResBytesInData(path)) return data;
    // Asked first because the package read returns empty Bytes, not nullopt, when it has nothing
    // to give.
    if (IsResInApp(path)) return ReadResBytesInApp(path);
    return std::nullopt;
}

std::string FileUtils::ReadResString(const std::string& path) {
    if (auto text = io::ReadText(R(path))) return *text;
    if (IsResInApp(path)) return ReadResStringInApp(path);
    return "";
}

Bytes FileUtils::ReadFileBytesInApp(const std::string& path) {
    // The name goes to the package as it stands, without the resource prefix that InAppRes adds.
    return ApkUtils::GetFileContent(path, false);
}
std::string FileUtils::ReadFileStringInApp(const std::string& path) {
    return TextOf(ReadFileBytesInApp(path));
}
std::optional<Bytes> FileUtils::ReadFileBytesInData(const std::string& path) {
    return io::ToBytes(io::ReadAll(D(path)));
}
std::string FileUtils::ReadFileStringInData(const std::string& path) {
    return io::ReadText(D(path)).value_or("");
}
// POSIX opens never lock out other readers or writers; the read goes to the
// end of what is there.
std::optional<Bytes> FileUtils::ReadShareFileBytesInData(const std::string& path) {
    return ReadFileBytesInData(path);
}
std::string FileUtils::ReadShareFileStringInData(const std::string& path) {
    return ReadFileStringInData(path);
}

bool FileUtils::DeleteRes(const std::string& path) {
    // Removes the copy in R only. If the package holds the same name, ReadResBytes returns the
    // packaged content from then on.
    return io::DeleteFile(R(path));
}
bool FileUtils::DeleteFile(const std::string& path) {
    return io::DeleteFile(D(path));
}
bool FileUtils::CopyRes(const std::string& src, const std::string& dest) {
    // The source is looked up in R alone, so a resource that exists only in the package gives
    // false.
    return io::CopyFile(R(src), R(dest));
}
bool FileUtils::CopyFile(const std::string& src, const std::string& dest) {
    return io::CopyFile(D(src), D(dest));
}
bool FileUtils::CopyRes2File(const std::string& src, const std::string& dest) {
    return io::CopyFile(R(src), D(dest));
}
bool FileUtils::CopyFile2Res(const std::string& src, const std::string& dest) {
    return io::CopyFile(D(src), R(dest));
}

void FileUtils::WriteRes(const std::string& path, const Bytes& bytes) {
    // ReplaceFile creates missing parent directories, so CreateResDirectory need not be called
    // first.
    io::ReplaceFile(R(path), qel::AsView(bytes));
}
void FileUtils::WriteRes(const std::string& path, const std::string& text) {
    io::ReplaceFile(R(path), text);
}
void FileUtils::WriteFile(const std::string& path, const Bytes& bytes) {
    io::ReplaceFile(D(path), qel::AsView(bytes));
}
void FileUtils::WriteFile(const std::string& path, const std::string& text) {
    io::ReplaceFile(D(path), text);
}

void FileUtils::CreateResDirectory(const std::string& path) {
    io::CreateDirectory(R(path));
}
void FileUtils::CreateFileDirectory(const std::string& path) {
    io::CreateDirectory(D(path));
}
bool FileUtils::DeleteResDirectory(const std::string& path) {
    return io::DeleteDirectory(R(path));
}
bool FileUtils::DeleteFileDirectory(const std::string& path) {
    return io::DeleteDirectory(D(path));
}
bool FileUtils::CopyResDirectory(const std::string& src, const std::string& dest) {
    // Merges into dest: files already there stay unless src has one of the same name.
    return io::CopyDirectory(R(src), R(dest));
}
bool FileUtils::CopyFileDirectory(const std::string& src, const std::string& dest) {
    return io::CopyDirectory(D(src), D(dest));
}
bool FileUtils::CopyRes2FileDirectory(const std::string& src, const std::string& dest) {
    return io::CopyDirectory(R(src), D(dest));
}
bool FileUtils::CopyFile2ResDirectory(const std::string& src, const std::string& dest) {
    return io::CopyDirectory(D(src), R(dest));
}

std::string FileUtils::ListFiles(const std::string& path) {
    // Looks under D only; resources in R and files in the package are not listed.
    return io::ListFiles(D(path));
}
