// The base of every resource loader. One loader stands for one resource,
// keyed by (pool, loader class, result type, URL) in a registry that makes
// it unique. The base owns the start (sync or as a frame task), completion
// with callbacks, reference counting, the merging of duplicate loaders,
// dependency release, the least-recently-released lists of unused loaders
// and the periodic disposal of the surplus. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/object.h"
#include "engine/task.h"
#include "res/loader/Dependency.h"
#include "res/loader/LoaderMode.h"
#include "support/Callback.h"

namespace engine {
class MonoBehaviour;
}

// Identifier of a loader class (the "class" part of a loader key).
struct LoaderClass {
    const char* name;
    const LoaderClass* base;
    bool IsA(const LoaderClass& other) const {
        for (const LoaderClass* c = this; c; c = c->base)
            if (c == &other) return true;
        return false;
    }
};

#define QEL_LOADER_CLASS(Cls, Base)                             \
  public:                                                       \
    static const LoaderClass& StaticClass() {                   \
        static const LoaderClass c{#Cls, &Base::StaticClass()}; \
        return c;                                               \
    }                                                           \
    const LoaderClass& Class() const override {                 \
        return StaticClass();                                   \
    }

class AbstractLoader : public std::enable_shared_from_this<AbstractLoader> {
  public:
    using ResultPtr = std::shared_ptr<engine::Object>;
    using LoaderDelgate = qel::Callback<void(bool isSuccess, const ResultPtr& resultObj)>;
    using LoaderPtr = std::shared_ptr<AbstractLoader>;

    static const LoaderClass& StaticClass() {
        static const LoaderClass c{"AbstractLoader", nullptr};
        return c;
    }
    virtual const LoaderClass& Class() const { return StaticClass(); }
    // Bundle loaders (and subclasses) go on the bundle unused list.
    virtual bool IsBundleLoader() const { return false; }

    AbstractLoader();
    virtual ~AbstractLoader();
    AbstractLoader(const AbstractLoader&) = delete;
    AbstractLoader& operator=(const AbstractLoader&) = delete;

    // ---- registry ----
    // Get or create the loader of class T for the key; each call counts one
    // holder. Null (after an error line) for an empty URL.
    template <class T>
    static std::shared_ptr<T> AutoNew(std::string_view url, const engine::TypeInfo& type,
                                      ::LoaderMode loaderMode) {
        LoaderPtr l = AutoNewOf(T::StaticClass(), url, type, loaderMode, &Make<T>);
        return l && l->Class().IsA(T::StaticClass()) ? std::static_pointer_cast<T>(l) : nullptr;
    }
    template <class T>
    static std::shared_ptr<T> GetCacheLoader(std::string_view url, const engine::TypeInfo& type) {
        return GetTmpLoader<T>(url, ::Pool::Cache, type);
    }
    template <class T>
    static std::shared_ptr<T> GetTmpLoader(std::string_view url, ::Pool pool, const engine::TypeInfo& type) {
        AbstractLoader* l = Find(pool, T::StaticClass(), type, url);
        return l && l->Class().IsA(T::StaticClass()) ? std::static_pointer_cast<T>(l->shared_from_this())
                                                     : nullptr;
    }
    // Disposes the unused cached loader of class T (texture result) whose
    // result is resultObject; true when it did.
    template <class T>
    static bool TyeDisposeLoader(std::string_view url, const engine::Object* resultObject) {
        return TyeDisposeLoaderOf(T::StaticClass(), url, resultObject);
    }
    static void ReleaseByDependency(const ::Dependency& dependency);
    static void ForceDisposeByDependency(const ::Dependency& dependency);

    // ---- disposal ----
    static void InitDisposeThreshold();
    static float GCIntervalTime();
    static void CheckGCCollect();
    static void ForceGCCollect();
    static void DoGarbageCollect();
    static void DisposeUnusedLoaders();
    static void ReleaseAll();
    static void ReleasePool(::Pool pool);
    static bool IsLowMemory() { return _isLowMemory; }
    static void SetIsLowMemory(bool on);

    static inline int32_t LoaderDisposeThreshold = 100;
    static inline int32_t ABLoaderDisposeThreshold = 15;

    // ---- hooks ----
    // The component that runs the asynchronous loads (the resource module).
    // Unset, the resource module is looked up in the scene.
    static void SetTaskHost(engine::Ref<engine::MonoBehaviour> host) { taskHost_ = host; }
    static engine::MonoBehaviour* TaskHost();
    // The engine's unload of unused assets (tests count the calls).
    static inline std::function<void()> UnloadUnusedAssetsHook;
    // Device memory in megabytes (tests set it); unset, the engine's figure.
    static inline std::function<int()> SystemMemoryHook;

    // ---- introspection (tests, benchmarks, the shutdown report) ----
    static size_t UnusedCount() { return _lruList.size(); }
    static size_t UnusedABCount() { return _abLruList.size(); }
    // The unused loaders, oldest release first.
    static std::vector<LoaderPtr> UnusedLoaders(bool bundles);
    static size_t RegisteredCount(::Pool pool);
    static size_t LiveLoaders() { return _liveLoaders; }
    static float LastGCTime() { return _lastGCTime; }
    // Lines naming the loaders still held (and not process-long) or kept
    // alive outside the registry; the registry is emptied first.
    static std::vector<std::string> ShutdownReport();

    // ---- instance ----
    void Start();
    void AddCallback(const LoaderDelgate& callback) {
        if (callback) _finishCallbacks.push_back(callback);
    }
    void Retain() { ++RefCount; }
    void Revive();
    virtual void Release(bool gcNow);
    virtual void ForceRelease(bool gcNow);
    virtual void Release() { Release(false); }
    void IncRefcountByCache(int32_t delta) { RefCount += delta; }
    void RetainAndReviveByOther();
    void ForceDispose();
    ::Dependency ToDependency();

    virtual float Progress() const { return _progress; }
    virtual void SetProgress(float p) { _progress = p; }
    virtual const std::string& Desc() const { return _desc; }
    virtual void SetDesc(const std::string& desc);
    virtual void Init(const std::string& url, const engine::TypeInfo& type, ::LoaderMode loaderMode);
    virtual void Load() {}
    virtual void LoadAsync() {}
    virtual void OnReadyDisposed() {}
    virtual void DoDispose() {}

    int32_t CacheType() const { return _cacheType; }
    void SetCacheType(int32_t t) { _cacheType = t; }

    bool IsSuccess() const { return IsCompleted && !IsError; }
    bool IsTrulySuccess() const { return IsCompleted && !IsError && !IsAbandon; }
    float FinishUsedTime() const { return IsCompleted ? FinishTiming - InitTiming : -1.0f; }
    bool IsUnused() const { return _unusedKind != 0; }
    bool IsProcessLong() const { return _processLong; }

    std::vector<LoaderDelgate> _finishCallbacks;
    uint32_t UID = 0;
    std::string Url;
    const engine::TypeInfo* Type = nullptr;
    ::LoaderMode LoaderMode = ::LoaderMode::Sync;
    int32_t RefCount = 0;
    ::Pool Pool = ::Pool::Sync;
    ::Dependency Dependency;
    std::vector<::Dependency> Dependencies;
    bool IsLoading = false;
    bool IsCompleted = false;
    bool IsError = false;
    bool IsAbandon = false;
    bool IsDisposed = false;
    ResultPtr ResultObject;
    float InitTiming = 0;
    float FinishTiming = -1;
    qel::MulticastCallback<void(const std::string&)> SetDescEvent;
    qel::MulticastCallback<void()> DisposeEvent;

  protected:
    // Called exactly once by a subclass when its load ends.
    void OnFinish(ResultPtr resultObj);
    void DoCallback(bool isSuccess, const ResultPtr& resultObj);
    // Runs an asynchronous load on the task host; false (after an error
    // line) when there is none. The task ends when the loader is dropped.
    bool StartLoadTask(engine::Task task);
    // Set by ReleaseAll on a loader whose load was still running.
    bool IsDropped() const { return _dropped; }
    // Called when the loader is dropped while loading: give back whatever
    // the engine is still producing for it.
    virtual void OnDropped() {}
    // A loader of the whole process (the manifest): never reported as held.
    void SetProcessLong() { _processLong = true; }

  private:
    // Lookups by string view: no allocation per hit.
    struct StringHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    using UrlMap = std::unordered_map<std::string, LoaderPtr, StringHash, std::equal_to<>>;
    using TypeMap = std::unordered_map<const engine::TypeInfo*, UrlMap>;
    using ClassMap = std::unordered_map<const LoaderClass*, TypeMap>;
    // The unused lists; a loader keeps its own node, which stands for the
    // loader-to-node maps of the unused loaders.
    using LruList = std::list<LoaderPtr>;

    template <class T>
    static LoaderPtr Make() {
        return std::make_shared<T>();
    }
    static LoaderPtr AutoNewOf(const LoaderClass& cls, std::string_view url, const engine::TypeInfo& type,
                               ::LoaderMode mode, LoaderPtr (*make)());
    static bool TyeDisposeLoaderOf(const LoaderClass& cls, std::string_view url,
                                   const engine::Object* result);
    static UrlMap& GetTypeDict(::Pool pool, const LoaderClass& cls, const engine::TypeInfo& type);
    static AbstractLoader* Find(::Pool pool, const LoaderClass& cls, const engine::TypeInfo& type,
                                std::string_view url);
    // Removes the entry for this loader's key from `pool` while it names this loader.
    void Unregister(::Pool pool);
    static engine::Task Guarded(LoaderPtr self, engine::Task load);
    void OnRelease(bool gcNow);
    void Dispose();
    void LeaveUnusedList();
    // Its task was stopped before the load finished: the loader leaves the
    // registry unfinished, and its callbacks are never called.
    void OnStoppedWhileLoading();
    static void DisposeOldest(LruList& list, size_t keep);
    static int SystemMemoryMB();
    static void UnloadUnusedAssets();

    static inline std::array<ClassMap, 3> _loadersPool;
    static inline LruList _lruList;    // non-bundle unused loaders, oldest first
    static inline LruList _abLruList;  // unused bundle loaders, oldest first
    static inline float _lastGCTime = -1;
    static inline uint32_t _currUID = 0;
    static inline bool _isLowMemory = false;
    static inline size_t _liveLoaders = 0;
    static inline engine::Ref<engine::MonoBehaviour> taskHost_;

    std::string _desc;
    int32_t _cacheType = -1;
    float _progress = 0;
    // Where this loader sits on an unused list: 0 none, 1 _lruList, 2 _abLruList.
    uint8_t _unusedKind = 0;
    bool _dropped = false;
    bool _processLong = false;
    bool _releasedBeforeFinish = false;
    bool _gcNowAtFinish = false;
    LruList::iterator _lruNode;
    engine::TaskId _taskId = 0;
    engine::Ref<engine::MonoBehaviour> _taskHost;
};
