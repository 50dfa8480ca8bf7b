#include "support/PersistFileUtils.h"

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

#include "core/QELDef.h"

namespace qel {

namespace io = fileio;

namespace {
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
bool PersistFileUtils::RemoveBundleDirectory(const std::string& dirPath) {
    return io::DeleteDirectory(R(dirPath));
}

void PersistFileUtils::CreateBundleFile(const std::string& filePath, const Bytes& bytes) {
    // Renaming over the target replaces it atomically; deleting it first
    // would open a window in which neither content exists.
    io::ReplaceFile(R(filePath), AsView(bytes));
}

void PersistFileUtils::CreateTmpBundleFile(const std::string& filePath, const Bytes& bytes) {
    io::WriteInPlace(R("__tmp__res__/" + filePath), AsView(bytes));
}

std::string PersistFileUtils::GetMd5Hash(std::string_view input) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1 ||
        EVP_DigestUpdate(ctx.get(), input.data(), input.size()) != 1 ||
        EVP_DigestFinal_ex(ctx.get(), digest, &len) != 1)
        throw std::runtime_error("PersistFileUtils: MD5 is not available");
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(len * 2);
    for (unsigned int i = 0; i < len; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 0xF];
    }
    return out;
}

std::string PersistFileUtils::GetCrashDirectory() {
    return R("__crash__");
}
std::string PersistFileUtils::ListFiles(const std::string& path) {
    return io::ListFiles(R(path));
}

}  // namespace qel
