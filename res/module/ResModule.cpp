#include "res/module/ResModule.h"

#include <algorithm>
#include <filesystem>

#include "core/QELDef.h"
#include "res/path/ResEnv.h"
#include "res/path/ResPath.h"
#include "support/ApkUtils.h"
#include "support/QELLog.h"

ENGINE_DEFINE_TYPE(ResModule, engine::MonoBehaviour)

namespace fs = std::filesystem;

std::optional<ResInfo> ResModule::GetResInfo(const std::string& url, bool withFileProtocol, bool isLua) {
    if (url.empty()) {
        QELLog::Error("ResModule", "GetResInfo Url is Null.");
        return std::nullopt;
    }
    // Catalogue paths come from the content server: never let one name a
    // file outside the resource roots.
    if (!qel::IsSafeResPath(url)) {
        QELLog::Error("ResModule", "GetResInfo refused unsafe path [{0}]", url);
        return std::nullopt;
    }
    ResInfo data = InDataResInfo(url, withFileProtocol, true);
    if (data.GetPathType() == PathType::InData) return data;
    ResInfo app = InAppResInfo(url, withFileProtocol, isLua, true);
    if (app.GetPathType() == PathType::InApp) return app;
    return std::nullopt;
}

// A path that would leave its root is never looked up: it names no copy.
ResInfo ResModule::GetInDataResInfo(const std::string& url, bool withFileProtocol) {
    return InDataResInfo(url, withFileProtocol, qel::IsSafeResPath(url));
}

ResInfo ResModule::GetInAppResInfo(const std::string& url, bool withFileProtocol, bool isLua) {
    return InAppResInfo(url, withFileProtocol, isLua, qel::IsSafeResPath(url));
}

ResInfo ResModule::InDataResInfo(const std::string& url, bool withFileProtocol, bool safe) {
    std::error_code ec;
    bool exists = safe && fs::is_regular_file(QELDef::DataResPathNoFileProtocol() + url, ec);
    return ResInfo((withFileProtocol ? QELDef::DataResPath() : QELDef::DataResPathNoFileProtocol()) + url,
                   exists ? PathType::InData : PathType::Invalid);
}

ResInfo ResModule::InAppResInfo(const std::string& url, bool withFileProtocol, bool isLua, bool safe) {
    bool exists = safe && (isLua ? ApkUtils::IsFileExist(url, true)
                                 : ApkUtils::IsFileExist(QELDef::RelativeResPath() + url, false));
    return ResInfo((withFileProtocol ? QELDef::AppResPath() : QELDef::AppResPathNoFileProtocol()) + url,
                   exists ? PathType::InApp : PathType::Invalid);
}

std::string ResModule::GetABUrl(const std::string& url, bool isAB) {
    return qel::BundleNameOf(url, qel::resenv::AbDirs(), isAB);
}

std::vector<std::string> ResModule::GetABUrls(const std::vector<std::string>& urls, bool isAB) {
    std::vector<std::string> out;
    for (auto& u : urls) {
        std::string ab = GetABUrl(u, isAB);
        if (std::find(out.begin(), out.end(), ab) == out.end()) out.push_back(std::move(ab));
    }
    return out;
}

std::string ResModule::GetResName(const std::string& url) {
    return qel::ResNameOf(url);
}

namespace {

// Case-insensitive match of a name against a search pattern with '*' and '?'.
bool PatternMatch(std::string_view pat, std::string_view name) {
    if (pat.empty()) return name.empty();
    if (pat.front() == '*') {
        for (size_t i = 0; i <= name.size(); ++i)
            if (PatternMatch(pat.substr(1), name.substr(i))) return true;
        return false;
    }
    if (name.empty()) return false;
    if (pat.front() != '?' &&
        qel::ToLowerInvariant(pat.substr(0, 1)) != qel::ToLowerInvariant(name.substr(0, 1)))
        return false;
    return PatternMatch(pat.substr(1), name.substr(1));
}

std::string Slashes(std::string s) {
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
}

// The entry of the directory matching `path`'s last component as a pattern:
// the exactly spelled one when it exists (case-sensitive file systems may
// hold both), else the first in listing order; compared with `path`.
bool DiffersInCase(std::string path, bool wantDir) {
    path = Slashes(std::move(path));
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    fs::path p(path);
    std::string name = p.filename().string();
    fs::path dir = p.parent_path().empty() ? fs::path(".") : p.parent_path();
    std::error_code ec;
    std::optional<std::string> first;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        bool isDir = it->is_directory(ec);
        if (isDir != wantDir) continue;
        std::string entry = it->path().filename().string();
        if (!PatternMatch(name, entry)) continue;
        if (entry == name) return false;
        if (!first) first = entry;
    }
    if (!first) return false;
    std::string found = (p.parent_path().empty() ? std::string() : p.parent_path().string() + "/") + *first;
    return found != path;
}

}  // namespace

bool ResModule::IsFileExistsWithDifferentCase(const std::string& filePath) {
    return DiffersInCase(filePath, false);
}

bool ResModule::IsDirExistsWithDifferentCase(const std::string& dirPath) {
    std::string last = fs::path(Slashes(dirPath)).filename().string();
    if (last == "src" || last == "BundleResources") return false;
    return DiffersInCase(dirPath, true);
}
