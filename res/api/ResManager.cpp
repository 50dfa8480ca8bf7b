/*
 * Serves resource requests by turning asset paths into bundle urls, starting loaders and queueing
 * downloads. Typed loads with a callback share LoadWithCallback, which starts a loader and then
 * delivers the one found in the loader cache, so the caller receives the holder along with the
 * object. Downloads share Queue, which adds a request, attaches its callbacks and only then starts
 * the queue. The class keeps little state of its own: the shader hook and the two completion-port
 * numbers. The rest lives in the loaders, the download queue and the worker pool.
 */
#include "res/api/ResManager.h"

#include "core/QELDef.h"
#include "download/DownloadQueue.h"
#include "download/ResDownloader.h"
#include "engine/assets/bundle.h"
#include "engine/threads.h"
#include "res/facade/AssetArray.h"
#include "res/loader/AssetBundleLoader.h"
#include "res/module/ResModule.h"
#include "res/path/ResPath.h"
#include "support/FileUtils.h"
#include "support/QELLog.h"

// ---- presence ----------------------------------------------------------------

bool ResManager::IsLocalAsset(const std::string& path) {
    if (path.empty()) return false;
    return IsLocalRes(ResModule::GetABUrl(path, false));
}

bool ResManager::IsLocalRes(const std::string& abUrl) {
    if (abUrl.empty() || !FileUtils::IsResInLocal(abUrl)) return false;
    // The bundle alone is not enough: one missing dependency makes the answer false, and the
    // search stops there.
    for (auto& d : AssetBundleLoader::GetAllABDependencies(abUrl))
        if (!FileUtils::IsResInLocal(d)) return false;
    return true;
}

bool ResManager::IsLocalAssets(const std::vector<std::string>& paths) {
    // Tests just the urls that GetAllABUrls returns. If that list is empty the answer is true,
    // whereas IsLocalAsset answers false for an empty path.
    for (auto& ab : ResModule::GetAllABUrls(paths, false))
        if (!FileUtils::IsResInLocal(ab)) return false;
    return true;
}

// ---- typed loads -----------------------------------------------------------------

template <class L>
void ResManager::LoadWithCallback(const std::string& path, const engine::TypeInfo& type, ::LoaderMode mode,
                                  qel::Callback<void(bool, const LoaderPtr&)> deliver) {
    std::shared_ptr<L> loader = L::Loader(path, type, mode);
    // Without a loader the callback still runs, at once and inside this call, so the caller gets
    // an answer either way.
    if (!loader) {
        deliver(false, nullptr);
        return;
    }
    // The callback keeps this pointer, not a copy, so the TypeInfo must live until the load has
    // finished.
    const engine::TypeInfo* t = &type;
    // Added before Start, because a synchronous load can finish inside Start.
    loader->AddCallback(
        AbstractLoader::LoaderDelgate([path, t, deliver](bool isSuccess, const AbstractLoader::ResultPtr&) {
            // The surviving loader, also when the started one merged into it.
            LoaderPtr cached = AbstractLoader::GetCacheLoader<L>(path, *t);
            // Success needs both the flag and a cached loader. A load that reports success but is
            // no longer in the cache is delivered as false with null, and a failed load never
            // hands out a loader.
            deliver(isSuccess && cached, isSuccess ? cached : nullptr);
        }));
    loader->Start();
}

ResManager::ObjectPtr ResManager::LoadAsset(const std::string& path, const engine::TypeInfo& type) {
    auto loader = AssetLoader::Loader(path, type, ::LoaderMode::Sync);
    if (!loader) return nullptr;
    loader->Start();
    // Read from the cache rather than from the started loader, which may have merged into one that
    // was already there. Null means that no loader is cached or that it has no result.
    auto cached = AbstractLoader::GetCacheLoader<AssetLoader>(path, type);
    return cached ? cached->ResultObject : nullptr;
}

void ResManager::LoadAsset(const std::string& path, const engine::TypeInfo& type, LoadDelegate callback) {
    LoadWithCallback<AssetLoader>(path, type, ::LoaderMode::Sync, [callback](bool ok, const LoaderPtr& l) {
        // The loader may be null when ok is false, so ok is tested before it is dereferenced.
        if (callback) callback(ok, ok ? l->ResultObject : nullptr, l);
    });
}

void ResManager::LoadAssetAsync(const std::string& path, const engine::TypeInfo& type,
                                LoadDelegate callback) {
    LoadWithCallback<AssetLoader>(path, type, ::LoaderMode::Async, [callback](bool ok, const LoaderPtr& l) {
        if (callback) callback(ok, ok ? l->ResultObject : nullptr, l);
    });
}

namespace {

// Unpacks a multi-asset result. A null loader, a null result or a result that is not an AssetArray
// gives an empty list.
std::vector<ResManager::ObjectPtr> ItemsOf(const AbstractLoader* l) {
    std::vector<ResManager::ObjectPtr> out;
    if (!l) return out;
    if (auto* arr = dynamic_cast<const AssetArray*>(l->ResultObject.get()))
        out.assign(arr->Items.begin(), arr->Items.end());
    return out;
}

}  // namespace

std::vector<ResManager::ObjectPtr> ResManager::LoadAllAssets(const std::string& path,
                                                             const engine::TypeInfo& type) {
    auto loader = AssetsLoader::Loader(path, type, ::LoaderMode::Sync);
    if (!loader) return {};
    loader->Start();
    // The temporary shared_ptr lives until the end of this statement, so the raw pointer stays
    // valid throughout ItemsOf.
    return ItemsOf(AbstractLoader::GetCacheLoader<AssetsLoader>(path, type).get());
}

void ResManager::LoadAllAssets(const std::string& path, const engine::TypeInfo& type,
                               LoadAllDelegate callback) {
    LoadWithCallback<AssetsLoader>(path, type, ::LoaderMode::Sync, [callback](bool ok, const LoaderPtr& l) {
        if (!callback) return;
        std::vector<ObjectPtr> items = ItemsOf(l.get());
        // The list is a local, so the pointer is good only during the callback and the receiver
        // must copy what it wants to keep. Failure gives null, while success without items gives a
        // pointer to an empty list.
        callback(ok, ok ? &items : nullptr, l);
    });
}

void ResManager::LoadAllAssetsAsync(const std::string& path, const engine::TypeInfo& type,
                                    LoadAllDelegate callback) {
    LoadWithCallback<AssetsLoader>(path, type, ::LoaderMode::Async, [callback](bool ok, const LoaderPtr& l) {
        if (!callback) return;
        std::vector<ObjectPtr> items = ItemsOf(l.get());
        callback(ok, ok ? &items : nullptr, l);
    });
}

void ResManager::TryLoadAsset(const std::string& url, LoadDelegate callback) {
    TryLoadRes(ResModule::GetABUrl(url, false), std::move(callback));
}

void ResManager::TryLoadRes(const std::string& url, LoadDelegate callback) {
    auto loader = AssetBundleLoader::Loader(url, ::LoaderMode::Async);
    if (!loader) {
        if (callback) callback(false, nullptr, nullptr);
        return;
    }
    loader->AddCallback(
        AbstractLoader::LoaderDelgate([url, callback](bool isSuccess, const AbstractLoader::ResultPtr&) {
            // Bundle loaders are looked up under the AssetBundle type, since this call has no
            // asset type of its own.
            LoaderPtr cached =
                AbstractLoader::GetCacheLoader<AssetBundleLoader>(url, engine::AssetBundle::StaticType());
            // The request does not keep the bundle.
            if (cached) cached->Release();
            // The object is null even on success; only the status and the loader are reported. The
            // loader's hold has already been given back, though the local shared_ptr keeps the
            // loader object alive during the call.
            if (callback) callback(isSuccess, nullptr, cached);
        }));
    loader->Start();
}

void ResManager::PreloadABsAsync(LoadDelegate callback) {
    ResModule::Instance()->PreloadABsAsync(std::move(callback));
}

void ResManager::ReleasePreloadABs() {
    ResModule::Instance()->ReleasePreloadABs();
}

void ResManager::PreloadShaders() {
    // Does nothing while the hook is empty.
    if (ShaderCacheInitialize) ShaderCacheInitialize();
}

void ResManager::ForceGCCollect() {
    ResModule::ForceGCCollect();
}

void ResManager::DisposeUnusedLoaders() {
    AbstractLoader::DisposeUnusedLoaders();
}

// ---- downloads -------------------------------------------------------------------

bool ResManager::Queue(const std::string& url, const std::string& md5, const std::string& target,
                       const DownloaderDelgate& finish, const DownloadProgressDelegate& progress) {
    DownloadRequest request;
    request.url = url;
    request.md5 = md5;
    request.filePath = target;
    DownloadQueue::Add(request, false, false);
    // The callbacks name no request, so they have to follow the Add they belong to and come before
    // Start.
    DownloadQueue::AddCallback(finish);
    // The queue's own status is dropped: the caller sees Progress with each fraction.
    if (progress)
        DownloadQueue::AddProgressCallback(DownloaderProgressDelegate(
            [progress](DownloadStatus, float p) { progress(DownloadStatus::Progress, p); }));
    DownloadQueue::Start();
    return true;
}

namespace {

// A script-named target must stay inside its root.
bool SafeTarget(const std::string& filePath, const char* op) {
    if (qel::IsSafeResPath(filePath)) return true;
    QELLog::Error("ResManager", "{0} refused [{1}]: the target leaves its directory", std::string(op),
                  filePath);
    return false;
}

// Reduces the queue's statuses to two outcomes. Delivered bytes count as Success whatever the
// status says; without bytes, anything but Success becomes Failed.
DownloadStatus FinishStatus(DownloadStatus s, const ::DownloadBytes& bytes) {
    return s == DownloadStatus::Success || bytes ? DownloadStatus::Success : DownloadStatus::Failed;
}

}  // namespace

void ResManager::DownloadRes(const std::string& url, const std::string& md5, const std::string& filePath,
                             DownloadDelegate callback, DownloadProgressDelegate progressCallback) {
    // Checked on the relative path, before the root is put in front. A refused target queues
    // nothing and reports Failed at once.
    if (!SafeTarget(filePath, "DownloadRes")) {
        if (callback) callback(DownloadStatus::Failed);
        return;
    }
    // The root is joined without a slash, unlike in DownloadFile, so it has to end with one
    // itself.
    Queue(url, md5, QELDef::DataResPathNoFileProtocol() + filePath,
          DownloaderDelgate([callback](DownloadStatus s, const ::DownloadBytes& b) {
              if (callback) callback(FinishStatus(s, b));
          }),
          progressCallback);
}

void ResManager::DownloadFile(const std::string& url, const std::string& md5, const std::string& filePath,
                              DownloadDelegate callback, DownloadProgressDelegate progressCallback) {
    if (!SafeTarget(filePath, "DownloadFile")) {
        if (callback) callback(DownloadStatus::Failed);
        return;
    }
    Queue(url, md5, QELDef::DataPath() + "/" + filePath,
          DownloaderDelgate([callback](DownloadStatus s, const ::DownloadBytes& b) {
              if (callback) callback(FinishStatus(s, b));
          }),
          progressCallback);
}

void ResManager::DownloadBytes(const std::string& url, DownloadBytesDelegate callback,
                               DownloadProgressDelegate progressCallback) {
    // Scripts name no target here, so there is no path to check; the data reaches the caller
    // through the callback.
    Queue(url, "", "", DownloaderDelgate([callback](DownloadStatus s, const ::DownloadBytes& b) {
              if (callback) callback(FinishStatus(s, b), b);
          }),
          progressCallback);
}

void ResManager::DownloadString(const std::string& url, DownloadStringDelegate callback,
                                DownloadProgressDelegate progressCallback) {
    Queue(url, "", "", DownloaderDelgate([callback](DownloadStatus s, const ::DownloadBytes& b) {
              if (!callback) return;
              DownloadStatus st = FinishStatus(s, b);
              // Success can arrive without bytes, so the pointer is tested too, and the text is
              // then empty. The bytes are copied unchanged, with no decoding.
              if (st == DownloadStatus::Success && b)
                  callback(st, std::string(b->begin(), b->end()));
              else
                  callback(st, std::string());
          }),
          progressCallback);
}

void ResManager::AbortPreDownload(const std::string& filePath) {
    auto d = ResDownloader::GetLoaderByFilePath(filePath);
    // Only a download that is running and not yet complete is aborted; an unknown path is ignored.
    if (d && d->IsDownloading() && !d->IsCompleted()) d->AbortForPause();
}

// ---- settings ----------------------------------------------------------------------

void ResManager::SetUseThreadDownload(bool enabled) {
    AbstractDownloader::SetUseThreadDownload(enabled);
}

// The worker pool stands for both kinds of threads; the completion-port
// numbers are recorded and reported back.
void ResManager::GetThreadPoolMinNum(int32_t& workerThreads, int32_t& completionPortThreads) {
    workerThreads = engine::WorkerPool::Shared().minThreads();
    completionPortThreads = completionPortMin_;
}

void ResManager::GetThreadPoolMaxNum(int32_t& workerThreads, int32_t& completionPortThreads) {
    workerThreads = engine::WorkerPool::Shared().maxThreads();
    completionPortThreads = completionPortMax_;
}

void ResManager::SetThreadPoolMinNum(int32_t workerThreads, int32_t completionPortThreads) {
    auto& pool = engine::WorkerPool::Shared();
    // Raises the maximum along with the minimum when needed: with a maximum of 4, asking for a
    // minimum of 8 sets both to 8.
    pool.SetMinMax(workerThreads, std::max(pool.maxThreads(), static_cast<int>(workerThreads)));
    if (completionPortThreads >= 1) completionPortMin_ = completionPortThreads;
}

void ResManager::SetThreadPoolMaxNum(int32_t workerThreads, int32_t completionPortThreads) {
    auto& pool = engine::WorkerPool::Shared();
    if (workerThreads >= 1)
        pool.SetMinMax(std::min(pool.minThreads(), static_cast<int>(workerThreads)), workerThreads);
    if (completionPortThreads >= 1) completionPortMax_ = completionPortThreads;
}

void ResManager::SetDownloadQueueEnabled(bool enabled, int32_t limitNum) {
    DownloadQueue::SetEnabled(enabled, limitNum);
}

void ResManager::ClearDownloadQueue() {
    DownloadQueue::ReleaseAll();
}

void ResManager::PauseDownloadQueue(bool pause) {
    DownloadQueue::PauseDownload(pause);
}

int32_t ResManager::GetDownloadQueueMaxNum() {
    return DownloadQueue::GetMaxDownloadingNum();
}

int32_t ResManager::GetDownloadingNum() {
    // Counted by ResDownloader, not by the queue that supplies the maximum above.
    return ResDownloader::GetDownloadingNum();
}
