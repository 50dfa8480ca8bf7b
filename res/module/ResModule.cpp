/*
 * Resolves resource paths to files, maps assets to bundles with their dependencies, and runs
 * grouped preloads and downloads as frame tasks. A lookup tries the persistent directory before
 * the packaged files. Each group lives in maps keyed by its name: the entry marks the group as
 * taken, and the tasks look it up again after their waits because a release may have removed it
 * meanwhile. Update drives loader collection and download progress, and Reset stops the tasks
 * before it clears what they share.
 */
#include "res/module/ResModule.h"

#include <algorithm>
#include <filesystem>
#include <unordered_set>

#include "core/ComponentSingleton.h"
#include "core/EngineConfig.h"
#include "core/QELDef.h"
#include "download/DownloadQueue.h"
#include "download/ResDownloader.h"
#include "engine/assets/bundle.h"
#include "res/index/BundleResIndex.h"
#include "res/loader/AssetBundleLoader.h"
#include "res/path/ResEnv.h"
#include "res/path/ResPath.h"
#include "support/ApkUtils.h"
#include "support/FileUtils.h"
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
    // The persistent copy wins over the packaged one, so a downloaded bundle replaces the one
    // shipped under the same path. Both calls pass true for safe because the path was checked just
    // above.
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

// Checks the plain path, since the file system does not understand a protocol prefix, but returns
// the form the caller asked for. The result carries a path even when there is no file, so callers
// must test for PathType::Invalid. An unsafe path is not looked up at all, and a file system error
// counts as absent.
ResInfo ResModule::InDataResInfo(const std::string& url, bool withFileProtocol, bool safe) {
    std::error_code ec;
    bool exists = safe && fs::is_regular_file(QELDef::DataResPathNoFileProtocol() + url, ec);
    return ResInfo((withFileProtocol ? QELDef::DataResPath() : QELDef::DataResPathNoFileProtocol()) + url,
                   exists ? PathType::InData : PathType::Invalid);
}

ResInfo ResModule::InAppResInfo(const std::string& url, bool withFileProtocol, bool isLua, bool safe) {
    // A Lua path is checked as given, while other paths are checked below the relative resource
    // directory.
    bool exists = safe && (isLua ? ApkUtils::IsFileExist(url, true)
                                 : ApkUtils::IsFileExist(QELDef::RelativeResPath() + url, false));
    return ResInfo((withFileProtocol ? QELDef::AppResPath() : QELDef::AppResPathNoFileProtocol()) + url,
                   exists ? PathType::InApp : PathType::Invalid);
}

std::string ResModule::GetABUrl(const std::string& url, bool isAB) {
    return qel::BundleNameOf(url, qel::resenv::AbDirs(), isAB);
}

// Returns each bundle once, in the order of first appearance: three assets of which the first and
// third share a bundle give two names.
std::vector<std::string> ResModule::GetABUrls(const std::vector<std::string>& urls, bool isAB) {
    std::vector<std::string> out;
    std::unordered_set<std::string> seen;
    for (auto& u : urls) {
        std::string ab = GetABUrl(u, isAB);
        if (seen.insert(ab).second) out.push_back(std::move(ab));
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
        // The star tries every remaining suffix, the empty one included. For "a*" against "abc",
        // the rest of the pattern is empty and matches only at i = 2, when the whole name is used
        // up.
        for (size_t i = 0; i <= name.size(); ++i)
            if (PatternMatch(pat.substr(1), name.substr(i))) return true;
        return false;
    }
    // The pattern still needs a character here, a '?' included, so an exhausted name fails.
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
    // Backslashes become slashes and trailing slashes go, because the last component of "a/b/"
    // would otherwise be empty and match no entry. A lone "/" is kept.
    path = Slashes(std::move(path));
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    fs::path p(path);
    std::string name = p.filename().string();
    fs::path dir = p.parent_path().empty() ? fs::path(".") : p.parent_path();
    std::error_code ec;
    std::optional<std::string> first;
    // A directory that is missing or cannot be read sets ec, which ends the loop without an
    // exception; with no match found the answer is false.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        bool isDir = it->is_directory(ec);
        if (isDir != wantDir) continue;
        std::string entry = it->path().filename().string();
        if (!PatternMatch(name, entry)) continue;
        if (entry == name) return false;
        if (!first) first = entry;
    }
    if (!first) return false;
    // The parent part is copied from the path itself, so only the last component is judged. For
    // "a/Foo.txt" with just "foo.txt" on disk, found is "a/foo.txt", which differs, and the result
    // is true.
    std::string found = (p.parent_path().empty() ? std::string() : p.parent_path().string() + "/") + *first;
    return found != path;
}

}  // namespace

bool ResModule::IsFileExistsWithDifferentCase(const std::string& filePath) {
    return DiffersInCase(filePath, false);
}

bool ResModule::IsDirExistsWithDifferentCase(const std::string& dirPath) {
    std::string last = fs::path(Slashes(dirPath)).filename().string();
    // Directories with these two names are exempt from the check, whatever their spelling on disk.
    if (last == "src" || last == "BundleResources") return false;
    return DiffersInCase(dirPath, true);
}

// ---- component -------------------------------------------------------------

ResModule* ResModule::Instance() {
    return qel::ComponentSingleton<ResModule>::Get();
}

void ResModule::Run() {
    AbstractLoader::InitDisposeThreshold();
}

void ResModule::ForceGCCollect() {
    AbstractLoader::ForceGCCollect();
}

void ResModule::SetCheckDownloadProgressTime(float interval) {
    AbstractDownloader::SetCheckProgressTime(interval);
}

void ResModule::ReleaseByDependency(const ::Dependency& dependency) {
    AbstractLoader::ReleaseByDependency(dependency);
}

void ResModule::ForceDisposeByDependency(const ::Dependency& dependency) {
    AbstractLoader::ForceDisposeByDependency(dependency);
}

// Stopping the tasks comes first, so that no preload or download task resumes on the maps cleared
// after it. The downloaders, loaders, bundles and queue are released even when there is no
// component.
void ResModule::Reset() {
    if (ResModule* m = qel::ComponentSingleton<ResModule>::Find()) {
        m->StopAllTasks();
        m->ReleasePreloadLoaders();
        m->ReleaseDownloads();
    }
    AbstractDownloader::ReleaseAll();
    AbstractLoader::ReleaseAll();
    engine::AssetBundle::UnloadAllAssetBundles(false);
    DownloadQueue::ReleaseAll();
}

void ResModule::Update() {
    AbstractLoader::CheckGCCollect();
    AbstractDownloader::CheckDownloadProgress();
}

// ---- dependency sets -----------------------------------------------------------

std::vector<std::string> ResModule::GetAllABUrl(const std::string& url, bool isAB) {
    std::vector<std::string> out;
    std::string ab = GetABUrl(url, isAB);
    std::unordered_set<std::string> seen{ab};
    out.push_back(ab);
    for (auto& d : AssetBundleLoader::GetAllABDependencies(ab))
        if (seen.insert(d).second) out.push_back(d);
    return out;
}

std::vector<std::string> ResModule::GetAllABUrls(const std::vector<std::string>& urls, bool isAB) {
    std::vector<std::string> out;
    std::unordered_set<std::string> seen;
    // Kept apart from seen: a bundle already listed as a dependency of an earlier one must still
    // have its own dependencies looked up when it turns up as a bundle of its own.
    std::unordered_set<std::string> bundles;
    for (auto& u : urls) {
        std::string ab = GetABUrl(u, isAB);
        // Two assets of one bundle share its whole set.
        if (!bundles.insert(ab).second) continue;
        if (seen.insert(ab).second) out.push_back(ab);
        for (auto& d : AssetBundleLoader::GetAllABDependencies(ab))
            if (seen.insert(d).second) out.push_back(d);
    }
    return out;
}

// ---- preload -------------------------------------------------------------------

void ResModule::PreloadABsAsync(PreloadDelegate callback) {
    StartTask(PreloadTask(std::move(callback)));
}

engine::Task ResModule::PreloadTask(PreloadDelegate callback) {
    const auto& names = qel::EngineConfig::Instance()->PreloadAbs;
    // The names are copied, so the list stays the same across the waits below. A missing setting
    // gives an empty list, and the callback still runs.
    std::vector<std::string> list = names ? *names : std::vector<std::string>{};
    if (!names) QELLog::Warning("ResModule", "no preload_abs configured: nothing to preload");
    std::vector<LoaderPtr> started;
    for (size_t i = 0; i < list.size(); ++i) {
        auto l = AssetBundleLoader::Loader(list[i], ::LoaderMode::Async);
        if (l) {
            _preloadLoaders.push_back(l);
            started.push_back(l);
            l->Start();
        }
        // Spreads the file opening over several frames.
        if (i + 1 < list.size()) co_await engine::Seconds{0.1f};
    }
    // Holding the loaders in started keeps the raw pointer in the condition valid. Disposal also
    // ends the wait, since a loader disposed early may not complete.
    for (auto& l : started) {
        AbstractLoader* p = l.get();
        if (!p->IsCompleted) co_await engine::Until{[p] { return p->IsCompleted || p->IsDisposed; }};
    }
    // Reports true once the waits are over, whatever the outcome of the single loaders.
    if (callback) callback(true, nullptr, nullptr);
}

void ResModule::ReleasePreloadABs() {
    // The list is moved out before the releases, so anything they trigger finds the member already
    // empty.
    auto list = std::move(_preloadLoaders);
    _preloadLoaders.clear();
    for (auto& l : list) l->Release();
}

const std::vector<ResModule::LoaderPtr>* ResModule::PreloadGroup(const std::string& group) const {
    auto it = _preloadRefs.find(group);
    return it == _preloadRefs.end() ? nullptr : it->second.get();
}

void ResModule::PreloadABsAsync(const std::string& group, const std::vector<std::string>& abUrls,
                                PreloadDelegate callback) {
    // A group preloaded or still loading is left as it is, and the new callback is not called;
    // release the group first to load it again.
    if (_preloadRefs.contains(group)) return;
    StartTask(PreloadGroupTask(group, abUrls, std::move(callback)));
}

engine::Task ResModule::PreloadGroupTask(std::string group, std::vector<std::string> abUrls,
                                         PreloadDelegate callback) {
    auto& slot = _preloadRefs[group];
    if (!slot) slot = std::make_shared<std::vector<LoaderPtr>>();
    // A second owner of the list keeps it alive after a release and lets the task recognise its
    // own group later.
    std::shared_ptr<std::vector<LoaderPtr>> list = slot;
    std::vector<std::string> names;
    std::unordered_set<std::string> seen;
    // Repeated names are dropped, which keeps names and started parallel and makes the final count
    // one of distinct names.
    for (auto& n : abUrls)
        if (seen.insert(n).second) names.push_back(n);
    std::vector<std::shared_ptr<AssetBundleLoader>> started;
    for (auto& n : names) {
        auto l = AssetBundleLoader::Loader(n, ::LoaderMode::Async);
        started.push_back(l);
        if (l) l->Start();
    }
    size_t count = 0;
    for (size_t i = 0; i < started.size(); ++i) {
        AbstractLoader* p = started[i].get();
        if (p && !p->IsCompleted) co_await engine::Until{[p] { return p->IsCompleted || p->IsDisposed; }};
        auto cached =
            AssetBundleLoader::GetCacheLoader<AssetBundleLoader>(names[i], engine::AssetBundle::StaticType());
        if (!cached) continue;
        auto it = _preloadRefs.find(group);
        // The name alone is not enough: if the group was released and preloaded again during the
        // wait, the entry exists but points to another list, which belongs to the newer task.
        if (it == _preloadRefs.end() || it->second != list) {
            // The group was released meanwhile: this hold goes back too.
            cached->Release();
            continue;
        }
        list->push_back(cached);
        ++count;
    }
    // Success means that a cached loader was obtained for every distinct name: for "a", "a", "b"
    // the count must reach 2.
    if (callback) callback(count == names.size(), nullptr, nullptr);
}

void ResModule::ReleasePreloadLoaders(const std::string& group) {
    auto it = _preloadRefs.find(group);
    if (it == _preloadRefs.end()) return;
    // The entry goes before the holds are given back. A task still loading this group then finds
    // it gone and releases what it obtains from there on.
    auto list = std::move(it->second);
    _preloadRefs.erase(it);
    for (auto& l : *list) l->Release();
    list->clear();
}

// Forgets the loaders without calling Release on them. Reset uses it just before
// AbstractLoader::ReleaseAll; to give back single holds, use the two methods above.
void ResModule::ReleasePreloadLoaders() {
    _preloadLoaders.clear();
    _preloadRefs.clear();
}

// ---- download groups -------------------------------------------------------------

void ResModule::DownloadABsAsync(const std::string& group, const std::vector<std::string>& abUrls,
                                 GroupDelegate callback, GroupProgressDelegate progressCallback,
                                 float interval) {
    // A group that already has either callback ignores the call, its new callbacks included. After
    // RemoveDownloadCallback a running group accepts new ones.
    if (_downloadCallbacks.contains(group) || _downloadProgressCallbacks.contains(group)) return;
    if (callback) _downloadCallbacks[group] = std::move(callback);
    if (progressCallback) _downloadProgressCallbacks[group] = std::move(progressCallback);
    if (_downloadRefs.contains(group)) return;  // running: the callbacks attach to it
    StartTask(DownloadGroupTask(group, abUrls, interval));
}

engine::Task ResModule::DownloadGroupTask(std::string group, std::vector<std::string> abUrls,
                                          float interval) {
    // The lookup inserts the entry, which marks the group as running until the end of the task.
    _downloadRefs[group];
    // The marker may stand anywhere in the group name; it is handed on to the queue with every
    // request of the group.
    bool silent = group.find("__silence_download__") != std::string::npos;
    std::vector<std::shared_ptr<AbstractDownloader>> downloaders;
    std::vector<std::shared_ptr<DownloadInfo>> waiting;
    int64_t total = 0;
    bool lost = false;
    for (auto& name : abUrls) {
        // Bundles already local, and those without a pending entry, add nothing to the total and
        // are not waited for.
        if (FileUtils::IsResInLocal(name)) continue;
        std::string res, md5;
        int32_t size = 0, type = 0;
        if (!BundleResIndex::TryGetPendingInfo(name, res, md5, size, type)) continue;
        // Catalogue names must stay files of the resource directory.
        if (!qel::IsSafeResPath(name)) {
            QELLog::Error("ResModule", "download of [{0}] refused: the target leaves the resource directory",
                          name);
            continue;
        }
        total += size;
        DownloadRequest request;
        // The remote name carries the hash: res "ui/main" with md5 "abc" is fetched as
        // "ui/main.abc", while the local file keeps the bundle name.
        request.url = qel::EngineConfig::Instance()->ResDownloadUrl() + res + "." + md5;
        request.md5 = md5;
        request.filePath = QELDef::DataResPathNoFileProtocol() + name;
        request.abUrl = name;
        request.progressKey = name;
        request.size = size;
        DownloadQueue::Add(request, true, silent);
        // What the queue made of it (Start forgets it).
        if (auto d = DownloadQueue::GetLastDownloadLoader())
            downloaders.push_back(d);
        else if (auto info = DownloadQueue::GetLastDownloadInfo())
            waiting.push_back(info);
        DownloadQueue::Start();
    }
    GroupProgressDelegate progress;
    if (auto it = _downloadProgressCallbacks.find(group); it != _downloadProgressCallbacks.end())
        progress = it->second;
    // Each pass turns waiting entries into downloaders once their download has begun, then sums
    // the bytes and reports. The index moves on only when an entry stays, because erasing shifts
    // the next one into its place.
    while (true) {
        for (size_t i = 0; i < waiting.size();) {
            if (auto d = ResDownloader::GetLoader(waiting[i]->request.url)) {
                downloaders.push_back(d);
                waiting.erase(waiting.begin() + static_cast<std::ptrdiff_t>(i));
            } else if (std::find(DownloadQueue::Queue.begin(), DownloadQueue::Queue.end(), waiting[i]) ==
                       DownloadQueue::Queue.end()) {
                // Neither queued nor downloading any more: it ended before it
                // could be seen (or was dropped); it counts as failed unless local.
                if (!FileUtils::IsResInLocal(waiting[i]->request.abUrl)) lost = true;
                waiting.erase(waiting.begin() + static_cast<std::ptrdiff_t>(i));
            } else {
                ++i;
            }
        }
        // Done only when nothing waits in the queue and every downloader has completed,
        // successfully or not.
        bool complete = waiting.empty();
        int64_t downloaded = 0;
        for (auto& d : downloaders) {
            if (!d->IsCompleted()) complete = false;
            downloaded += d->Downloaded();
        }
        // Reported before the completion test, so the last pass is reported too, and a group with
        // nothing to fetch gets one call with 1.0. With 150 of 300 bytes loaded the value is 0.5.
        if (progress) {
            // Nothing to fetch is all fetched.
            progress(total <= 0
                         ? 1.0f
                         : static_cast<float>(static_cast<double>(downloaded) / static_cast<double>(total)));
        }
        if (complete) break;
        // An interval of zero or less polls every frame.
        if (interval > 0)
            co_await engine::Seconds{interval};
        else
            co_await engine::NextFrame{};
    }
    bool ok = !lost;
    for (auto& d : downloaders)
        if (!d->IsSuccess()) ok = false;
    // The loop can end without having waited at all; this wait puts at least one frame between the
    // start of the task and the callback.
    co_await engine::NextFrame{};
    GroupDelegate cb;
    // Looked up only now, so a callback attached or removed while the group was running is taken
    // into account.
    if (auto it = _downloadCallbacks.find(group); it != _downloadCallbacks.end()) cb = it->second;
    // The group is cleared before the callback runs, so the callback can start a download under
    // the same name again.
    _downloadRefs.erase(group);
    _downloadCallbacks.erase(group);
    _downloadProgressCallbacks.erase(group);
    if (cb) cb(ok ? DownloadStatus::Success : DownloadStatus::Failed);
}

// Silences the group without stopping it: its entry in _downloadRefs stays and the downloads go
// on.
void ResModule::RemoveDownloadCallback(const std::string& group) {
    _downloadCallbacks.erase(group);
    _downloadProgressCallbacks.erase(group);
}

// Drops only the records of the groups. The downloads themselves are ended elsewhere in Reset,
// which has stopped the group tasks by then.
void ResModule::ReleaseDownloads() {
    _downloadRefs.clear();
    _downloadCallbacks.clear();
    _downloadProgressCallbacks.clear();
}
