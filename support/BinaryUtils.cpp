/*
 * Turns each relative name into a path under QELDef::DataPath() and passes it to the fileio
 * helpers, whose results and exceptions reach the caller unchanged. The single instance holds no
 * state.
 */
#include "support/BinaryUtils.h"

#include "core/QELDef.h"

namespace qel {

namespace io = fileio;

namespace {
std::string D(const std::string& path) {
    return QELDef::DataPath() + "/" + path;
}
}  // namespace

BinaryUtils& BinaryUtils::Instance() {
    static BinaryUtils instance;
    return instance;
}

std::optional<Bytes> BinaryUtils::ReadFile(const std::string& filePath) {
    return io::ToBytes(io::ReadAll(D(filePath)));
}
void BinaryUtils::WriteFile(const std::string& filePath, const Bytes& bytes) {
    // The new content arrives by rename, so readers do not meet a half-written file.
    io::ReplaceFile(D(filePath), AsView(bytes));
}
bool BinaryUtils::RemoveFile(const std::string& filePath) {
    return io::DeleteFile(D(filePath));
}
bool BinaryUtils::ExistFile(const std::string& filePath) {
    return io::IsFile(D(filePath));
}
bool BinaryUtils::CopyFile(const std::string& src, const std::string& dest) {
    return io::CopyFile(D(src), D(dest));
}

}  // namespace qel
