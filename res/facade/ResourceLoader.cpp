/*
 * Serves requests for assets, atlases, bundles, web text and downloads, and decides who keeps the
 * hold that a load took. An asset request starts a loader, finds it again in the loader cache and,
 * with the resource cache on, passes it to CacheLoader, which files it under a cache type, on a
 * scene object or on a waiting list. Update empties that list through Sweep at intervals. The
 * asynchronous requests follow the same path as coroutines and report through callbacks. With the
 * resource cache off, asset and atlas holds are given back as soon as the result is delivered.
 */
#include "res/facade/ResourceLoader.h"

#include <utility>

#include "core/ComponentSingleton.h"
#include "core/EngineConfig.h"
#include "core/QELDef.h"
#include "download/DownloadQueue.h"
#include "download/ResDownloader.h"
#include "engine/console.h"
#include "engine/device.h"
#include "engine/network/http.h"
#include "engine/player.h"
#include "engine/resources.h"
#include "res/api/ResManager.h"
#include "res/facade/AssetArray.h"
#include "res/facade/LoaderHold.h"
#include "res/loader/AssetBundleLoader.h"
#include "res/loader/LoaderCacheConsts.h"
#include "res/module/ResModule.h"
#include "res/path/ResPath.h"
#include "support/QELLog.h"
#include "support/ScriptHost.h"

namespace qel {

ENGINE_DEFINE_TYPE(ResourceLoader, engine::MonoBehaviour)

namespace {

bool UseResCache() {
    return EngineConfig::Instance()->UseResCache;
}

// Both ends are included: 2 and 99 are kept by type, 1 and 100 are not.
bool IsTypeCached(int32_t t) {
    return t >= 2 && t <= 99;
}

// Runs `release` when it leaves scope: a callback that fails (or is missing)
// never keeps the hold the request took.
template <class F>
struct Finally {
    F f;
    ~Finally() { f(); }
};
// Lets Finally be written without naming the type of its lambda, which has no name to write.
template <class F>
Finally(F) -> Finally<F>;

constexpr const char* kProgressSuffix = ".bytes";
// Must stay the length of the suffix above, as OnDownloadProgress cuts this many characters off
// the key.
constexpr size_t kProgressSuffixLen = 6;

}  // namespace

ResourceLoader* ResourceLoader::Instance() {
    return ComponentSingleton<ResourceLoader>::Get();
}

void ResourceLoader::Awake() {
    // The handler keeps an engine::Ref and tests it on each call instead of relying on a plain
    // pointer to this component.
    lowMemoryHandler_ = engine::Application::AddLowMemoryHandler([self = engine::Ref<ResourceLoader>(this)] {
        if (ResourceLoader* r = self.get()) r->OnLowMemory();
    });
}

void ResourceLoader::OnDestroy() {
    if (lowMemoryHandler_) engine::Application::RemoveLowMemoryHandler(lowMemoryHandler_);
    // 0 means no handler is registered, so a second call removes nothing.
    lowMemoryHandler_ = 0;
}

// ---- hand-out ----------------------------------------------------------------

template <class L>
std::shared_ptr<L> ResourceLoader::HandOut(const std::string& path, const engine::TypeInfo& type,
                                           engine::GameObject* go, int32_t cacheType, ObjectPtr* asset) {
    // The hold of the request is settled here. With a result and the resource cache on it goes to
    // CacheLoader; otherwise it is given back at once, so a load without a result keeps nothing.
    // The loader returned may therefore be one whose hold is already gone.
    std::shared_ptr<L> cached = AbstractLoader::GetCacheLoader<L>(path, type);
    *asset = cached ? cached->ResultObject : nullptr;
    if (!cached) return nullptr;
    if (*asset && UseResCache())
        CacheLoader(*asset, cached, go, cacheType);
    else
        cached->Release();
    return cached;
}

void ResourceLoader::CacheLoader(const ObjectPtr& asset, const LoaderPtr& loader, engine::GameObject* go,
                                 int32_t cacheType) {
    // From here on the loader's hold has one of four ends: given back at once, kept in the set of
    // a cache type, tied to a scene object, or put on the waiting list. The order of the tests
    // matters: a cache type wins over a scene object, and a scene object over the waiting list.
    if (!loader) return;
    // A loader kept under a cache type keeps it, whatever later callers ask.
    if (!IsTypeCached(loader->CacheType())) {
        // A loader already under type 5 skips this block, so a later request with NOCACHE neither
        // changes its type nor releases it.
        loader->SetCacheType(cacheType);
        if (cacheType == LoaderCacheConsts::NOCACHE) {
            loader->Release();
            return;
        }
    }
    int32_t t = loader->CacheType();
    if (IsTypeCached(t)) {
        loadersDicByType_[t].insert(loader);
        // Loaders kept by type are not found through GetLoaderByInstanceID, so an entry left from
        // an earlier request is removed.
        if (asset) asset2Loader_.erase(asset->GetInstanceID());
        return;
    }
    if (go) {
        // When the CacheOnObject hook is set it takes over the tie completely, and no LoaderHold
        // is added.
        if (CacheOnObject)
            CacheOnObject(*go, loader);
        else
            LoaderHold::Tie(*go, loader);
    } else {
        // The waiting list has one entry, and so one hold, per loader. If the same loader is
        // requested twice between two sweeps, the first request's entry stays and the second hold
        // is given back here.
        if (wait2ReleaseLoaders_.contains(loader.get())) {
            loader->Release();
            return;
        }
        // The frame counter is stored with the entry, because Sweep treats loaders added just
        // before it differently.
        wait2ReleaseLoaders_.emplace(loader.get(), Pending{loader, releaseCount_});
    }
    // The map holds weak pointers, so an entry does not keep its loader alive.
    if (asset) asset2Loader_[asset->GetInstanceID()] = loader;
}

bool ResourceLoader::IsInTypeSet(int32_t cacheType, const AbstractLoader* l) const {
    // Uses find, since operator[] would create an empty set for an unknown type and cannot be
    // called in a const method. The set is scanned because its elements are shared pointers while
    // the caller has a plain one.
    auto it = loadersDicByType_.find(cacheType);
    if (it == loadersDicByType_.end()) return false;
    for (auto& x : it->second)
        if (x.get() == l) return true;
    return false;
}

// ---- synchronous loads -----------------------------------------------------

ResourceLoader::ObjectPtr ResourceLoader::Load(const std::string& path, const engine::TypeInfo& type,
                                               engine::GameObject* go, int32_t cacheType) {
    ObjectPtr asset;
    // The returned loader is ignored; the asset is read from the cache by path and type, and is
    // null when no loader is found there.
    NewSyncLoader(path, type, go, cacheType);
    if (auto l = AbstractLoader::GetCacheLoader<AssetLoader>(path, type)) asset = l->ResultObject;
    return asset;
}

ResourceLoader::LoaderPtr ResourceLoader::NewSyncLoader(const std::string& path, const engine::TypeInfo& type,
                                                        engine::GameObject* go, int32_t cacheType) {
    auto loader = AssetLoader::Loader(path, type, ::LoaderMode::Sync);
    if (!loader) return nullptr;
    loader->Start();
    // Needed only as HandOut's output; callers of this method get the loader and read the result
    // from it.
    ObjectPtr asset;
    return HandOut<AssetLoader>(path, type, go, cacheType, &asset);
}

std::vector<ResourceLoader::ObjectPtr> ResourceLoader::Load(const std::vector<std::string>& paths,
                                                            const engine::TypeInfo& type,
                                                            engine::GameObject* go, int32_t cacheType) {
    // The paths are loaded one after another. The output has one slot per path in the same order,
    // with null for a load that gave nothing, and a path listed twice makes two requests.
    std::vector<ObjectPtr> out;
    out.reserve(paths.size());
    for (auto& p : paths) out.push_back(Load(p, type, go, cacheType));
    return out;
}

std::vector<ResourceLoader::ObjectPtr> ResourceLoader::AtlasOf(const std::shared_ptr<AssetsLoader>& started,
                                                               int32_t cacheType, engine::GameObject* go) {
    std::vector<ObjectPtr> list;
    if (!started) return list;
    // The loader that was started only supplies the path; the sprites come from the one the cache
    // holds under that path and the Sprite type.
    const std::string path = started->Url;
    auto cached = AbstractLoader::GetCacheLoader<AssetsLoader>(path, engine::Sprite::StaticType());
    if (!cached) return list;
    // An element that is not a sprite becomes null instead of being left out, so positions match
    // the bundle's order.
    if (auto* arr = dynamic_cast<AssetArray*>(cached->ResultObject.get()))
        for (auto& a : arr->Items) list.push_back(a && a->Is<engine::Sprite>() ? ObjectPtr(a) : nullptr);
    // No asset is passed on, so the sprites of an atlas get no entry in asset2Loader_.
    if (UseResCache())
        CacheLoader(nullptr, cached, go, cacheType);
    else
        cached->Release();
    return list;
}

std::vector<ResourceLoader::ObjectPtr> ResourceLoader::LoadUAtlas(const std::string& path, int32_t cacheType,
                                                                  engine::GameObject* go) {
    auto loader = AssetsLoader::Loader(path, engine::Sprite::StaticType(), ::LoaderMode::Sync);
    if (!loader) return {};
    loader->Start();
    return AtlasOf(loader, cacheType, go);
}

// ---- frame tasks -------------------------------------------------------------

void ResourceLoader::StartOwnTask(engine::Task task) {
    // The task belongs to this component, so the StopAllTasks call in Reset reaches it.
    // LoadAllAsync and LoadUAtlasAsync use AbstractLoader::TaskHost() instead when there is one.
    StartTask(std::move(task));
}

void ResourceLoader::LoadAsync(const std::string& path, const engine::TypeInfo& type, LoadDelegate callback,
                               engine::GameObject* go, int32_t cacheType) {
    // The task outlives this call, so the path is copied and the scene object is wrapped in an
    // engine::Ref. The type is passed as a pointer and must live at least as long as the task.
    StartOwnTask(
        LoadAsyncTask(path, &type, std::move(callback), engine::Ref<engine::GameObject>(go), cacheType));
}

engine::Task ResourceLoader::LoadAsyncTask(std::string path, const engine::TypeInfo* type,
                                           LoadDelegate callback, engine::Ref<engine::GameObject> go,
                                           int32_t cacheType) {
    auto loader = AssetLoader::Loader(path, *type, ::LoaderMode::Async);
    if (loader) {
        loader->Start();
        if (!loader->IsCompleted) {
            AssetLoader* l = loader.get();
            // Disposal ends the wait too, so a loader disposed before it completes does not leave
            // the task waiting.
            co_await engine::Until{[l] { return l->IsCompleted || l->IsDisposed; }};
        }
    }
    // Awaited even when the loader was already complete, so a cached asset is also delivered at
    // the end of a frame.
    co_await engine::EndOfFrame{};
    auto cached = AbstractLoader::GetCacheLoader<AssetLoader>(path, *type);
    ObjectPtr asset = cached ? cached->ResultObject : nullptr;
    if (cached && asset && UseResCache()) {
        // The hold finds its owner before the callback runs, so nothing the callback does can lose
        // it.
        CacheLoader(asset, cached, go.get(), cacheType);
        if (callback) callback(asset);
        co_return;
    }
    // The callback still runs under the hold, which is given back when this scope ends. Without an
    // asset the callback gets null.
    Finally release{[&cached] {
        if (cached) cached->Release();
    }};
    if (callback) callback(asset);
}

void ResourceLoader::LoadAllAsync(const std::vector<std::string>& paths, const engine::TypeInfo& type,
                                  LoadAllDelegate callback, int32_t cacheType, engine::GameObject* go) {
    engine::MonoBehaviour* host = AbstractLoader::TaskHost();
    if (!host) host = this;
    // The lambda captures nothing on purpose: its arguments are copied into the coroutine's frame,
    // whereas captures would live in the lambda object, which is gone once this method returns.
    auto task = [](ResourceLoader* self, engine::Ref<ResourceLoader> alive, std::vector<std::string> paths,
                   const engine::TypeInfo* type, LoadAllDelegate callback, int32_t cacheType,
                   engine::Ref<engine::GameObject> go) -> engine::Task {
        // Sized up front so that each result lands at the index of its path. A path is started
        // only after the one before it has completed, and a failed one leaves null.
        std::vector<ObjectPtr> objs(paths.size());
        for (size_t i = 0; i < paths.size(); ++i) {
            auto loader = AssetLoader::Loader(paths[i], *type, ::LoaderMode::Async);
            if (loader) {
                loader->Start();
                if (!loader->IsCompleted) {
                    AssetLoader* l = loader.get();
                    co_await engine::Until{[l] { return l->IsCompleted || l->IsDisposed; }};
                }
            }
            // The task may run on another host and go on after this component is destroyed. The
            // reference is tested after each wait before self is used; if the component is gone,
            // the task ends without calling the callback.
            if (!alive.get()) co_return;
            self->HandOut<AssetLoader>(paths[i], *type, go.get(), cacheType, &objs[i]);
        }
        co_await engine::EndOfFrame{};
        if (callback) callback(objs);
    };
    host->StartTask(task(this, engine::Ref<ResourceLoader>(this), paths, &type, std::move(callback),
                         cacheType, engine::Ref<engine::GameObject>(go)));
}

void ResourceLoader::LoadUAtlasAsync(const std::string& path, LoadAllDelegate callback, int32_t cacheType,
                                     engine::GameObject* go) {
    engine::MonoBehaviour* host = AbstractLoader::TaskHost();
    if (!host) host = this;
    auto task = [](ResourceLoader* self, engine::Ref<ResourceLoader> alive, std::string path,
                   LoadAllDelegate callback, int32_t cacheType,
                   engine::Ref<engine::GameObject> go) -> engine::Task {
        auto loader = AssetsLoader::Loader(path, engine::Sprite::StaticType(), ::LoaderMode::Async);
        if (loader) {
            loader->Start();
            if (!loader->IsCompleted) {
                AssetsLoader* l = loader.get();
                co_await engine::Until{[l] { return l->IsCompleted || l->IsDisposed; }};
            }
        }
        co_await engine::EndOfFrame{};
        // Tested after the last wait, because AtlasOf runs on this component.
        if (!alive.get()) co_return;
        std::vector<ObjectPtr> list = self->AtlasOf(loader, cacheType, go.get());
        if (callback) callback(list);
    };
    host->StartTask(task(this, engine::Ref<ResourceLoader>(this), path, std::move(callback), cacheType,
                         engine::Ref<engine::GameObject>(go)));
}

void ResourceLoader::LoadBundleAsync(const std::string& url, LoadDelegate callback, engine::GameObject* go,
                                     int32_t cacheType) {
    StartOwnTask(LoadBundleTask(url, std::move(callback), engine::Ref<engine::GameObject>(go), cacheType));
}

engine::Task ResourceLoader::LoadBundleTask(std::string url, LoadDelegate callback,
                                            engine::Ref<engine::GameObject> go, int32_t cacheType) {
    auto loader = AssetBundleLoader::Loader(url, ::LoaderMode::Async);
    if (!loader) co_return;
    loader->Start();
    if (!loader->IsCompleted) {
        AssetBundleLoader* l = loader.get();
        co_await engine::Until{[l] { return l->IsCompleted || l->IsDisposed; }};
    }
    co_await engine::EndOfFrame{};
    // The callback hears only of success: a failed bundle load ends here, whereas LoadAsyncTask
    // passes null to its callback.
    if (!loader->IsSuccess()) co_return;
    auto cached = AbstractLoader::GetCacheLoader<AssetBundleLoader>(url, engine::AssetBundle::StaticType());
    // Falls back on the loader this task started when the cache has none under the URL.
    ObjectPtr bundle = cached ? cached->ResultObject : loader->ResultObject;
    if (bundle && UseResCache())
        CacheLoader(nullptr, cached ? LoaderPtr(cached) : LoaderPtr(loader), go.get(), cacheType);
    if (callback) callback(bundle);
}

void ResourceLoader::LoadWWWText(const std::string& url, DownloadDelegate callback) {
    StartOwnTask(WWWTextTask(url, std::move(callback)));
}

engine::Task ResourceLoader::WWWTextTask(std::string url, DownloadDelegate callback) {
    auto request = engine::HTTPRequest::Create(url);
    // Lives in the coroutine's frame, and the handler below writes to it by reference, so the
    // handler must not outlast this task.
    bool done = false;
    request->SetOnFinished(
        [&done](engine::HTTPRequest&, const std::shared_ptr<engine::HTTPResponse>&) { done = true; });
    request->Send();
    co_await engine::Until{[&done] { return done; }};
    const auto& resp = request->Response();
    bool ok = request->State() == engine::HTTPRequestStates::Finished && resp && resp->IsSuccess();
    std::string text;
    // The error text comes from the most specific source at hand: the exception first, then the
    // response's status, then a fixed phrase. A 404 answer with the message "Not Found" gives
    // "HTTP/1.1 404 Not Found", where the protocol version is fixed text and not read from the
    // response.
    if (ok) {
        text = resp->DataAsText();
    } else if (request->HasException()) {
        text = request->Exception();
    } else if (resp) {
        text = "HTTP/1.1 " + std::to_string(resp->StatusCode()) + " " + resp->Message();
    } else {
        text = "request failed";
    }
    // Clears the handler before the frame that holds `done` goes away, in case the request lives
    // on elsewhere.
    request->SetOnFinished({});
    if (callback) callback(text, ok ? DownloadStatus::DOWNLOAD_SUCCESS : DownloadStatus::DOWNLOAD_FAILED, 0);
}

// ---- downloads -----------------------------------------------------------------

namespace {

// Shared by the waiting task and the queue's callback. `done` without `success` reads as a failed
// download.
struct DownloadWatch {
    bool done = false;
    bool success = false;
};

// Ends the wait as failed when every copy of the callback is dropped unused
// (the request left the queue).
struct DropWatch {
    explicit DropWatch(std::shared_ptr<DownloadWatch> w) : w(std::move(w)) {}
    // Not copyable, so the destructor runs once, when the last shared pointer to it goes.
    DropWatch(const DropWatch&) = delete;
    DropWatch& operator=(const DropWatch&) = delete;
    // Leaves `success` as it is: still true after a reported success, and false if the callback
    // never ran.
    ~DropWatch() { w->done = true; }
    std::shared_ptr<DownloadWatch> w;
};

}  // namespace

void ResourceLoader::DownloadBundle(const std::string& url, const std::string& filePath,
                                    const std::string& md5, DownloadDelegate callback, float interval,
                                    int32_t size) {
    StartOwnTask(DownloadFromUrl(url, filePath, md5, std::move(callback), interval, size));
}

void ResourceLoader::DownloadBundle2(const std::string& url, const std::string& filePath,
                                     const std::string& md5, DownloadDelegate callback, float interval) {
    DownloadBundle(url, filePath, md5, std::move(callback), interval, 0);
}

engine::Task ResourceLoader::DownloadFromUrl(std::string url, std::string filePath, std::string md5,
                                             DownloadDelegate cb, float interval, int32_t size) {
    // Turns a null text into an empty string, because a std::string must not be built from a null
    // pointer. Capturing `cb` by reference works since it lives in the same coroutine frame.
    auto report = [&cb](const char* text, DownloadStatus s, float p) {
        if (cb) cb(text ? std::string(text) : std::string(), s, p);
    };
    // The target comes from a script: it must stay inside the resource directory.
    if (!IsSafeResPath(filePath)) {
        QELLog::Error("ResourceLoader", "download target [{0}] refused: it leaves the resource directory",
                      filePath);
        report("Download failed with error:", DownloadStatus::DOWNLOAD_FAILED, 0);
        co_return;
    }
    DownloadRequest request;
    request.url = url;
    request.md5 = md5;
    // The caller's path is relative to the resource directory, and is joined to it only after the
    // check above has passed.
    request.filePath = QELDef::DataResPathNoFileProtocol() + filePath;
    request.size = size;
    auto watch = std::make_shared<DownloadWatch>();
    DownloadQueue::Add(request, false, false);
    {
        // The inner scope ends this task's own reference, leaving only those in the callback. If
        // the task kept one, a dropped callback would never set `done` and the loop below could
        // wait forever.
        auto drop = std::make_shared<DropWatch>(watch);
        DownloadQueue::AddCallback(DownloaderDelgate([drop](::DownloadStatus status, const DownloadBytes&) {
            drop->w->success = status == ::DownloadStatus::Success;
            drop->w->done = true;
        }));
    }
    DownloadQueue::Start();
    std::shared_ptr<ResDownloader> downloader = ResDownloader::GetLoader(url);
    // The request may have no downloader yet, so it is looked up again each frame. The watch ends
    // the loop as well, for a request that finishes or is dropped before one is ever seen.
    while (!downloader && !watch->done) {
        co_await engine::NextFrame{};
        downloader = ResDownloader::GetLoader(url);
    }
    float elapsed = 0;
    while (true) {
        if (watch->done || (downloader && downloader->IsCompleted())) {
            // The queue's callback has the first say; the downloader's own state counts only while
            // the watch is still open.
            bool ok = watch->done ? watch->success : downloader->IsSuccess();
            if (ok)
                report(nullptr, DownloadStatus::DOWNLOAD_SUCCESS, 0);
            else
                report("Download failed with error:", DownloadStatus::DOWNLOAD_FAILED, 0);
            if (downloader) downloader->Release();
            co_return;
        }
        co_await engine::NextFrame{};
        elapsed += engine::Time::deltaTime();
        // With an interval of 0.5 and frames of 0.2 seconds, the third frame reaches 0.6 and
        // reports. The count then restarts at 0, not at the 0.1 left over. An interval of 0 or
        // less turns progress reports off, and before a downloader is found the progress is 0.
        if (interval > 0 && elapsed >= interval) {
            report(nullptr, DownloadStatus::DOWNLOAD_PROGRESS, downloader ? downloader->Progress() : 0.0f);
            elapsed = 0;
        }
    }
}

void ResourceLoader::DownloadBinary(const std::string& url, const std::string& filePath,
                                    const std::string& md5, DownloadDelegate2 callback) {
    // The callback is copied into the lambda because it is called after this method may have
    // returned. Any status other than Success is reported as a failure, and there are no progress
    // reports. Note that ResManager takes the checksum before the file path.
    ResManager::DownloadFile(url, md5, filePath, ResManager::DownloadDelegate([callback](::DownloadStatus s) {
                                 if (!callback) return;
                                 if (s == ::DownloadStatus::Success)
                                     callback(std::string(), DownloadStatus::DOWNLOAD_SUCCESS);
                                 else
                                     callback("Download failed", DownloadStatus::DOWNLOAD_FAILED);
                             }),
                             nullptr);
}

// ---- progress listeners ------------------------------------------------------

void ResourceLoader::AddDownloadProgressCallback(const std::string& key, DownloadProgressDelegate func) {
    if (key.empty() || !func) return;
    // The first listener for a key stays: try_emplace ignores a second one until the first is
    // deleted. The key "ui/a" is stored as "ui/a.bytes".
    progressCallbacks_.try_emplace(key + kProgressSuffix, std::move(func));
}

void ResourceLoader::DeleteDownloadProgressCallback(const std::string& key) {
    // Takes the key as it was given to AddDownloadProgressCallback, without the suffix; an unknown
    // key removes nothing.
    progressCallbacks_.erase(key + kProgressSuffix);
}

void ResourceLoader::OnDownloadProgress(const std::string& key, double progress) {
    auto it = progressCallbacks_.find(key);
    // Unlike the two methods above, this one gets the key with its suffix. "ui/a.bytes" has 10
    // characters, so the listener is called with the first 4, "ui/a". The length test keeps the
    // unsigned subtraction below from wrapping round.
    if (it == progressCallbacks_.end() || key.size() < kProgressSuffixLen) return;
    DownloadProgressDelegate cb = it->second;  // it may remove itself
    cb(key.substr(0, key.size() - kProgressSuffixLen), progress);
}

void ResourceLoader::PreloadAbsAsync(Callback<void(bool, const ObjectPtr&, const LoaderPtr&)> callback) {
    ResModule::Instance()->PreloadABsAsync(std::move(callback));
}

void ResourceLoader::ReleasePreloadAbs() {
    ResModule::Instance()->ReleasePreloadABs();
}

// ---- holds ---------------------------------------------------------------------

void ResourceLoader::UnloadAsset(const std::string& path, engine::Object* assetToUnload) {
    // Acts only with the resource cache off; with it on, unloading is left to the loaders when
    // they are disposed.
    if (UseResCache() || !assetToUnload) return;
    if (!AbstractLoader::TyeDisposeLoader<AssetLoader>(path, assetToUnload)) return;
    // Another live loader still hands the object out: it stays.
    if (AssetLoader::HandOutCount(assetToUnload) > 0) return;
    if (auto* a = dynamic_cast<engine::Asset*>(assetToUnload)) engine::Resources::UnloadAsset(a);
}

void ResourceLoader::ReleaseLodersByType(int32_t cacheType) {
    if (!IsTypeCached(cacheType)) return;
    auto it = loadersDicByType_.find(cacheType);
    if (it == loadersDicByType_.end()) return;
    // The set is taken out of the map before any loader is released, so a call that comes back
    // into this class during a release cannot alter the set being walked.
    auto set = std::move(it->second);
    loadersDicByType_.erase(it);
    for (auto& l : set) l->ForceRelease(false);
}

ResourceLoader::LoaderPtr ResourceLoader::GetLoaderByInstanceID(int32_t instanceID) {
    auto it = asset2Loader_.find(instanceID);
    if (it == asset2Loader_.end()) return nullptr;
    // Null when the loader has already gone, even though its entry is still in the map.
    return it->second.lock();
}

void ResourceLoader::ForceGC() {
    // The runtime's collection comes first, so objects it lets go of can be found unused by the
    // unload that follows. With the resource cache on, that unload is skipped.
    if (RuntimeCollect) RuntimeCollect();
    if (UseResCache()) return;
    if (AbstractLoader::UnloadUnusedAssetsHook)
        AbstractLoader::UnloadUnusedAssetsHook();
    else
        engine::Resources::UnloadUnusedAssets();
}

// ---- per frame -------------------------------------------------------------------

void ResourceLoader::Update() {
    // The counter runs from 0 to 9; the update that would make it 10 resets it and sweeps, so a
    // sweep comes every tenth update.
    if (++releaseCount_ < 10) return;
    releaseCount_ = 0;
    Sweep();
}

void ResourceLoader::Sweep() {
    // Emptied before the loop, so loaders added while others are being released go into a fresh
    // list and wait for a later sweep.
    auto waiting = std::move(wait2ReleaseLoaders_);
    wait2ReleaseLoaders_.clear();
    for (auto& [key, p] : waiting) {
        // Added in the frame just before a sweep and held by this list
        // alone: kept for one more sweep.
        if (p.recorded == 9 && p.loader->RefCount <= 1)
            wait2ReleaseLoaders_.emplace(key, Pending{p.loader, 0});
        else
            p.loader->Release();
    }
    // Runs after the holds have been given back, so the hook sees the state the sweep left.
    if (AfterSweep) AfterSweep();
}

void ResourceLoader::OnLowMemory() {
    engine::Console::Log("============OnLowMemory============");
    // Set on every notice, also on those the time limit below ignores.
    AbstractLoader::SetIsLowMemory(true);
    // The engine's monotonic clock: a wall-clock change never blocks or
    // repeats the handling.
    double now = engine::Time::realtimeSinceStartupAsDouble();
    // After handling at 100 seconds, a notice at 103 is ignored and one at 105 is handled. The
    // flag lets the first notice through however early it comes, when there is no earlier time to
    // compare with.
    if (lowMemoryHandled_ && now - lastLowMemory_ < 5.0) return;
    lowMemoryHandled_ = true;
    lastLowMemory_ = now;
    // The OnLowMem hook replaces the whole default clean-up, which collects in the script host
    // first, then in the runtime, then through the loaders.
    if (OnLowMem) {
        OnLowMem();
    } else {
        ScriptHost::FullCollect();
        if (RuntimeCollect) RuntimeCollect();
        AbstractLoader::ForceGCCollect();
    }
    engine::Console::Log("============After GC============");
}

void ResourceLoader::Reset() {
    // Drops the listeners, this component's tasks and the lookup by instance ID. Holds kept by
    // cache type or on the waiting list are not touched, and as the lookup has only weak pointers,
    // clearing it releases no loader.
    progressCallbacks_.clear();
    StopAllTasks();
    asset2Loader_.clear();
}

}  // namespace qel
