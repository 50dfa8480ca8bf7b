/*
 * Keeps loaders in registries by pool, class, asset type and URL, counts their holds and decides
 * when they are disposed. AutoNewOf finds or creates a loader and takes a hold, Start runs the
 * load, and OnFinish moves a successful loader into the cache pool or merges it into the one
 * already there. When the last hold is released, the loader normally waits on one of two unused
 * lists, from which a new request can revive it. Garbage collection disposes the oldest beyond the
 * thresholds, and disposing gives back the holds on dependencies. The registries, lists and
 * thresholds are static and shared by all loaders.
 */
#include "res/loader/AbstractLoader.h"

#include <algorithm>
#include <exception>

#include "core/EngineConfig.h"
#include "engine/assets/asset.h"
#include "engine/console.h"
#include "engine/device.h"
#include "engine/player.h"
#include "engine/resources.h"
#include "engine/scene.h"
#include "res/module/ResModule.h"
#include "support/QELLog.h"
#include "support/QELUtils.h"
#include "support/ScriptHost.h"

namespace {

float RealTime() {
    return engine::Time::realtimeSinceStartup();
}

// Thresholds are turned into size_t later; a negative one would become a huge limit and nothing
// would be disposed.
int NonNegative(int v) {
    return v < 0 ? 0 : v;
}

}  // namespace

AbstractLoader::AbstractLoader() {
    // Counts loader objects, registered or not, so that ShutdownReport can tell which ones outlive
    // the registry.
    ++_liveLoaders;
}

AbstractLoader::~AbstractLoader() {
    --_liveLoaders;
}

// ---- registry -------------------------------------------------------------

AbstractLoader::UrlMap& AbstractLoader::GetTypeDict(::Pool pool, const LoaderClass& cls,
                                                    const engine::TypeInfo& type) {
    // Creates the missing levels of the map, so it serves for inserting. Find looks up without
    // leaving empty maps behind.
    return _loadersPool[static_cast<size_t>(pool)][&cls][&type];
}

AbstractLoader* AbstractLoader::Find(::Pool pool, const LoaderClass& cls, const engine::TypeInfo& type,
                                     std::string_view url) {
    const ClassMap& classes = _loadersPool[static_cast<size_t>(pool)];
    auto c = classes.find(&cls);
    if (c == classes.end()) return nullptr;
    auto t = c->second.find(&type);
    if (t == c->second.end()) return nullptr;
    auto u = t->second.find(url);
    return u == t->second.end() ? nullptr : u->second.get();
}

void AbstractLoader::Unregister(::Pool pool) {
    // A loader that was never initialised has no type and so cannot be registered.
    if (!Type) return;
    ClassMap& classes = _loadersPool[static_cast<size_t>(pool)];
    auto c = classes.find(&Class());
    if (c == classes.end()) return;
    auto t = c->second.find(Type);
    if (t == c->second.end()) return;
    auto u = t->second.find(std::string_view(Url));
    // Another loader may hold the same URL in this pool, so the entry goes only if it is this very
    // object. Erasing may drop the last reference, so the caller needs its own.
    if (u != t->second.end() && u->second.get() == this) t->second.erase(u);
}

// Finished loaders in the cache come first, then loaders of the same mode. A synchronous request
// does not pick up an asynchronous load still under way: it gets its own loader, and OnFinish
// merges the two. The load is not started here. An empty URL gives null, so callers must check.
AbstractLoader::LoaderPtr AbstractLoader::AutoNewOf(const LoaderClass& cls, std::string_view url,
                                                    const engine::TypeInfo& type, ::LoaderMode mode,
                                                    LoaderPtr (*make)()) {
    // The static makes the shutdown report register once, on the first request.
    static const bool reported = (engine::Player::AddShutdownReport(&AbstractLoader::ShutdownReport), true);
    (void)reported;
    if (url.empty()) {
        QELLog::Error("AutoNew", "url is null. {0}", std::string(type.name));
        return nullptr;
    }
    ::Pool modePool = mode == ::LoaderMode::Async ? ::Pool::Async : ::Pool::Sync;
    AbstractLoader* found = Find(::Pool::Cache, cls, type, url);
    if (!found) found = Find(modePool, cls, type, url);
    LoaderPtr loader;
    if (found) {
        loader = found->shared_from_this();
    } else {
        loader = make();
        loader->UID = ++_currUID;
        loader->Init(std::string(url), type, mode);
        GetTypeDict(modePool, cls, type).emplace(loader->Url, loader);
    }
    loader->Retain();
    // A loader found on an unused list must leave it, or the next collection could dispose it
    // while it is held.
    loader->Revive();
    return loader;
}

bool AbstractLoader::TyeDisposeLoaderOf(const LoaderClass& cls, std::string_view url,
                                        const engine::Object* result) {
    if (!result) return false;
    // Looks among cached textures only. The loader goes just when nobody holds it, its result is
    // the very object passed in and it is waiting on an unused list.
    AbstractLoader* l = Find(::Pool::Cache, cls, engine::Texture2D::StaticType(), url);
    if (!l || l->RefCount > 0 || l->ResultObject.get() != result) return false;
    if (!l->IsUnused()) return false;
    LoaderPtr keep = l->shared_from_this();
    l->LeaveUnusedList();
    l->Dispose();
    return true;
}

void AbstractLoader::ReleaseByDependency(const ::Dependency& dependency) {
    if (!dependency.IsSuccess) return;
    if (dependency.Hold) {
        // Exactly the hold this record stands for, once.
        if (dependency.Hold->released) return;
        // Copies of a record share this flag, so the first release counts and the rest do nothing.
        // It is set before Release, which may run further releases.
        dependency.Hold->released = true;
        if (LoaderPtr l = dependency.Hold->loader.lock()) l->Release();
        return;
    }
    // A record without a hold object is resolved by class, type and URL, and so releases whichever
    // loader is cached under them now.
    if (!dependency.Type || !dependency.Type2) return;
    if (AbstractLoader* l = Find(::Pool::Cache, *dependency.Type, *dependency.Type2, dependency.Url))
        l->shared_from_this()->Release();
}

// Disposes the dependency whatever its count, and without marking the hold as released.
void AbstractLoader::ForceDisposeByDependency(const ::Dependency& dependency) {
    if (!dependency.IsSuccess) return;
    LoaderPtr l;
    if (dependency.Hold)
        l = dependency.Hold->loader.lock();
    else if (dependency.Type && dependency.Type2)
        if (AbstractLoader* f = Find(::Pool::Cache, *dependency.Type, *dependency.Type2, dependency.Url))
            l = f->shared_from_this();
    if (l) l->ForceDispose();
}

// ---- lifecycle ------------------------------------------------------------

void AbstractLoader::Init(const std::string& url, const engine::TypeInfo& type, ::LoaderMode loaderMode) {
    Url = url;
    Type = &type;
    LoaderMode = loaderMode;
    // The count starts at zero; AutoNewOf adds the requester's hold after this.
    RefCount = 0;
    IsLoading = false;
    Pool = loaderMode == ::LoaderMode::Async ? ::Pool::Async : ::Pool::Sync;
    SetProgress(0);
    ResultObject.reset();
    IsCompleted = false;
    IsError = false;
    IsDisposed = false;
    InitTiming = RealTime();
    FinishTiming = -1;
}

void AbstractLoader::SetDesc(const std::string& desc) {
    _desc = desc;
    SetDescEvent(desc);
}

void AbstractLoader::Start() {
    // Keeps the loader alive while callbacks run, as one of them may drop the last reference.
    LoaderPtr self = shared_from_this();
    if (IsCompleted) {
        // Starting a finished loader just delivers the stored result to callbacks added since. If
        // the load is still running, they wait for OnFinish.
        DoCallback(!IsError, ResultObject);
        return;
    }
    if (IsLoading) return;
    IsLoading = true;
    if (LoaderMode == ::LoaderMode::Async)
        LoadAsync();
    else
        Load();
}

void AbstractLoader::DoCallback(bool isSuccess, const ResultPtr& resultObj) {
    if (_finishCallbacks.empty()) return;
    std::vector<LoaderDelgate> copies;
    // The list is emptied before the calls, so each callback runs once and one added during a
    // callback is kept for the next round.
    copies.swap(_finishCallbacks);
    for (auto& cb : copies) cb(isSuccess, resultObj);
}

void AbstractLoader::OnFinish(ResultPtr resultObj) {
    LoaderPtr self = shared_from_this();
    if (!resultObj) {
        // A load without a result is not yet a failure: if the same asset is already cached, that
        // result is used and the holds move over to its loader.
        AbstractLoader* cached = Find(::Pool::Cache, Class(), *Type, Url);
        if (cached && cached != this) {
            cached->RefCount += RefCount;
            // Only a hold moving over takes it off the unused list.
            if (RefCount > 0) cached->Revive();
            resultObj = cached->ResultObject;
            IsAbandon = true;
        }
    }
    SetProgress(1);
    ResultObject = std::move(resultObj);
    IsLoading = false;
    IsError = !ResultObject;
    // Must be set before the disposal below, because Dispose ignores a loader that has not
    // completed.
    IsCompleted = true;
    FinishTiming = RealTime();
    if (IsError || IsAbandon) {
        Dispose();
    } else {
        Unregister(Pool);
        AbstractLoader* cached = Find(::Pool::Cache, Class(), *Type, Url);
        if (cached && cached != this) {
            // Two loads of one asset ended in the same place, for instance a synchronous and an
            // asynchronous one. With 1 hold on the cached loader and 2 here, the cached one now
            // counts 3, and this one is abandoned.
            cached->RefCount += RefCount;
            if (RefCount > 0) cached->Revive();
            IsAbandon = true;
            Dispose();
        } else {
            Pool = ::Pool::Cache;
            GetTypeDict(::Pool::Cache, Class(), *Type)[Url] = self;
        }
    }
    // Callbacks run after the registry is up to date, so one that asks for the same URL again
    // finds the cached loader.
    DoCallback(IsCompleted && !IsError, ResultObject);
    // Every holder gave its hold back while the load ran: the loader takes
    // the road of a normal last release now.
    if (_releasedBeforeFinish && RefCount <= 0 && !IsDisposed && Pool == ::Pool::Cache && !IsUnused())
        OnRelease(_gcNowAtFinish);
}

// ---- counting -------------------------------------------------------------

void AbstractLoader::Revive() {
    if (!_unusedKind) return;
    try {
        LeaveUnusedList();
    } catch (const std::exception& e) {
        std::string stack =
            qel::ScriptHost::CrashStackTrace ? qel::ScriptHost::CrashStackTrace() : std::string();
        QELLog::Error("AbstractLoader", "url:{0}\n exception:{1}\nluaStack:{2}", Url, std::string(e.what()),
                      stack);
        // The error is logged with the script stack, then passed on: the loader may still be on
        // the list, so the request must not continue as if it were revived.
        throw;
    }
}

// The kind says which list the stored node belongs to: 1 for ordinary loaders, 2 for bundle
// loaders, 0 for none. Erasing drops the list's reference and the kind is written afterwards, so
// the loader must be owned elsewhere too.
void AbstractLoader::LeaveUnusedList() {
    if (_unusedKind == 1)
        _lruList.erase(_lruNode);
    else if (_unusedKind == 2)
        _abLruList.erase(_lruNode);
    _unusedKind = 0;
}

void AbstractLoader::RetainAndReviveByOther() {
    // A disposed loader takes no new holds, so its count does not change.
    if (IsDisposed) return;
    Revive();
    ++RefCount;
}

void AbstractLoader::Release(bool gcNow) {
    if (RefCount <= 0) return;
    if (!IsCompleted || IsDisposed) {
        --RefCount;
        if (!IsCompleted && RefCount <= 0) {
            // The load cannot be cut short here. OnFinish looks at this note and performs the last
            // release then, with the same choice of immediate disposal.
            _releasedBeforeFinish = true;
            _gcNowAtFinish = gcNow;
        }
        return;
    }
    if (IsError) return;
    --RefCount;
    OnRelease(gcNow);
}

void AbstractLoader::ForceRelease(bool gcNow) {
    if (RefCount <= 0) return;
    // Folds all holds into one, so that the single release below is the last: a count of 5 becomes
    // 1, then 0.
    RefCount = 1;
    Release(gcNow);
}

// Decides what happens to a loader nobody holds: immediate disposal if asked for, no waiting list
// for bundles the configuration keeps, and otherwise the end of the matching unused list. While it
// waits there it stays registered, so a new request can still get it.
void AbstractLoader::OnRelease(bool gcNow) {
    if (RefCount > 0) return;
    LoaderPtr self = shared_from_this();
    if (gcNow) {
        OnReadyDisposed();
        Dispose();
        return;
    }
    if (IsBundleLoader()) {
        const auto& cacheAbs = qel::EngineConfig::Instance()->CacheAbs;
        // Such a bundle stays registered with a count of zero, and since it joins no list, garbage
        // collection never picks it.
        if (cacheAbs && cacheAbs->contains(Url)) return;  // cached for good
        if (!_unusedKind) {
            _lruNode = _abLruList.insert(_abLruList.end(), self);
            _unusedKind = 2;
        }
        OnReadyDisposed();
        return;
    }
    if (_unusedKind == 1) {
        // Already waiting: inserting it again would overwrite the stored node and leave the first
        // one in the list for good.
        QELLog::Error("AbstractLoader", "OnRelease================{0}", Url);
        OnReadyDisposed();
        return;
    }
    _lruNode = _lruList.insert(_lruList.end(), self);
    _unusedKind = 1;
    OnReadyDisposed();
}

// The orderly end of a finished loader: it leaves the list and the registry, gives back its holds
// on dependencies, then frees its own result. Further calls do nothing.
void AbstractLoader::Dispose() {
    if (!IsCompleted || IsDisposed) return;
    LoaderPtr self = shared_from_this();
    DisposeEvent();
    LeaveUnusedList();
    Unregister(IsTrulySuccess() ? ::Pool::Cache : Pool);
    ::Dependency dep = std::move(Dependency);
    // The records are moved out before they are released, so code run by a release finds none left
    // here to release a second time.
    std::vector<::Dependency> deps = std::move(Dependencies);
    Dependency = {};
    Dependencies.clear();
    ReleaseByDependency(dep);
    for (auto& d : deps) ReleaseByDependency(d);
    DoDispose();
    IsDisposed = true;
}

void AbstractLoader::ForceDispose() {
    if (!IsCompleted || IsDisposed) return;
    LoaderPtr self = shared_from_this();
    DisposeEvent();
    // Unlike Dispose, this drops the records without releasing the dependencies, whose counts stay
    // as they are. ReleaseAll relies on this loader-by-loader teardown and disposes the
    // dependencies itself.
    Dependency = {};
    Dependencies.clear();
    // A disposed loader must not stay where AutoNew hands loaders out.
    LeaveUnusedList();
    Unregister(::Pool::Cache);
    // The loader may sit in its own pool or in the cache, so both are tried; Unregister ignores a
    // pool that does not have it.
    Unregister(Pool);
    DoDispose();
    IsDisposed = true;
}

::Dependency AbstractLoader::ToDependency() {
    // Called too early, the record is marked unsuccessful, and releasing it later does nothing.
    if (!IsCompleted) QELLog::Error(Class().name, "you can use it when complete.");
    ::Dependency d(&Class(), Url, Type, IsCompleted && !IsError);
    // Adds nothing to the count: the record stands for a hold already taken. It is shared by
    // copies of the record, and its weak pointer does not keep the loader alive.
    d.Hold = std::make_shared<DependencyHold>();
    AbstractLoader* holder = this;
    // An abandoned loader passed its holds on to the cached one.
    if (IsAbandon && Type)
        if (AbstractLoader* cached = Find(::Pool::Cache, Class(), *Type, Url)) holder = cached;
    d.Hold->loader = holder->weak_from_this();
    return d;
}

// ---- asynchronous loads ---------------------------------------------------

engine::MonoBehaviour* AbstractLoader::TaskHost() {
    if (engine::MonoBehaviour* h = taskHost_.get()) return h;
    return engine::GameObject::FindObjectOfType<ResModule>();
}

bool AbstractLoader::StartLoadTask(engine::Task task) {
    engine::MonoBehaviour* host = TaskHost();
    if (!host) {
        QELLog::Error(Class().name, "no resource module to run the load of [{0}]", Url);
        // No task was started, so OnFinish will not come from one; the caller has to deal with the
        // false.
        return false;
    }
    _taskHost = host;
    engine::TaskId id = host->StartTask(Guarded(shared_from_this(), std::move(task)));
    // The load may finish inside StartTask. Its id is then not kept, as there is nothing left to
    // stop.
    if (!IsCompleted) _taskId = id;
    return true;
}

engine::Task AbstractLoader::Guarded(LoaderPtr self, engine::Task load) {
    // A load whose task is stopped before it finished (a restart, the host
    // gone) gives back what the engine is still producing for it and leaves
    // the registry, so that no later request meets a loader that never
    // finishes.
    struct StopGuard {
        AbstractLoader* l;
        // Runs when the task's frame goes away, whether the load finished or not. The raw pointer
        // is valid because the `self` parameter outlives the local guard.
        ~StopGuard() {
            if (l->IsCompleted) return;
            l->OnDropped();
            // ReleaseAll sets the flag before stopping a task and clears the registry itself, so
            // unregistering is skipped in that case.
            if (!l->_dropped) l->OnStoppedWhileLoading();
        }
    } guard{self.get()};
    co_await std::move(load);
}

void AbstractLoader::OnStoppedWhileLoading() {
    _dropped = true;
    _taskId = 0;
    Unregister(Pool);
}

// ---- disposal -------------------------------------------------------------

int AbstractLoader::SystemMemoryMB() {
    if (SystemMemoryHook) return SystemMemoryHook();
    return engine::SystemInfo::Get().systemMemorySize;
}

void AbstractLoader::UnloadUnusedAssets() {
    if (UnloadUnusedAssetsHook)
        UnloadUnusedAssetsHook();
    else
        engine::Resources::UnloadUnusedAssets();
}

void AbstractLoader::InitDisposeThreshold() {
    // Serial numbers keep counting: a hold that survived a restart must
    // never share its loader's id with a new loader.
    int memory = SystemMemoryMB();
    const auto& rows = qel::EngineConfig::Instance()->LoaderDisposeThreshold;
    // Without configured rows the current thresholds stay as they are; the defaults of 100 and 10
    // apply when rows exist but none fits.
    if (!rows) return;
    LoaderDisposeThreshold = 100;
    ABLoaderDisposeThreshold = 10;
    for (size_t i = 0; i < rows->size(); ++i) {
        const auto& r = (*rows)[i];
        if (r.size() < 3 || r[0] < 0 || r[1] < 0 || r[2] < 0) {
            QELLog::Error("AbstractLoader",
                          "loader_dispose_threshold row {0} skipped: expected [memory MB, loaders, bundle "
                          "loaders], non-negative",
                          static_cast<int>(i));
            continue;
        }
        // The first row that fits wins, not the closest one.
        if (r[0] <= memory) {
            // With 3000 MB and rows [1000, 50, 5] then [2000, 80, 8], the result is 50 and 5. Rows
            // must therefore run from most memory to least for the closest to win.
            LoaderDisposeThreshold = r[1];
            ABLoaderDisposeThreshold = r[2];
            break;
        }
    }
    QELLog::Info("AbstractLoader", "InitDisposeThreshold memory={0}MB loaders={1} bundles={2}", memory,
                 LoaderDisposeThreshold, ABLoaderDisposeThreshold);
}

float AbstractLoader::GCIntervalTime() {
    // Without the resource cache, collection may run every 10 seconds; with it, every 5 minutes on
    // 32-bit and 10 minutes on 64-bit.
    if (!qel::EngineConfig::Instance()->UseResCache) return 10.0f;
    return qel::QELUtils::Is32Bit() ? 300.0f : 600.0f;
}

void AbstractLoader::CheckGCCollect() {
    float now = engine::Time::time();
    // The value -1 means no collection has run, so the first call always starts one. With an
    // interval of 600, a run at second 100 is followed by one at 700 at the earliest.
    if (_lastGCTime == -1 || now - _lastGCTime >= GCIntervalTime()) {
        engine::Console::Log("CheckGCCollect: start GC");
        DoGarbageCollect();
        _lastGCTime = now;
    }
}

// Skips the interval, not the thresholds: DoGarbageCollect may still find nothing to do. The timer
// restarts either way.
void AbstractLoader::ForceGCCollect() {
    DoGarbageCollect();
    _lastGCTime = engine::Time::time();
}

void AbstractLoader::DisposeOldest(LruList& list, size_t keep) {
    while (list.size() > keep) {
        // Releases append at the back, so the front has waited longest: with 103 loaders and a
        // limit of 100, the first three go. The local copy keeps the loader alive once it is off
        // the list.
        LoaderPtr l = list.front();
        list.pop_front();
        // Cleared before Dispose, which would otherwise try to erase the node that has just been
        // popped.
        l->_unusedKind = 0;
        l->Dispose();
    }
}

void AbstractLoader::DoGarbageCollect() {
    size_t keep = static_cast<size_t>(NonNegative(LoaderDisposeThreshold));
    size_t keepAB = static_cast<size_t>(NonNegative(ABLoaderDisposeThreshold));
    // Low memory skips this shortcut, so the unload step below is reached even when both lists are
    // short.
    if (!_isLowMemory && _lruList.size() <= keep && _abLruList.size() <= keepAB) return;
    engine::Console::Log("=========================DoGarbageCollect Start=========================");
    DisposeOldest(_lruList, keep);
    // Bundles come second because disposing asset loaders releases their dependencies, which can
    // put more bundle loaders on this list.
    DisposeOldest(_abLruList, keepAB);
    engine::Console::Log("=========================DoGarbageCollect Finish=========================");
    int memory = SystemMemoryMB();
    // The engine-wide unload is kept for runs without the resource cache, and then for low memory
    // or devices reporting 1 to 899 MB. A reported size of 0 does not count as small.
    if (!qel::EngineConfig::Instance()->UseResCache && (_isLowMemory || (memory >= 1 && memory <= 899))) {
        engine::Console::Log("=========================UnloadUnusedAssets Start=========================");
        UnloadUnusedAssets();
        engine::Console::Log("=========================UnloadUnusedAssets Finish=========================");
    }
}

void AbstractLoader::DisposeUnusedLoaders() {
    ForceGCCollect();
    engine::Console::Log("=========================UnloadUnusedAssets Start=========================");
    UnloadUnusedAssets();
    engine::Console::Log("=========================UnloadUnusedAssets Finish=========================");
}

void AbstractLoader::SetIsLowMemory(bool on) {
    _isLowMemory = on;
    if (on) {
        // Zero limits make the next collection empty both lists. Switching the flag off does not
        // bring the old limits back; InitDisposeThreshold sets them from the configuration.
        LoaderDisposeThreshold = 0;
        ABLoaderDisposeThreshold = 0;
    }
}

std::vector<AbstractLoader::LoaderPtr> AbstractLoader::UnusedLoaders(bool bundles) {
    const LruList& list = bundles ? _abLruList : _lruList;
    // A copy, oldest first. It shares ownership, so the loaders stay alive as long as the caller
    // keeps it.
    return {list.begin(), list.end()};
}

size_t AbstractLoader::RegisteredCount(::Pool pool) {
    size_t n = 0;
    for (auto& [cls, types] : _loadersPool[static_cast<size_t>(pool)])
        for (auto& [type, urls] : types) n += urls.size();
    return n;
}

void AbstractLoader::ReleasePool(::Pool pool) {
    std::vector<LoaderPtr> all;
    for (auto& [cls, types] : _loadersPool[static_cast<size_t>(pool)])
        for (auto& [type, urls] : types)
            for (auto& [url, l] : urls) all.push_back(l);
    // Disposing erases entries from the maps, so the loaders are gathered first and the maps are
    // not walked meanwhile. Loaders that have not completed are left as they are.
    for (auto& l : all) l->ForceDispose();
}

void AbstractLoader::ReleaseAll() {
    // Loads still running end here: their tasks stop, and whatever the
    // engine is still reading for them is given back, so that nothing from
    // before a restart turns up loaded and unowned after it.
    for (::Pool pool : {::Pool::Async, ::Pool::Sync}) {
        // Collected before anything is stopped, because the end of a task can change the registry.
        std::vector<LoaderPtr> running;
        for (auto& [cls, types] : _loadersPool[static_cast<size_t>(pool)])
            for (auto& [type, urls] : types)
                for (auto& [url, l] : urls)
                    if (!l->IsCompleted) running.push_back(l);
        for (auto& l : running) {
            // Set before the task is stopped, so that the task's guard leaves the registry to this
            // method.
            l->_dropped = true;
            if (engine::MonoBehaviour* host = l->_taskHost.get(); host && l->_taskId)
                host->StopTask(l->_taskId);
            l->_taskId = 0;
            l->OnDropped();
        }
    }
    ReleasePool(::Pool::Async);
    ReleasePool(::Pool::Sync);
    ReleasePool(::Pool::Cache);
    // Removes what ForceDispose passed over, namely loaders whose load never completed.
    for (auto& classes : _loadersPool) classes.clear();
    for (LruList* list : {&_lruList, &_abLruList}) {
        // A loader still owned elsewhere would keep a node of a cleared list; with kind 0 it never
        // tries to erase it.
        for (auto& l : *list) l->_unusedKind = 0;
        list->clear();
    }
    UnloadUnusedAssets();
}

std::vector<std::string> AbstractLoader::ShutdownReport() {
    std::vector<std::string> lines;
    // Holds that registered loaders keep on their dependencies are the
    // registry's own; only the others count.
    std::unordered_map<const AbstractLoader*, int32_t> internal;
    auto countHold = [&](const ::Dependency& d) {
        // Records that failed or were already given back hold nothing and are not counted.
        if (!d.IsSuccess || !d.Hold || d.Hold->released) return;
        if (LoaderPtr held = d.Hold->loader.lock()) ++internal[held.get()];
    };
    for (auto& classes : _loadersPool)
        for (auto& [cls, types] : classes)
            for (auto& [type, urls] : types)
                for (auto& [url, l] : urls) {
                    countHold(l->Dependency);
                    for (auto& d : l->Dependencies) countHold(d);
                }
    // Must run before ReleaseAll, which empties the registry. A loader with count 3, two of them
    // from other registered loaders, is listed as held 1 time. Loaders marked `_processLong` are
    // left out.
    for (auto& classes : _loadersPool)
        for (auto& [cls, types] : classes)
            for (auto& [type, urls] : types)
                for (auto& [url, l] : urls)
                    if (l->RefCount - internal[l.get()] > 0 && !l->_processLong)
                        lines.push_back(std::string("loader ") + cls->name + " [" + url + "] held " +
                                        std::to_string(l->RefCount - internal[l.get()]) + " time(s)");
    ReleaseAll();
    // Back to the starting value, so the first check after a restart collects at once.
    _lastGCTime = -1;
    // The registry and the lists are empty by now, so any loader still counted is owned by someone
    // else.
    if (_liveLoaders > 0)
        lines.push_back(std::to_string(_liveLoaders) + " loader(s) kept alive outside the registry");
    return lines;
}
