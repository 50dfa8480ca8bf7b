#include "res/path/ResEnv.h"

#include "core/QELDef.h"
#include "support/ApkUtils.h"
#include "support/FileUtils.h"

namespace qel::resenv {

namespace {
std::optional<std::set<std::string>>& AbDirsStore() {
    static std::optional<std::set<std::string>> dirs;
    return dirs;
}
}  // namespace

std::string DataResPathNoFileProtocol() {
    return QELDef::DataResPathNoFileProtocol();
}
std::string DataResPath() {
    return QELDef::DataResPath();
}
std::string AppResPathNoFileProtocol() {
    return QELDef::AppResPathNoFileProtocol();
}
std::string AppResPath() {
    return QELDef::AppResPath();
}
std::string RelativeResPath() {
    return QELDef::RelativeResPath();
}

bool IsFileInPackage(const std::string& fn, bool isLua) {
    return ApkUtils::IsFileExist(fn, isLua);
}
std::string ReadResString(const std::string& path) {
    return FileUtils::ReadResString(path);
}
bool DeleteRes(const std::string& path) {
    return FileUtils::DeleteRes(path);
}

const std::set<std::string>* AbDirs() {
    return AbDirsStore() ? &*AbDirsStore() : nullptr;
}
void SetAbDirs(std::optional<std::set<std::string>> dirs) {
    AbDirsStore() = std::move(dirs);
}

bool Is32Bit() {
    return sizeof(void*) == 4;
}

}  // namespace qel::resenv
