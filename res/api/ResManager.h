// What scripts ask the resource system: whether a resource and every bundle
// it needs are local, typed loads that hand back the loader holding the
// object, try-loads that make a missing bundle download, single downloads
// (a resource, a file, bytes, a text), the configured preload, disposal
// runs and the settings of the download queue and the worker pool. A thin
// layer over the loaders, the resource module and the download system.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "download/AbstractDownloader.h"
#include "res/facade/AssetLoader.h"
#include "res/facade/AssetsLoader.h"
#include "support/Callback.h"

class ResManager {
  public:
    using ObjectPtr = std::shared_ptr<engine::Object>;
    using LoaderPtr = std::shared_ptr<AbstractLoader>;
    using LoadDelegate = qel::Callback<void(bool success, const ObjectPtr& obj, const LoaderPtr& loader)>;
    using LoadAllDelegate =
        qel::Callback<void(bool success, const std::vector<ObjectPtr>* objs, const LoaderPtr& loader)>;
    using DownloadDelegate = qel::Callback<void(DownloadStatus status)>;
    using DownloadBytesDelegate = qel::Callback<void(DownloadStatus status, const DownloadBytes& obj)>;
    using DownloadStringDelegate = qel::Callback<void(DownloadStatus status, const std::string& obj)>;
    using DownloadProgressDelegate = qel::Callback<void(DownloadStatus status, float progress)>;
    using DownloadGroupProgressDelegate = qel::Callback<void(float progress)>;

    // ---- presence ----
    static bool IsLocalAsset(const std::string& path);
    static bool IsLocalRes(const std::string& abUrl);
    static bool IsLocalAssets(const std::vector<std::string>& paths);

    // ---- typed loads ----
    static ObjectPtr LoadAsset(const std::string& path, const engine::TypeInfo& type);
    static void LoadAsset(const std::string& path, const engine::TypeInfo& type, LoadDelegate callback);
    static void LoadAssetAsync(const std::string& path, const engine::TypeInfo& type, LoadDelegate callback);
    static std::vector<ObjectPtr> LoadAllAssets(const std::string& path, const engine::TypeInfo& type);
    static void LoadAllAssets(const std::string& path, const engine::TypeInfo& type,
                              LoadAllDelegate callback);
    static void LoadAllAssetsAsync(const std::string& path, const engine::TypeInfo& type,
                                   LoadAllDelegate callback);
    static void TryLoadAsset(const std::string& url, LoadDelegate callback = nullptr);
    static void TryLoadRes(const std::string& url, LoadDelegate callback = nullptr);

    static void PreloadABsAsync(LoadDelegate callback);
    static void ReleasePreloadABs();
    // Shader warm-up; a hook filled by the resource cache when it exists.
    static void PreloadShaders();
    static inline std::function<void()> ShaderCacheInitialize;
    static void ForceGCCollect();
    static void DisposeUnusedLoaders();

    // ---- downloads ----
    static void DownloadRes(const std::string& url, const std::string& md5, const std::string& filePath,
                            DownloadDelegate callback, DownloadProgressDelegate progressCallback = nullptr);
    static void DownloadFile(const std::string& url, const std::string& md5, const std::string& filePath,
                             DownloadDelegate callback, DownloadProgressDelegate progressCallback = nullptr);
    static void DownloadBytes(const std::string& url, DownloadBytesDelegate callback,
                              DownloadProgressDelegate progressCallback = nullptr);
    static void DownloadString(const std::string& url, DownloadStringDelegate callback,
                               DownloadProgressDelegate progressCallback = nullptr);
    static void AbortPreDownload(const std::string& filePath);

    // ---- settings ----
    static void SetUseThreadDownload(bool enabled);
    static void GetThreadPoolMinNum(int32_t& workerThreads, int32_t& completionPortThreads);
    static void GetThreadPoolMaxNum(int32_t& workerThreads, int32_t& completionPortThreads);
    static void SetThreadPoolMinNum(int32_t workerThreads, int32_t completionPortThreads);
    static void SetThreadPoolMaxNum(int32_t workerThreads, int32_t completionPortThreads);
    static void SetDownloadQueueEnabled(bool enabled, int32_t limitNum);
    static void ClearDownloadQueue();
    static void PauseDownloadQueue(bool pause);
    static int32_t GetDownloadQueueMaxNum();
    static int32_t GetDownloadingNum();

  private:
    // Queues one download with its callbacks; false (after an error line)
    // when a file target would leave its root.
    static bool Queue(const std::string& url, const std::string& md5, const std::string& target,
                      const DownloaderDelgate& finish, const DownloadProgressDelegate& progress);
    template <class L>
    static void LoadWithCallback(const std::string& path, const engine::TypeInfo& type, ::LoaderMode mode,
                                 qel::Callback<void(bool, const LoaderPtr&)> deliver);
    static inline int32_t completionPortMin_ = 1, completionPortMax_ = 4;
};
