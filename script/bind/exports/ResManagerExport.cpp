// The scripts' resource API. Loaders reach scripts as ResLoaderHandle (one
// hold each, given back with Release); loaded objects as their own class.
#include <lua.hpp>

#include "res/api/ResLoaderHandle.h"
#include "res/api/ResManager.h"
#include "res/module/ResModule.h"
#include "script/bind/LuaCore.h"
#include "script/bind/Registry.h"

namespace qel::lua {

namespace {

// A loaded object, pushed as the most derived class the scripts know.
struct LoadedObject {
    // Shares ownership of the object while it travels to the script. It may be empty, which Push
    // turns into nil.
    std::shared_ptr<engine::Object> p;
};

}  // namespace

// The specialisation has to stand before the callback types below are used with LoadedObject. C++
// does not allow a template to be specialised after it has already been instantiated for that
// type.
template <>
struct Traits<LoadedObject> {
    static constexpr bool bound = false;
    static std::string Name() { return "Object"; }
    // Accepts whatever lies on the stack; the actual conversion is left to Get, which relies on
    // the Traits of a shared engine::Object pointer.
    static bool Is(lua_State*, int) { return true; }
    static LoadedObject Get(lua_State* L, int idx) {
        return {Traits<std::shared_ptr<engine::Object>>::Get(L, idx)};
    }
    // Starts at the object's own engine type and climbs through base until a type with a
    // registered script class turns up. A type without a class of its own is thus pushed as its
    // nearest registered ancestor, provided that class uses shared storage.
    static void Push(lua_State* L, const LoadedObject& o) {
        if (!o.p) {
            lua_pushnil(L);
            return;
        }
        for (const engine::TypeInfo* t = &o.p->GetType(); t; t = t->base) {
            const ClassInfo* c = Registry::Get().FindClassOfEngineType(t);
            if (!c) continue;
            // With shared storage the shared pointer goes along with the raw one, so the script's
            // value can keep the object alive.
            if (c->storage == Storage::Shared) {
                PushShared(L, c, o.p.get(), o.p);
                return;
            }
            // The nearest registered class decides. If its storage is not shared, the search stops
            // here and does not go on to a more general class that might be.
            break;
        }
        // Reached when no type in the chain has a class, or when the nearest one is not shared.
        // Only the raw pointer is passed on here, so this call hands over no ownership.
        PushObject(L, o.p.get());
    }
};

namespace {

using HandlePtr = std::shared_ptr<ResLoaderHandle>;
using ScriptLoadDelegate = qel::Callback<void(bool success, LoadedObject obj, HandlePtr loader)>;
using ScriptLoadAllDelegate =
    qel::Callback<void(bool success, std::optional<std::vector<LoadedObject>> objs, HandlePtr loader)>;

// A script may leave the callback out in two forms: an empty callback, or the NoOp that its Traits
// supply. Both must count as absent, because Wrap would otherwise give the loader's hold to a
// function that never releases it.
bool IsNil(const ScriptLoadDelegate& cb) {
    return !cb || cb == Traits<ScriptLoadDelegate>::NoOp();
}
bool IsNil(const ScriptLoadAllDelegate& cb) {
    return !cb || cb == Traits<ScriptLoadAllDelegate>::NoOp();
}

// Turns the optional type into a reference and throws when it is null. It runs while the arguments
// of the ResManager call are being evaluated, so a missing type stops the request before any load
// begins.
const engine::TypeInfo& TypeArg(const engine::TypeInfo* t) {
    if (!t) throw std::runtime_error("type expected (a class such as qel.Texture2D, or its name)");
    return *t;
}

// Each call makes a new handle around the loader, and a null loader gives a null handle. Call it
// once per hold received, since every handle stands for one hold.
HandlePtr Handle(const ResManager::LoaderPtr& l) {
    return l ? std::make_shared<ResLoaderHandle>(l) : nullptr;
}

// Without a callback nobody takes the hold: it goes back at once.
ResManager::LoadDelegate Wrap(ScriptLoadDelegate cb) {
    // The callback is captured by value, because an asynchronous load may finish long after the
    // script's call has returned.
    return [cb](bool ok, const ResManager::ObjectPtr& obj, const ResManager::LoaderPtr& l) {
        if (IsNil(cb)) {
            if (l) l->Release();
            return;
        }
        // The handle is passed whatever ok says. A failed load that still has a loader gives the
        // script a hold too, and the script must release it just as after a success.
        cb(ok, LoadedObject{obj}, Handle(l));
    };
}

// Follows the same rule for the hold as Wrap, but delivers a list of objects in place of a single
// one.
ResManager::LoadAllDelegate WrapAll(ScriptLoadAllDelegate cb) {
    return [cb](bool ok, const std::vector<ResManager::ObjectPtr>* objs, const ResManager::LoaderPtr& l) {
        if (IsNil(cb)) {
            if (l) l->Release();
            return;
        }
        // Keeps "no list" apart from "empty list". A null objs leaves the optional unset, while a
        // list of 0 objects gives a set optional with 0 entries. Order is kept, and a null entry
        // stays in its place.
        std::optional<std::vector<LoadedObject>> list;
        if (objs) {
            list.emplace();
            for (auto& o : *objs) list->push_back({o});
        }
        cb(ok, std::move(list), Handle(l));
    };
}

void LoadAssetAsync(const std::string& path, const engine::TypeInfo* type, ScriptLoadDelegate cb) {
    ResManager::LoadAssetAsync(path, TypeArg(type), Wrap(std::move(cb)));
}
void LoadAsset(const std::string& path, const engine::TypeInfo* type, ScriptLoadDelegate cb) {
    ResManager::LoadAsset(path, TypeArg(type), Wrap(std::move(cb)));
}
void LoadAllAssets(const std::string& path, const engine::TypeInfo* type, ScriptLoadAllDelegate cb) {
    ResManager::LoadAllAssets(path, TypeArg(type), WrapAll(std::move(cb)));
}
void LoadAllAssetsAsync(const std::string& path, const engine::TypeInfo* type, ScriptLoadAllDelegate cb) {
    ResManager::LoadAllAssetsAsync(path, TypeArg(type), WrapAll(std::move(cb)));
}
// A try-load keeps nothing: the handle is for looking only.
void TryLoadRes(const std::string& url, ScriptLoadDelegate cb) {
    // Only the success flag reaches the script; object and loader are passed as empty even when
    // the load worked. A script that wants the object has to ask for it with LoadAsset or
    // LoadAssetAsync.
    ResManager::TryLoadRes(url, [cb](bool ok, const ResManager::ObjectPtr&, const ResManager::LoaderPtr& l) {
        if (!IsNil(cb)) cb(ok, LoadedObject{}, nullptr);
        (void)l;
    });
}
void TryLoadAsset(const std::string& url, ScriptLoadDelegate cb) {
    // Turns the asset path into its bundle URL first and then takes the TryLoadRes path, so the
    // callback receives the same reduced arguments.
    TryLoadRes(ResModule::GetABUrl(url, false), std::move(cb));
}
void PreloadABsAsync(ScriptLoadDelegate cb) {
    ResManager::PreloadABsAsync([cb](bool ok, const ResManager::ObjectPtr&, const ResManager::LoaderPtr&) {
        if (!IsNil(cb)) cb(ok, LoadedObject{}, nullptr);
    });
}
void DownloadBytes(const std::string& url, ResManager::DownloadStringDelegate cb,
                   ResManager::DownloadProgressDelegate progress) {
    // Bytes reach Lua as a string.
    ResManager::DownloadBytes(
        url,
        [cb](DownloadStatus s, const ::DownloadBytes& b) {
            // Missing bytes and a body of 0 bytes both arrive as an empty string, so scripts must
            // judge the outcome by the status. The string is built from a range, so zero bytes
            // inside the data are kept.
            if (cb) cb(s, b ? std::string(b->begin(), b->end()) : std::string());
        },
        progress);
}
// The native getter fills two reference arguments, which Lua numbers cannot be. The pair comes
// back as two results in the native order, w first and c second.
std::tuple<int32_t, int32_t> ThreadPoolMin() {
    int32_t w = 0, c = 0;
    ResManager::GetThreadPoolMinNum(w, c);
    return {w, c};
}
std::tuple<int32_t, int32_t> ThreadPoolMax() {
    int32_t w = 0, c = 0;
    ResManager::GetThreadPoolMaxNum(w, c);
    return {w, c};
}

}  // namespace

// The load delegates are registered with the script-side types, which carry LoadedObject and
// HandlePtr, and not with the native ResManager ones.
void LuaExport_ResManager(Registry& r) {
    r.delegate<ScriptLoadDelegate>("ResManager.LoadDelegate");
    r.delegate<ScriptLoadAllDelegate>("ResManager.LoadAllDelegate");
    r.delegate<ResManager::DownloadDelegate>("ResManager.DownloadDelegate");
    r.delegate<ResManager::DownloadStringDelegate>("ResManager.DownloadStringDelegate");
    r.delegate<ResManager::DownloadProgressDelegate>("ResManager.DownloadProgressDelegate");
    r.delegate<ResManager::DownloadGroupProgressDelegate>("ResManager.DownloadGroupProgressDelegate");
    r.cls<ResLoaderHandle>("ResLoader")
        .shared()
        .method<&ResLoaderHandle::Release>("Release")
        .method<&ResLoaderHandle::IsValid>("IsValid")
        .method<&ResLoaderHandle::IsReleased>("IsReleased")
        .prop<&ResLoaderHandle::Url>("Url")
        .prop<&ResLoaderHandle::RefCount>("RefCount")
        .prop<&ResLoaderHandle::IsSuccess>("IsSuccess");
    // Entries without the ResManager:: qualifier bind the wrappers above. Binding the native
    // LoadAsset in their place would bypass the handling of holds and of absent callbacks.
    r.cls<ResManager>("ResManager")
        .method<&ResManager::IsLocalAsset>("IsLocalAsset")
        .method<&ResManager::IsLocalRes>("IsLocalRes")
        .method<&ResManager::IsLocalAssets>("IsLocalAssets")
        .method<&LoadAsset>("LoadAsset")
        .method<&LoadAssetAsync>("LoadAssetAsync")
        .method<&LoadAllAssets>("LoadAllAssets")
        .method<&LoadAllAssetsAsync>("LoadAllAssetsAsync")
        .method<&TryLoadAsset>("TryLoadAsset")
        .method<&TryLoadRes>("TryLoadRes")
        .method<&PreloadABsAsync>("PreloadABsAsync")
        .method<&ResManager::ReleasePreloadABs>("ReleasePreloadABs")
        .method<&ResManager::PreloadShaders>("PreloadShaders")
        .method<&ResManager::ForceGCCollect>("ForceGCCollect")
        .method<&ResManager::DisposeUnusedLoaders>("DisposeUnusedLoaders")
        .method<&ResManager::DownloadRes>("DownloadRes")
        .method<&ResManager::DownloadFile>("DownloadFile")
        .method<&DownloadBytes>("DownloadBytes")
        .method<&ResManager::DownloadString>("DownloadString")
        .method<&ResManager::AbortPreDownload>("AbortPreDownload")
        .method<&ResManager::SetUseThreadDownload>("SetUseThreadDownload")
        .method<&ThreadPoolMin>("GetThreadPoolMinNum")
        .method<&ThreadPoolMax>("GetThreadPoolMaxNum")
        .method<&ResManager::SetThreadPoolMinNum>("SetThreadPoolMinNum")
        .method<&ResManager::SetThreadPoolMaxNum>("SetThreadPoolMaxNum")
        .method<&ResManager::SetDownloadQueueEnabled>("SetDownloadQueueEnabled")
        .method<&ResManager::ClearDownloadQueue>("ClearDownloadQueue")
        .method<&ResManager::PauseDownloadQueue>("PauseDownloadQueue")
        .method<&ResManager::GetDownloadQueueMaxNum>("GetDownloadQueueMaxNum")
        .method<&ResManager::GetDownloadingNum>("GetDownloadingNum");
}

QEL_LUA_EXPORT(ResManager)

}  // namespace qel::lua
