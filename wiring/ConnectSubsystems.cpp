/*
 * Fills the start-up and script-host hooks with small functions that look up their manager when
 * they run, not when they are connected. It also holds the bridge behind ScriptHost::CallGlobal:
 * find the main Lua state, resolve a dotted path to a function, push the arguments, run it
 * protected, convert the results and restore the stack. Hooks set through SetIfEmpty keep an
 * earlier value, while the crash reporter, error sink and progress forwarder are handed over on
 * each call.
 */
#include "wiring/ConnectSubsystems.h"

#include <lua.hpp>

#include "core/ComponentSingleton.h"
#include "core/CrashReporter.h"
#include "core/NativeCrash.h"
#include "core/QELException.h"
#include "core/StartupHooks.h"
#include "download/AbstractDownloader.h"
#include "download/DownloadQueue.h"
#include "engine/assets/bundle.h"
#include "engine/scene.h"
#include "res/facade/ResourceLoader.h"
#include "res/index/BundleResIndex.h"
#include "res/loader/AbstractLoader.h"
#include "res/loader/AssetBundleLoader.h"
#include "res/module/ResModule.h"
#include "script/LuaManager.h"
#include "script/bind/LuaCore.h"
#include "script/bind/LuaState.h"
#include "support/ScriptHost.h"

namespace qel {

namespace {

template <class F, class G>
void SetIfEmpty(F& hook, G&& fn) {
    if (!hook) hook = std::forward<G>(fn);
}

// Null both when there is no manager and when the manager has no Lua state, so callers need one
// test for the two cases.
lua_State* MainState() {
    LuaManager* m = LuaManager::Current();
    if (!m || !m->getLuaState()) return nullptr;
    return m->getLuaState()->L();
}

// Pushes the value at a dotted global path; false (nothing pushed) when a
// step is missing or the value is not a function.
bool PushFunction(lua_State* L, const std::string& path) {
    size_t start = 0;
    bool first = true;
    while (true) {
        size_t dot = path.find('.', start);
        // For "a.b.f" the parts are the global a, its field b, then that table's field f.
        std::string part = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (first) {
            lua_getglobal(L, part.c_str());
            first = false;
        } else {
            // Indexing nil or a number would raise a Lua error, and this walk runs before the
            // protected call, so it stops here instead.
            if (!lua_istable(L, -1)) {
                lua_pop(L, 1);
                return false;
            }
            lua_getfield(L, -1, part.c_str());
            // Removes the parent table, so one value at most stays on the stack and a single pop
            // undoes the walk.
            lua_remove(L, -2);
        }
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    // A table that is callable through __call is refused too.
    if (!lua_isfunction(L, -1)) {
        lua_pop(L, 1);
        return false;
    }
    return true;
}

// Strings are pushed with their length, so embedded zero bytes survive. An empty variant becomes
// nil.
void PushValue(lua_State* L, const ScriptValue& v) {
    if (std::holds_alternative<bool>(v))
        lua_pushboolean(L, std::get<bool>(v));
    else if (std::holds_alternative<double>(v))
        lua_pushnumber(L, std::get<double>(v));
    else if (std::holds_alternative<std::string>(v))
        lua_pushlstring(L, std::get<std::string>(v).data(), std::get<std::string>(v).size());
    else
        lua_pushnil(L);
}

// Tables, functions and other types come back as monostate. Checking lua_type first also keeps
// lua_tolstring away from numbers, which it would turn into strings in place on the stack.
ScriptValue ToValue(lua_State* L, int idx) {
    switch (lua_type(L, idx)) {
        case LUA_TBOOLEAN:
            return static_cast<bool>(lua_toboolean(L, idx));
        case LUA_TNUMBER:
            return static_cast<double>(lua_tonumber(L, idx));
        case LUA_TSTRING: {
            size_t n = 0;
            const char* s = lua_tolstring(L, idx, &n);
            return std::string(s, n);
        }
        default:
            return std::monostate{};
    }
}

// The result tells whether a function was found and called, not whether it succeeded. When it is
// false, or the script raised an error, results is left untouched.
bool CallGlobal(const std::string& path, const std::vector<ScriptValue>& args,
                std::vector<ScriptValue>* results) {
    lua_State* L = MainState();
    if (!L) return false;
    // Everything above this index belongs to the call, and both exits after the call cut the stack
    // back to it.
    int top = lua_gettop(L);
    if (!PushFunction(L, path)) return false;
    for (auto& a : args) PushValue(L, a);
    if (!lua::ProtectedCall(L, static_cast<int>(args.size()), LUA_MULTRET)) {
        lua_settop(L, top);
        return true;  // it ran; its error went to the trace-back routine
    }
    if (results) {
        results->clear();
        // LUA_MULTRET keeps every return value: with top 3 and two results they sit at 4 and 5. A
        // function that returns nothing leaves the vector empty.
        for (int i = top + 1; i <= lua_gettop(L); ++i) results->push_back(ToValue(L, i));
    }
    lua_settop(L, top);
    return true;
}

}  // namespace

void ConnectSubsystems() {
    using H = StartupHooks;
    // The script host.
    SetIfEmpty(H::AddLuaManager, [](engine::GameObject& root) { root.AddComponent<LuaManager>(); });
    // The crash-dump library is the desktop's crash reporter.
    engine::CrashReportService::SetReporter([](std::string& why) { return NativeCrash::Available(why); });
    SetIfEmpty(H::AddCrashReporter, [](engine::GameObject& root) { root.AddComponent<CrashReporter>(); });
    SetIfEmpty(H::LuaManagerReset, [] {
        if (LuaManager* m = LuaManager::Instance()) m->Reset();
    });
    SetIfEmpty(H::LuaManagerRun, [] {
        if (LuaManager* m = LuaManager::Instance()) m->Run();
    });
    SetIfEmpty(ScriptHost::HasLuaManager, [] { return LuaManager::Current() != nullptr; });
    // Differs from HasLuaManager while a manager exists but has no Lua state yet.
    SetIfEmpty(ScriptHost::HasState, [] { return MainState() != nullptr; });
    SetIfEmpty(ScriptHost::CallGlobal, &CallGlobal);
    SetIfEmpty(ScriptHost::CrashStackTrace, []() -> std::string {
        lua_State* L = MainState();
        if (!L) return {};
        luaL_traceback(L, L, nullptr, 0);
        // Copies the text before the pop, after which Lua may collect the string.
        std::string t = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
        lua_pop(L, 1);
        return t;
    });
    SetIfEmpty(ScriptHost::LuaMemoryBytes, []() -> double {
        LuaManager* m = LuaManager::Current();
        // Scales the manager's figure to bytes, so 2.5 gives 2560. Without a manager the answer is
        // 0.
        return m ? m->GetLuaMemory() * 1024.0 : 0.0;
    });
    // Errors raised in script callbacks go to the scripts' trace-back routine.
    lua::SetErrorSink([](const std::string& msg, const std::string& trace) {
        QELException::QEL_LUA_EXCEPTION(LuaErrorInfo{msg, trace});
    });
    // The resource module hosts the frame tasks of the loaders and downloads.
    SetIfEmpty(H::AddResModule, [](engine::GameObject& root) {
        // Loaders and downloads get the same module as their host, and only when this hook runs. A
        // replacement set earlier in AddResModule would have to set both hosts itself.
        ResModule* m = root.AddComponent<ResModule>();
        AbstractLoader::SetTaskHost(m);
        AbstractDownloader::SetTaskHost(m);
    });
    SetIfEmpty(H::ResModuleReset, [] { ResModule::Reset(); });
    SetIfEmpty(H::ResModuleRun, [] { ResModule::Run(); });
    // The loading facade, and the download progress it forwards to scripts.
    SetIfEmpty(H::AddResourceLoader, [](engine::GameObject& root) { root.AddComponent<ResourceLoader>(); });
    SetIfEmpty(H::ResourceLoaderReset, [] {
        // Without a loader there is nothing to reset, and the call is skipped. The progress
        // forwarder below drops its report in the same way.
        if (auto* r = ComponentSingleton<ResourceLoader>::Find()) r->Reset();
    });
    SetIfEmpty(H::ObtainResourceLoader, [] { ResourceLoader::Instance()->Run(); });
    AbstractDownloader::SetProgressForwarder([](const std::string& key, float progress) {
        if (auto* r = ComponentSingleton<ResourceLoader>::Find()) r->OnDownloadProgress(key, progress);
    });
    // The script runtime's full collection.
    SetIfEmpty(ScriptHost::CollectGarbage, [] {
        if (LuaManager* m = LuaManager::Current()) {
            // The map is refreshed after the collection, so it works on the state the collection
            // leaves behind.
            m->LuaGC();
            m->RefreshDelegateMap();
        }
    });
    // The bundle manifest.
    SetIfEmpty(H::ReloadManifest, [] { AssetBundleLoader::ReloadManifest(); });
    // The resource catalogue.
    SetIfEmpty(H::LoadResIndex, [] { BundleResIndex::Load(); });
    SetIfEmpty(H::MigrateLegacyLazyKeys,
               [](const std::string& prefix) { BundleResIndex::MigrateLegacyLazyKeys(prefix); });
}

}  // namespace qel
