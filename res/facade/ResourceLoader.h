// The component through which scripts and UI code load assets out of
// bundles: one asset or several, synchronously or as frame tasks, the
// sprites of an atlas, a whole bundle, a text over the network and files
// from the content server. It decides what happens to a loader once its
// asset is handed out (the cache types), keeps a short delayed-release list
// so that transient assets survive a few frames, maps handed-out assets back
// to their loaders, forwards download progress to scripts and reacts to the
// low-memory warning. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/scene.h"
#include "res/facade/AssetLoader.h"
#include "res/facade/AssetsLoader.h"
#include "res/facade/DownloadStatus.h"
#include "support/Callback.h"

namespace qel {

class ResourceLoader : public engine::MonoBehaviour {
    ENGINE_OBJECT(ResourceLoader)
  public:
    using ObjectPtr = std::shared_ptr<engine::Object>;
    using LoaderPtr = std::shared_ptr<AbstractLoader>;
    using LoadDelegate = Callback<void(const ObjectPtr& obj)>;
    using LoadAllDelegate = Callback<void(const std::vector<ObjectPtr>& objs)>;
    // For LoadWWWText the status is the error flag: DOWNLOAD_FAILED (1) with
    // the error text, DOWNLOAD_SUCCESS (0) with the response text.
    using DownloadDelegate = Callback<void(const std::string& result, DownloadStatus status, float progress)>;
    using DownloadDelegate2 = Callback<void(const std::string& result, DownloadStatus status)>;
    using DownloadProgressDelegate = Callback<void(const std::string& key, double progress)>;
    using LowMemDelegate = Callback<void()>;

    static ResourceLoader* Instance();

    // ---- synchronous loads ----
    ObjectPtr Load(const std::string& path, const engine::TypeInfo& type, engine::GameObject* go,
                   int32_t cacheType = -1);
    LoaderPtr NewSyncLoader(const std::string& path, const engine::TypeInfo& type, engine::GameObject* go,
                            int32_t cacheType);
    std::vector<ObjectPtr> Load(const std::vector<std::string>& paths, const engine::TypeInfo& type,
                                engine::GameObject* go, int32_t cacheType = -1);
    std::vector<ObjectPtr> LoadUAtlas(const std::string& path, int32_t cacheType, engine::GameObject* go);

    // ---- frame tasks ----
    void LoadAsync(const std::string& path, const engine::TypeInfo& type, LoadDelegate callback,
                   engine::GameObject* go, int32_t cacheType = -1);
    void LoadAllAsync(const std::vector<std::string>& paths, const engine::TypeInfo& type,
                      LoadAllDelegate callback, int32_t cacheType, engine::GameObject* go);
    void LoadUAtlasAsync(const std::string& path, LoadAllDelegate callback, int32_t cacheType,
                         engine::GameObject* go);
    void LoadBundleAsync(const std::string& url, LoadDelegate callback, engine::GameObject* go,
                         int32_t cacheType);
    void LoadWWWText(const std::string& url, DownloadDelegate callback);

    // ---- downloads into the persistent resource directory ----
    void DownloadBundle(const std::string& url, const std::string& filePath, const std::string& md5,
                        DownloadDelegate callback, float interval = 0, int32_t size = 0);
    void DownloadBundle2(const std::string& url, const std::string& filePath, const std::string& md5,
                         DownloadDelegate callback, float interval);
    void DownloadBinary(const std::string& url, const std::string& filePath, const std::string& md5,
                        DownloadDelegate2 callback);

    // ---- progress listeners ----
    void AddDownloadProgressCallback(const std::string& key, DownloadProgressDelegate func);
    void DeleteDownloadProgressCallback(const std::string& key);
    void OnDownloadProgress(const std::string& key, double progress);

    void PreloadAbsAsync(Callback<void(bool, const ObjectPtr&, const LoaderPtr&)> callback);
    void ReleasePreloadAbs();

    // ---- holds ----
    void UnloadAsset(const std::string& path, engine::Object* assetToUnload);
    void ReleaseLodersByType(int32_t cacheType);
    LoaderPtr GetLoaderByInstanceID(int32_t instanceID);
    void CacheLoader(const ObjectPtr& asset, const LoaderPtr& loader, engine::GameObject* go,
                     int32_t cacheType);
    void ForceGC();

    void Reset();
    void Run() {}

    LowMemDelegate OnLowMem;

    // Ties a hold to a scene object: the hook takes over the hold (and gives
    // it back when the object is destroyed). Unset, a small component on the
    // object does it.
    static inline std::function<void(engine::GameObject& go, const LoaderPtr& loader)> CacheOnObject;
    // Runs after each delayed-release sweep (the lifetime components' check).
    static inline std::function<void()> AfterSweep;
    // The runtime's full collection (tests count it).
    static inline std::function<void()> RuntimeCollect;

    // ---- introspection (tests, benchmarks) ----
    size_t PendingReleases() const { return wait2ReleaseLoaders_.size(); }
    int32_t ReleaseCount() const { return releaseCount_; }
    bool IsInTypeSet(int32_t cacheType, const AbstractLoader* l) const;
    size_t RunningTasks() const { return tasks_.size(); }

    void Awake() override;
    void Update() override;
    void OnDestroy() override;
    void OnLowMemory();

  private:
    struct Pending {
        LoaderPtr loader;
        int32_t recorded;
    };
    // The hand-out rule: the cached loader's result, cached or released.
    template <class L>
    std::shared_ptr<L> HandOut(const std::string& path, const engine::TypeInfo& type, engine::GameObject* go,
                               int32_t cacheType, ObjectPtr* asset);
    void Sweep();
    void StartOwnTask(engine::Task task);
    engine::Task LoadAsyncTask(std::string path, const engine::TypeInfo* type, LoadDelegate callback,
                               engine::Ref<engine::GameObject> go, int32_t cacheType);
    engine::Task LoadBundleTask(std::string url, LoadDelegate callback, engine::Ref<engine::GameObject> go,
                                int32_t cacheType);
    engine::Task WWWTextTask(std::string url, DownloadDelegate callback);
    engine::Task DownloadFromUrl(std::string url, std::string filePath, std::string md5, DownloadDelegate cb,
                                 float interval, int32_t size);
    std::vector<ObjectPtr> AtlasOf(const std::shared_ptr<AssetsLoader>& loader, int32_t cacheType,
                                   engine::GameObject* go);

    std::unordered_map<std::string, DownloadProgressDelegate> progressCallbacks_;
    std::unordered_map<int32_t, std::weak_ptr<AbstractLoader>> asset2Loader_;
    std::unordered_map<const AbstractLoader*, Pending> wait2ReleaseLoaders_;
    std::unordered_map<int32_t, std::unordered_set<LoaderPtr>> loadersDicByType_;
    int32_t releaseCount_ = 0;
    bool lowMemoryHandled_ = false;
    double lastLowMemory_ = 0;  // the engine's real clock
    uint64_t lowMemoryHandler_ = 0;
    std::vector<engine::TaskId> tasks_;
};

}  // namespace qel
