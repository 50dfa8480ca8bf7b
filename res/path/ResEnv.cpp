#include "res/path/ResEnv.h"

#include "core/EngineConfig.h"
#include "core/QELDef.h"
#include "support/QELUtils.h"
#include <algorithm>
#include <vector>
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
    if (AbDirsStore()) return &*AbDirsStore();
    // The configured "ab_dirs", kept as a sorted set and rebuilt only when
    // the configuration changed (it is re-read at every start).
    EngineConfig* cfg = EngineConfig::Instance();
    if (!cfg || !cfg->AbDirs) return nullptr;
    static std::vector<std::string> from;
    static std::set<std::string> dirs;
    if (!std::equal(from.begin(), from.end(), cfg->AbDirs->begin(), cfg->AbDirs->end())) {
        from.assign(cfg->AbDirs->begin(), cfg->AbDirs->end());
        dirs = std::set<std::string>(from.begin(), from.end());
    }
    return &dirs;
}
void SetAbDirs(std::optional<std::set<std::string>> dirs) {
    AbDirsStore() = std::move(dirs);
}

bool Is32Bit() {
    return QELUtils::Is32Bit();
}

}  // namespace qel::resenv
