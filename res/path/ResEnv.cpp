#include "res/path/ResEnv.h"

#include <algorithm>
#include <vector>

#include "core/EngineConfig.h"

namespace qel::resenv {

namespace {
std::optional<std::set<std::string>>& AbDirsStore() {
    static std::optional<std::set<std::string>> dirs;
    return dirs;
}
}  // namespace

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

}  // namespace qel::resenv
