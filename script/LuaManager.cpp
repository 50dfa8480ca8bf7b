/*
 * Owns the Lua state and steers its life. Reset builds a fresh state, opens the native libraries,
 * binds the engine side and sets the file reader and search paths; Run then starts it, executes
 * main.lua and attaches the looper that drives it. Reset has to come before each Run, since Run
 * expects a state and no looper. ClearLua undoes both and is shared by Reset, OnDestroy and the
 * destructor. Most other calls do nothing or return an empty result while there is no state.
 */
#include "script/LuaManager.h"

#include <chrono>

#include "engine/console.h"
#include "script/LuaFileUtils.h"
#include "script/lsqlite3/lsqlite3.h"
#include "script/pb/lua_pb.h"
#include "script/sproto/lua_sproto.h"
#include "support/Debuger.h"
#include "support/QELLog.h"

extern "C" {
int luaopen_lpeg(lua_State* L);
int luaopen_socket_core(lua_State* L);
int luaopen_mime_core(lua_State* L);
int luaopen_cjson(lua_State* L);
int luaopen_cjson_safe(lua_State* L);
// pbc's C core: opened when a build links one in.
int luaopen_protobuf_c(lua_State* L) __attribute__((weak));
}

namespace qel {

ENGINE_DEFINE_TYPE(LuaManager, engine::MonoBehaviour)
ENGINE_DEFINE_TYPE(LuaBehaviour, engine::MonoBehaviour)

namespace {

// Runs an open function in the state, as a protected call.
void OpenLib(lua_State* L, lua_CFunction open, const char* name) {
    if (!open) return;
    // Passes the module name as the single argument, as require does. A failure is logged and the
    // remaining libraries are still opened.
    lua_pushcfunction(L, open);
    lua_pushstring(L, name);
    std::string err;
    if (!lua::ProtectedCall(L, 1, 0, &err))
        engine::Console::LogError(std::string("open ") + name + ": " + err);
}

// The JSON modules go into the loaded-modules table under their names.
void OpenLoaded(lua_State* L, lua_CFunction open, const char* name) {
    // Leaves the loaded-modules table on the stack beneath the call. On success the module lies on
    // top of it, hence index -2 below, and a later require finds the module without a loader.
    lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
    lua_pushcfunction(L, open);
    std::string err;
    if (lua::ProtectedCall(L, 0, 1, &err)) {
        lua_setfield(L, -2, name);
    } else {
        engine::Console::LogError(std::string("open ") + name + ": " + err);
    }
    lua_pop(L, 1);
}

void AddPreload(lua_State* L, lua_CFunction open, const char* name) {
    // Registers the function without running it; the first require of the name does that. The
    // setfield takes the function off the stack, and the final pop removes preload and package.
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "preload");
    lua_pushcfunction(L, open);
    lua_setfield(L, -2, name);
    lua_pop(L, 2);
}

// A library this runtime does not have: its require fails naming it.
int MissingModule(lua_State* L) {
    // The upvalue is the finished message from AddMissing. lua_error raises it as it is, without
    // adding a source position.
    lua_pushvalue(L, lua_upvalueindex(1));
    return lua_error(L);
}
void AddMissing(lua_State* L, const char* name, const char* instead) {
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "preload");
    // Builds the message now and binds it to the closure, so one C function serves any number of
    // absent modules and the error appears only when a script requires one.
    lua_pushfstring(L, "module '%s' is not provided by this runtime; %s", name, instead);
    lua_pushcclosure(L, MissingModule, 1);
    lua_setfield(L, -2, name);
    lua_pop(L, 2);
}

}  // namespace

LuaManager::LuaManager() {
    // The manager constructed last becomes the shared instance.
    instance = this;
}

LuaManager::~LuaManager() {
    ClearLua();
    // Clears the pointer only if it is still this object, so destroying an older manager does not
    // hide a newer one.
    if (instance == this) instance = nullptr;
}

LuaManager* LuaManager::Instance() {
    if (!instance) Debuger::Assert(false, "LuaManager Is Null");
    return instance;
}

void LuaManager::Reset() {
    auto started = std::chrono::steady_clock::now();
    // The old state and its looper go first, so two states are not alive side by side and Run
    // finds no looper left over.
    if (luaState_) {
        ClearLua();
        engine::Console::Log("LuaManager ClearLua");
    }
    luaState_ = std::make_unique<lua::LuaState>();
    // Set before the libraries are opened and before any script runs.
    luaState_->SetWatchdog(frameWatchdogSeconds);
    lua_State* L = luaState_->L();
    OpenLib(L, luaopen_pb, "pb");
    OpenLib(L, luaopen_sproto_core, "sproto.core");
    // A weak symbol has a null address when nothing defines it, so this tests whether the library
    // was linked in.
    if (luaopen_protobuf_c)
        OpenLib(L, luaopen_protobuf_c, "protobuf.c");
    else
        AddMissing(L, "protobuf.c", "use 'pb', which reads the same descriptor sets (docs/lua-pb.md)");
    OpenLib(L, luaopen_lpeg, "lpeg");
    OpenLib(L, luaopen_bit, "bit");
    OpenLib(L, luaopen_socket_core, "socket.core");
    OpenLib(L, luaopen_lsqlite3, "lsqlite3");
    OpenLoaded(L, luaopen_cjson, "cjson");
    OpenLoaded(L, luaopen_cjson_safe, "cjson.safe");
    // LuaSocket's Lua side requires these through package.preload.
    AddPreload(L, luaopen_socket_core, "socket.core");
    AddPreload(L, luaopen_mime_core, "mime.core");
    // Clears whatever the open functions may have left on the stack before binding starts.
    lua_settop(L, 0);

    luaState_->Bind();
    // Script waits run as tasks of this component, which is why ClearLua can end them with
    // StopAllTasks.
    luaState_->SetWaitHost(this);
    // Reader and search paths must be in place before Run, whose DoFile looks main.lua up through
    // them.
    luaState_->SetFileReader(&LuaFileUtils::ReadFile);
    engine::Console::Log("LuaManager LuaBinder.Bind");
    luaState_->AddSearchPath("src/");
    luaState_->AddSearchPath("src/framework/");
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    QELLog::Warning("LuaManager", "Time elapse:{0}", elapsed);
}

void LuaManager::Run() {
    Debuger::Assert(luaState_ != nullptr, "LuaState Is Null");
    Debuger::Assert(!luaLooper_, "LuaLooper Is Not Null");
    luaState_->Start();
    mainFailed_ = false;
    try {
        // A Lua error in main.lua is reported and remembered in mainFailed_ but does not stop Run:
        // the looper is attached all the same.
        luaState_->DoFile("main.lua");
    } catch (const lua::LuaError& e) {
        mainFailed_ = true;
        lua::ReportError(luaState_->L(), e.what(), e.trace());
    }
    engine::Console::Log("luaState_.DoFile(\"main.lua\");");
    // Reuses a looper already on the object, so repeated runs do not pile up components.
    auto* looper = gameObject()->GetComponent<lua::LuaLooper>();
    if (!looper) looper = gameObject()->AddComponent<lua::LuaLooper>();
    looper->Run(luaState_.get());
    luaLooper_ = looper;
}

std::vector<lua::LuaRef> LuaManager::DoFile(const std::string& fileName) {
    if (!luaState_) return {};
    // A LuaError passes through to the caller here, unlike in SafeDoString, which logs it.
    return luaState_->DoFile(fileName);
}

void LuaManager::SafeDoString(const std::string& str) {
    if (!luaState_) return;
    try {
        luaState_->DoString(str, "LuaState");
    } catch (const lua::LuaError& e) {
        QELLog::Error("LuaManager", "Lua exception :{0}\n {1}", e.what(), e.trace());
    }
}

void LuaManager::LoadScript(const std::string& name) {
    // The name "ui.main" runs as require('ui.main'). As require caches modules, loading the same
    // name again does not run the script a second time.
    SafeDoString(FormatWith("require('{0}')", name));
}

std::optional<std::vector<lua::LuaRef>> LuaManager::CallFunctionArgs(const std::string& funcName,
                                                                     const lua::Variadic& args) {
    if (!luaState_) return std::nullopt;
    // The lambda pushes the arguments in order and returns their number, which tells the call how
    // many values lie on the stack.
    return luaState_->CallImpl(funcName, true, [&](lua_State* L) {
        for (auto& v : args.values) v.Push(L);
        return static_cast<int>(args.values.size());
    });
}

void LuaManager::LuaGC() {
    if (luaState_) luaState_->Collect();
}

void LuaManager::ClearLua() {
    // The looper holds a raw pointer to the state, so it has to be gone before the state is
    // closed. Both halves check for what is left, so a repeated call, such as the destructor after
    // OnDestroy, does nothing.
    if (engine::Object* looper = luaLooper_.get()) engine::Object::DestroyImmediate(looper);
    luaLooper_.reset();
    if (luaState_) {
        StopAllTasks();  // the script waits
        luaState_->Close();
        luaState_.reset();
    }
}

void LuaManager::RefreshDelegateMap() {
    if (luaState_) luaState_->RefreshDelegates();
}

int LuaManager::GetLuaMemory() const {
    if (!luaState_) return 0;
    // Whole kibibytes, rounded down: 2047 bytes give 1.
    return static_cast<int>(luaState_->MemoryBytes() / 1024);
}

void LuaManager::OnDestroy() {
    ClearLua();
}

}  // namespace qel
