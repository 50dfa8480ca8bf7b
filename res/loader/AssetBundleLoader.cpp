/*
 * Opens asset bundles from local files once the bundles they depend on are loaded. Init reads the
 * dependency list from a shared manifest, so LoadManifest has to succeed first. Load does the work
 * within the call and LoadAsync runs it as a task, but both resolve the path, queue a download if
 * the file is absent, start and settle the dependencies, and report through OnFinish. While a load
 * runs, _depLoaders and _depSkipped run parallel to Dependencies by index, and _waitedBy counts
 * the loaders waiting for this one, which is what cycle detection relies on.
 */
#include "res/loader/AssetBundleLoader.h"

#include "core/EngineConfig.h"
#include "core/QELDef.h"
#include "download/DownloadQueue.h"
#include "res/index/BundleResIndex.h"
#include "res/loader/AssetBundleManifestLoader.h"
#include "res/module/ResModule.h"
#include "res/path/ResPath.h"
#include "support/FileUtils.h"
#include "support/QELLog.h"
#include "support/QELUtils.h"

namespace {

const engine::TypeInfo& BundleType() {
    return engine::AssetBundle::StaticType();
}

std::string StringMember(const rapidjson::Value& v, const char* name) {
    const rapidjson::Value* m = qel::JsonMember(v, name);
    return m && m->IsString() ? std::string(m->GetString(), m->GetStringLength()) : std::string();
}

// A missing member, or a number that does not fit a signed 32-bit integer, reads as 0: 3000000000
// gives 0, not a wrapped value.
int32_t IntMember(const rapidjson::Value& v, const char* name) {
    const rapidjson::Value* m = qel::JsonMember(v, name);
    return m && m->IsInt() ? m->GetInt() : 0;
}

}  // namespace

// What an asynchronous load knows about its download. The callback it
// attaches to the queued request owns a DropWatch: when every copy of the
// callback is gone without having been called (the request was dropped
// from the queue, or the downloader's callbacks were cleared), the wait
// ends as failed instead of waiting for a downloader that never comes.
struct AssetBundleLoader::DownloadWait {
    // done alone ends the wait. It may be set while success stays false, so the waiting task must
    // look at both.
    bool done = false;
    bool success = false;
};

namespace {

struct DropWatch {
    explicit DropWatch(std::shared_ptr<AssetBundleLoader::DownloadWait> w) : wait(std::move(w)) {}
    // Not copyable, because destroying a copy would end the wait while the request is still
    // queued.
    DropWatch(const DropWatch&) = delete;
    DropWatch& operator=(const DropWatch&) = delete;
    ~DropWatch() { wait->done = true; }
    std::shared_ptr<AssetBundleLoader::DownloadWait> wait;
};

}  // namespace

std::shared_ptr<AssetBundleLoader> AssetBundleLoader::Loader(std::string_view url, ::LoaderMode loaderMode) {
    return AutoNew<AssetBundleLoader>(url, BundleType(), loaderMode);
}

// ---- manifest and catalogue -------------------------------------------------

bool AssetBundleLoader::ReloadManifest() {
    return LoadManifest(true);
}

// Every call marks the parsed version catalogue stale, even when the manifest is kept, so the next
// GetBundleVersionInfo reads the file again. If a reload fails, the previous manifest stays in
// use.
bool AssetBundleLoader::LoadManifest(bool reload) {
    _isVersionJsonValid = false;
    if (_manifest && !reload) return true;
    auto loader = AssetBundleManifestLoader::Loader(QELDef::GetBuildPlatformName(), ::LoaderMode::Sync);
    if (loader) loader->Start();
    if (!loader || !loader->IsCompleted || loader->IsError || !loader->Res()) {
        QELLog::Error("AssetBundleLoader", "Load Manifest Failed");
        return false;
    }
    _manifest = loader->Res();
    return true;
}

std::vector<std::string> AssetBundleLoader::GetABDependencies(const std::string& url) {
    if (!_manifest) {
        QELLog::Error("AssetBundleLoader", "no manifest loaded: [{0}] has no known dependencies", url);
        return {};
    }
    return _manifest->GetDirectDependencies(url);
}

std::vector<std::string> AssetBundleLoader::GetAllABDependencies(const std::string& url) {
    if (!_manifest) {
        QELLog::Error("AssetBundleLoader", "no manifest loaded: [{0}] has no known dependencies", url);
        return {};
    }
    return _manifest->GetAllDependencies(url);
}

// Looks up one bundle by path in an index built on first use. If a path occurs twice in the
// catalogue, the later entry wins. The result is a copy, so it outlives the next reparse.
qel::JsonNode AssetBundleLoader::GetBundleVersionInfo(const std::string& url) {
    if (!_isVersionJsonValid) {
        // The index holds pointers into _versionJson, so it is emptied before that document is
        // replaced.
        _versionJsonDict.clear();
        _versionJson = qel::ParseJson(qel::QELUtils::ReadVersionFile());
        if (_versionJson)
            if (const rapidjson::Value* res = qel::JsonMember(*_versionJson, "resources");
                res && res->IsArray())
                for (const auto& e : res->GetArray())
                    if (const rapidjson::Value* p = qel::JsonMember(e, "path"); p && p->IsString())
                        _versionJsonDict[std::string(p->GetString(), p->GetStringLength())] = &e;
        // Set even if parsing failed, so an unreadable catalogue is not parsed again on each
        // lookup, only after the next LoadManifest.
        _isVersionJsonValid = true;
    }
    auto it = _versionJsonDict.find(url);
    if (it == _versionJsonDict.end()) {
        QELLog::Error("AssetBundleLoader", "_versionJsonDict[{0}] is null.", url);
        return nullptr;
    }
    return qel::CopyJson(*it->second);
}

void AssetBundleLoader::Clear() {
    _manifest.reset();
}

// A file inside the application package is addressed by a jar URL, any other by its plain path.
std::string AssetBundleLoader::BundleFilePath(const std::string& resolvedUrl, bool inApp) {
    return inApp ? "jar:" + QELDef::GetFileProtocol() + resolvedUrl : resolvedUrl;
}

// ---- loading ----------------------------------------------------------------

void AssetBundleLoader::Init(const std::string& url, const engine::TypeInfo& type, ::LoaderMode loaderMode) {
    AbstractLoader::Init(url, type, loaderMode);
    Dependencies.clear();
    // Only direct dependencies are listed. If A needs B and B needs C, A lists B, and the loader
    // of B lists C in its own Init.
    for (auto& dep : GetABDependencies(url))
        Dependencies.emplace_back(&AssetBundleLoader::StaticClass(), std::move(dep), &BundleType(), false);
}

std::shared_ptr<engine::AssetBundle> AssetBundleLoader::Bundle() const {
    if (!ResultObject || !ResultObject->GetType().IsA(BundleType())) return nullptr;
    return std::static_pointer_cast<engine::AssetBundle>(ResultObject);
}

// True means the request was queued, not that the file has arrived. A null wait means nobody waits
// for the outcome.
bool AssetBundleLoader::QueueDownload(bool logWarning, const std::shared_ptr<DownloadWait>& wait) {
    std::string res, md5;
    int32_t size = 0, type = 0;
    if (!BundleResIndex::TryGetPendingInfo(Url, res, md5, size, type)) return false;
    // The name comes from the catalogue or a script: it must stay a file of
    // the persistent resource directory.
    if (!qel::IsSafeResPath(Url)) {
        QELLog::Error("AssetBundleLoader",
                      "download of [{0}] refused: the target leaves the resource directory", Url);
        return false;
    }
    if (logWarning)
        QELLog::Warning(
            "AssetBundleLoader",
            "Load asset bundle, but is's web, try to download web res [{0}], md5 [{1}], path [{2}].", res,
            md5, Url);
    // The remote name carries the hash while the local file is named by Url: with res "ui/main"
    // and md5 "ab12" the address ends in "ui/main.ab12".
    std::string address = qel::EngineConfig::Instance()->ResDownloadUrl() + res + "." + md5;
    DownloadRequest request;
    request.url = address;
    request.md5 = md5;
    request.filePath = QELDef::DataResPathNoFileProtocol() + Url;
    request.progressKey = Url;
    request.size = size;
    DownloadQueue::Add(request, false, false);
    if (wait) {
        // All copies of the callback share this one watch, and once this block ends they are its
        // only owners.
        auto watch = std::make_shared<DropWatch>(wait);
        DownloadQueue::AddCallback(DownloaderDelgate([watch](DownloadStatus status, const DownloadBytes&) {
            watch->wait->success = status == DownloadStatus::Success;
            watch->wait->done = true;
        }));
    }
    DownloadQueue::Start();
    return true;
}

void AssetBundleLoader::StartDependencies() {
    // Gives back the _waitedBy counts of an earlier run before the lists are refilled.
    ClearDepLoaders();
    size_t n = Dependencies.size();
    _depLoaders.assign(n, nullptr);
    _depSkipped.assign(n, false);
    // All are obtained before any starts, so that a dependency that leads
    // back here sees this loader waiting for it.
    for (size_t i = 0; i < n; ++i)
        if ((_depLoaders[i] = Loader(Dependencies[i].Url, LoaderMode))) ++_depLoaders[i]->_waitedBy;
    for (size_t i = 0; i < n; ++i)
        if (_depLoaders[i]) _depLoaders[i]->Start();
}

// Walks the unfinished dependencies of from, looking for target. Finished and skipped ones are no
// longer waited for, so they are not followed. The epoch marks visited loaders, so each is
// expanded once per search and no marks need clearing. With A needing B, B needing C and C needing
// A, the search from A for C goes through B and returns true.
bool AssetBundleLoader::WaitsFor(AbstractLoader* from, const AbstractLoader* target, uint32_t epoch) {
    std::vector<AssetBundleLoader*> stack;
    auto* start = static_cast<AssetBundleLoader*>(from);
    start->_visit = epoch;
    stack.push_back(start);
    while (!stack.empty()) {
        AssetBundleLoader* x = stack.back();
        stack.pop_back();
        for (size_t i = 0; i < x->_depLoaders.size(); ++i) {
            AssetBundleLoader* d = x->_depLoaders[i].get();
            if (!d || x->_depSkipped[i] || d->IsCompleted) continue;
            if (d == target) return true;
            if (d->_visit != epoch) {
                d->_visit = epoch;
                stack.push_back(d);
            }
        }
    }
    return false;
}

// True means dependency i was given up and its slot is now null. If A and B need each other and A
// starts B, B finds A waiting for it, skips A and can finish, after which A settles B normally.
bool AssetBundleLoader::SkipIfCycle(size_t i) {
    AssetBundleLoader* d = _depLoaders[i].get();
    if (!d || d->IsCompleted) return false;
    // No loader waits for this one: no wait cycle can close here, and the
    // search through everything below the dependency is not needed.
    if (d != this && (_waitedBy == 0 || !WaitsFor(d, this, ++_visitEpoch))) return false;
    // A cycle of the dependency graph: the dependency is (transitively)
    // waiting for this loader. It is taken as satisfied without a hold, so
    // that neither waits for the other and neither pins the other forever.
    QELLog::Debug("AssetBundleLoader", "[{0}] and [{1}] depend on each other; [{0}] does not wait", Url,
                  d->Url);
    _depSkipped[i] = true;
    Dependencies[i].IsSuccess = true;
    Dependencies[i].Hold = std::make_shared<DependencyHold>();
    Dependencies[i].Hold->released = true;
    // Moving the pointer out empties the slot, so ClearDepLoaders cannot lower _waitedBy a second
    // time, and keep holds the loader alive through Release.
    std::shared_ptr<AssetBundleLoader> keep = std::move(_depLoaders[i]);
    --keep->_waitedBy;
    keep->Release();
    return true;
}

bool AssetBundleLoader::SettleDependency(size_t i) {
    // Tested first, because a skipped dependency has a null slot and would otherwise count as
    // failed.
    if (_depSkipped[i]) return true;
    const auto& d = _depLoaders[i];
    bool ok = d && d->IsCompleted && !d->IsError;
    if (ok)
        Dependencies[i] = d->ToDependency();
    else
        Dependencies[i].IsSuccess = false;
    return ok;
}

// Copies the catalogue entry into the resource index, with absent fields as empty strings or 0.
// The load that calls this still finishes as failed.
void AssetBundleLoader::RegisterCatalogueEntry() {
    qel::JsonNode entry = GetBundleVersionInfo(Url);
    if (!entry) return;
    BundleResIndex::RegisterPath(Url, StringMember(*entry, "resource"), StringMember(*entry, "md5"),
                                 IntMember(*entry, "size"), IntMember(*entry, "force"));
}

void AssetBundleLoader::Load() {
    // A resolved path is a local file: the presence test only runs for the rest.
    std::optional<ResInfo> info = ResModule::GetResInfo(Url, false, false);
    if (!info && !FileUtils::IsResInLocal(Url)) {
        // A synchronous load cannot wait for the download: it queues the file for a later attempt
        // and fails now.
        QueueDownload(true, nullptr);
        OnFinish(nullptr);
        return;
    }
    StartDependencies();
    bool ok = true;
    for (size_t i = 0; i < _depLoaders.size(); ++i) {
        SkipIfCycle(i);
        // The loop goes on after a failure, so that every entry in Dependencies gets its outcome.
        if (!SettleDependency(i)) ok = false;
    }
    ClearDepLoaders();
    if (!ok) {
        OnFinish(nullptr);
        return;
    }
    if (!info) {
        QELLog::Warning("AssetBundleLoader", "res info [{0}] is null.", Url);
        RegisterCatalogueEntry();
        OnFinish(nullptr);
        return;
    }
    std::shared_ptr<engine::AssetBundle> bundle;
    // A running asynchronous open of the same file is taken over.
    if (auto running = GetTmpLoader<AssetBundleLoader>(Url, ::Pool::Async, BundleType());
        running && running->_assetBundleCreateRequest)
        bundle = running->_assetBundleCreateRequest->assetBundle();
    if (!bundle)
        bundle = engine::AssetBundle::LoadFromFile(
            BundleFilePath(info->Url(), info->GetPathType() == PathType::InApp));
    OnFinish(bundle);
}

void AssetBundleLoader::LoadAsync() {
    // Without a task host the load finishes as failed at once, so callers are not left waiting.
    if (!StartLoadTask(LoadTask())) OnFinish(nullptr);
}

engine::Task AssetBundleLoader::LoadTask() {
    // Keeps this loader alive while the task is suspended.
    auto self = std::static_pointer_cast<AssetBundleLoader>(shared_from_this());

    std::optional<ResInfo> info = ResModule::GetResInfo(Url, false, false);
    if (!info && !FileUtils::IsResInLocal(Url)) {
        auto wait = std::make_shared<DownloadWait>();
        if (!QueueDownload(false, wait)) {
            OnFinish(nullptr);
            co_return;
        }
        DownloadWait* w = wait.get();
        co_await engine::Until{[w] { return w->done; }};
        // A dropped request reports no success, yet the file may have arrived by another route, so
        // the disk is checked too.
        if (!(wait->success || FileUtils::IsResInLocal(Url))) {
            OnFinish(nullptr);
            co_return;
        }
        info = ResModule::GetResInfo(Url, false, false);
    }

    // The file opens while the dependencies load: opening needs none of
    // them, and a graph of bundles then reads its files side by side
    // instead of one dependency level per frame.
    auto cachedBundle = [this]() -> ResultPtr {
        auto cached = GetCacheLoader<AssetBundleLoader>(Url, BundleType());
        return cached && cached.get() != this && cached->IsCompleted && !cached->IsError && cached->Bundle()
                   ? cached->ResultObject
                   : nullptr;
    };
    if (info && !cachedBundle())
        _assetBundleCreateRequest = engine::AssetBundle::LoadFromFileAsync(
            BundleFilePath(info->Url(), info->GetPathType() == PathType::InApp));

    StartDependencies();
    bool ok = true;
    for (size_t i = 0; i < _depLoaders.size(); ++i) {
        // SkipIfCycle must come first, since it may empty the slot tested next. All dependencies
        // are already running, so waiting for them in turn costs about the longest load, not the
        // sum: 2, 5 and 3 frames take about 5.
        if (!SkipIfCycle(i) && _depLoaders[i] && !_depLoaders[i]->IsCompleted) {
            AssetBundleLoader* dep = _depLoaders[i].get();
            co_await engine::Until{[dep] { return dep->IsCompleted; }};
        }
        if (!SettleDependency(i)) ok = false;
    }
    ClearDepLoaders();
    if (!ok) {
        // The early open has to be given back, or its bundle would stay loaded with no owner.
        DropRequest();
        OnFinish(nullptr);
        co_return;
    }

    if (!info) {
        QELLog::Error("AssetBundleLoader", "res info [{0}] is null.", Url);
        RegisterCatalogueEntry();
        OnFinish(nullptr);
        co_return;
    }
    // Asked again because a synchronous load may have finished the same bundle during the waits.
    // DropRequest leaves that bundle loaded if it came from this request.
    if (ResultPtr cached = cachedBundle()) {
        DropRequest();
        OnFinish(cached);
        co_return;
    }
    // Reached without a request when a cached bundle was found before the waits but is gone now.
    if (!_assetBundleCreateRequest)
        _assetBundleCreateRequest = engine::AssetBundle::LoadFromFileAsync(
            BundleFilePath(info->Url(), info->GetPathType() == PathType::InApp));
    if (!_assetBundleCreateRequest->isDone()) {
        engine::AssetBundleCreateRequest* request = _assetBundleCreateRequest.get();
        co_await engine::Until{[request] { return request->isDone(); }};
    }
    std::shared_ptr<engine::AssetBundle> bundle = _assetBundleCreateRequest->assetBundle();
    // Cleared before finishing, so that a later DropRequest cannot unload the bundle just handed
    // out.
    _assetBundleCreateRequest.reset();
    OnFinish(bundle);
}

// Lowers the waiting counts only; it does not release the references taken through Loader.
void AssetBundleLoader::ClearDepLoaders() {
    for (auto& d : _depLoaders)
        if (d) --d->_waitedBy;
    _depLoaders.clear();
    _depSkipped.clear();
}

AssetBundleLoader::~AssetBundleLoader() {
    // A loader destroyed in mid-load would otherwise leave its dependencies counted as waited for,
    // forcing needless cycle searches.
    ClearDepLoaders();
}

void AssetBundleLoader::DropRequest() {
    if (!_assetBundleCreateRequest) return;
    // Taking the request out of the member first makes a second call do nothing.
    auto request = std::move(_assetBundleCreateRequest);
    std::shared_ptr<engine::AssetBundle> bundle = request->assetBundle();
    if (!bundle) return;
    // A synchronous load that took the request over owns the bundle now.
    auto cached = GetCacheLoader<AssetBundleLoader>(Url, BundleType());
    if (cached && cached.get() != this && cached->ResultObject == bundle) return;
    bundle->Unload(true);
}

void AssetBundleLoader::OnDropped() {
    DropRequest();
    ClearDepLoaders();
}

void AssetBundleLoader::DoDispose() {
    // A failed, unfinished or abandoned loader unloads nothing here.
    if (!IsTrulySuccess()) return;
    if (auto bundle = Bundle()) bundle->Unload(qel::EngineConfig::Instance()->UseResCache);
}
