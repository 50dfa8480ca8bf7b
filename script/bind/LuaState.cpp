/*
 * Owns one Lua state from creation to close and drives the scripts in it. The constructor opens
 * the libraries, shared tables and script loader; Bind exports the registered types, and Start
 * runs a Lua prelude that defines the frame beats and coroutine waits and returns one function per
 * looper phase. LuaLooper calls those functions from the engine's update methods, while DoFile,
 * DoString and CallImpl run chunks and named functions under ProtectedCall. A waiting coroutine is
 * resumed by an engine task. The shared StateToken holds the live lua_State pointer, which Close
 * clears first so that late callbacks, tasks and loopers do nothing.
 */
#include "script/bind/LuaState.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>

#include "engine/console.h"
#include "engine/player.h"

namespace qel::lua {

void RefreshDelegates(StateData* sd);  // Delegate.cpp

namespace {

std::atomic<uint64_t> g_serial{0};

// The binding layer's own Lua side: the looper events and the coroutine
// waits. Receives the table of native helpers as its argument.
constexpr const char* kPrelude = R"LUA(
local core = ...
local traceback = debug.traceback
local function handler(e) return { msg = tostring(e), trace = traceback("", 2) } end
local function report(err)
    if type(err) == "table" then core.report(err.msg, err.trace) else core.report(tostring(err), "") end
end

-- Per-frame events: UpdateBeat, LateUpdateBeat, FixedUpdateBeat.
local Beat = {}
Beat.__index = Beat
function Beat.new(name) return setmetatable({ name = name, list = {}, depth = 0, dirty = false }, Beat) end
function Beat:Add(fn, obj)
    if type(fn) ~= "function" then error(self.name .. ":Add expects a function", 2) end
    local l = self.list
    l[#l + 1] = { fn = fn, obj = obj }
end
function Beat:Remove(fn, obj)
    local l = self.list
    for i = 1, #l do
        local e = l[i]
        if not e.removed and e.fn == fn and e.obj == obj then
            if self.depth > 0 then e.removed = true; self.dirty = true else table.remove(l, i) end
            return true
        end
    end
    return false
end
function Beat:Clear()
    if self.depth > 0 then
        for _, e in ipairs(self.list) do e.removed = true end
        self.dirty = true
    else
        self.list = {}
    end
end
function Beat:Count()
    local n = 0
    for _, e in ipairs(self.list) do if not e.removed then n = n + 1 end end
    return n
end
-- Handlers added during a pass run from the next one; removals are deferred.
function Beat:Dispatch(...)
    local l = self.list
    local n = #l
    self.depth = self.depth + 1
    for i = 1, n do
        local e = l[i]
        if e and not e.removed then
            local ok, err
            if e.obj ~= nil then ok, err = xpcall(e.fn, handler, e.obj, ...) else ok, err = xpcall(e.fn, handler, ...) end
            if not ok then report(err) end
        end
    end
    self.depth = self.depth - 1
    if self.depth == 0 and self.dirty then
        local kept = {}
        for _, e in ipairs(self.list) do if not e.removed then kept[#kept + 1] = e end end
        self.list = kept
        self.dirty = false
    end
end
UpdateBeat = Beat.new("UpdateBeat")
LateUpdateBeat = Beat.new("LateUpdateBeat")
FixedUpdateBeat = Beat.new("FixedUpdateBeat")
qel = qel or {}
qel.Beat = Beat

-- Waits inside coroutines; each runs as a frame task of the host component.
local running, yield = coroutine.running, coroutine.yield
local function need(name)
    local co = running()
    if not co then error(name .. " must be called inside a coroutine", 3) end
    return co
end
function coroutine.start(f, ...)
    local co = coroutine.create(f)
    local ok, err = coroutine.resume(co, ...)
    if not ok then core.report(tostring(err), traceback(co)) end
    return co
end
function coroutine.wait(t) core.wait(need("coroutine.wait"), 0, t or 0); return yield() end
function coroutine.waitrealtime(t) core.wait(need("coroutine.waitrealtime"), 3, t or 0); return yield() end
function coroutine.step(n) core.wait(need("coroutine.step"), 1, n or 1); return yield() end
function coroutine.waitforendofframe() core.wait(need("coroutine.waitforendofframe"), 2, 0); return yield() end
function coroutine.waitforfixedupdate() core.wait(need("coroutine.waitforfixedupdate"), 4, 0); return yield() end
function coroutine.stop(co) if co then core.stop(co) end end

return {
    update = function(dt, udt) UpdateBeat:Dispatch(dt, udt) end,
    late = function() LateUpdateBeat:Dispatch() end,
    fixed = function(fdt) FixedUpdateBeat:Dispatch(fdt) end,
}
)LUA";

// One pending wait: the engine task that will resume the coroutine, and the registry reference
// that keeps the coroutine from being collected meanwhile.
struct CoWait {
    engine::TaskId task;
    int ref;
};
std::unordered_map<StateData*, std::unordered_map<lua_State*, CoWait>>& Waits() {
    static std::unordered_map<StateData*, std::unordered_map<lua_State*, CoWait>> w;
    return w;
}

// Cancels the pending wait of a coroutine, if it has one: the task is stopped and the reference
// dropped. The coroutine itself stays suspended, and can be collected once no script holds it.
void StopWait(StateData* sd, lua_State* co) {
    auto& m = Waits()[sd];
    auto it = m.find(co);
    if (it == m.end()) return;
    CoWait w = it->second;
    m.erase(it);
    if (engine::MonoBehaviour* host = sd->waitHost.get()) host->StopTask(w.task);
    luaL_unref(sd->L, LUA_REGISTRYINDEX, w.ref);
}

// Runs when a wait is over. The token tells whether the state still lives, so a task that outlives
// it returns without touching Lua.
void ResumeAfterWait(std::shared_ptr<StateToken> token, lua_State* co, int ref) {
    lua_State* L = token->L.load();
    if (!L) return;
    StateData* sd = GetStateData(L);
    auto& m = Waits()[sd];
    auto it = m.find(co);
    // Must come before the resume: the coroutine may wait again at once, and StartWait would then
    // find this old entry and stop the very task that is running. Comparing the reference leaves
    // the entry of another wait alone.
    if (it != m.end() && it->second.ref == ref) m.erase(it);
    int st = lua_resume(co, 0);
    if (st != 0 && st != LUA_YIELD) {
        const char* e = lua_tostring(co, -1);
        std::string msg = e ? e : "(error)";
        luaL_traceback(L, co, nullptr, 0);
        std::string trace = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
        lua_pop(L, 1);
        ReportError(L, msg, trace);
    }
    // Released last, since this reference may be all that keeps the coroutine alive while it runs.
    luaL_unref(L, LUA_REGISTRYINDEX, ref);
}

// Turns a wait kind from the prelude into an engine wait, then resumes the coroutine. The token is
// taken by value so that the suspended task shares its ownership.
engine::Task WaitTask(std::shared_ptr<StateToken> token, lua_State* co, int ref, int kind, double v) {
    switch (kind) {
        case 0:
            co_await engine::Seconds{static_cast<float>(v)};
            break;
        case 1:
            // Cut to a whole number and at least 1: 2.7 waits two frames, 0 or a negative count
            // one.
            co_await engine::Frames{std::max(1, static_cast<int>(v))};
            break;
        case 2:
            co_await engine::EndOfFrame{};
            break;
        case 3:
            co_await engine::RealSeconds{static_cast<float>(v)};
            break;
        default:
            co_await engine::FixedStep{};
            break;
    }
    ResumeAfterWait(token, co, ref);
}

// Called by the prelude just before the coroutine yields. An earlier wait of the same coroutine is
// cancelled first, so that it is not resumed twice.
void StartWait(lua_State* L) {
    lua_State* co = lua_tothread(L, 1);
    if (!co) throw ScriptError("coroutine expected");
    int kind = static_cast<int>(lua_tointeger(L, 2));
    double v = lua_tonumber(L, 3);
    StateData* sd = GetStateData(L);
    engine::MonoBehaviour* host = sd->waitHost.get();
    if (!host) throw ScriptError("coroutine waits have no host component");
    StopWait(sd, co);
    lua_pushvalue(L, 1);
    int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    // Entered before the task starts, with task id 0 for now, so that ResumeAfterWait would find
    // it even if the task finished inside StartTask. The id is filled in afterwards only if the
    // entry is still this wait.
    Waits()[sd][co] = CoWait{0, ref};
    engine::TaskId id = host->StartTask(WaitTask(sd->token, co, ref, kind, v));
    auto& m = Waits()[sd];
    if (auto it = m.find(co); it != m.end() && it->second.ref == ref) it->second.task = id;
}

int CoreWait(lua_State* L) {
    return CallRaisingErrors(L, [&] {
        StartWait(L);
        return 0;
    });
}

int CoreStop(lua_State* L) {
    if (lua_State* co = lua_tothread(L, 1)) {
        return CallRaisingErrors(L, [&] {
            StopWait(GetStateData(L), co);
            return 0;
        });
    }
    return 0;
}

int CoreReport(lua_State* L) {
    size_t n1 = 0, n2 = 0;
    const char* m = lua_tolstring(L, 1, &n1);
    const char* t = lua_tolstring(L, 2, &n2);
    return CallRaisingErrors(L, [&] {
        ReportError(L, std::string(m ? m : "", n1), std::string(t ? t : "", n2));
        return 0;
    });
}

// package.loaders entry: our search list and file reader.
int ScriptLoader(lua_State* L) {
    auto* self = static_cast<LuaState*>(lua_touserdata(L, lua_upvalueindex(1)));
    int st = 0;
    int results = CallRaisingErrors(L, [&] {
        std::string name = luaL_checkstring(L, 1);
        // A module name becomes a path: ui.main is read as ui/main and its chunk is named
        // @ui/main.lua, where the @ tells Lua that the name is a file.
        std::replace(name.begin(), name.end(), '.', '/');
        std::optional<std::string> bytes = self->ReadScript(name);
        if (!bytes) {
            // require collects the strings its loaders return and shows them when no loader finds
            // the module.
            std::string msg = "\n\tno script '" + name + "' in the search paths";
            lua_pushlstring(L, msg.data(), msg.size());
            return 1;
        }
        std::string chunk = "@" + name + ".lua";
        st = luaL_loadbuffer(L, bytes->data(), bytes->size(), chunk.c_str());
        return 1;
    });
    if (st != 0) return lua_error(L);  // the compile message, raised outside the C++ frames
    return results;
}

}  // namespace

namespace {

// Count hook of the frame watchdog.
void WatchdogHook(lua_State* L, lua_Debug*) {
    StateData* sd = GetStateData(L);
    if (!sd || sd->watchdogSeconds <= 0) return;
    auto now = std::chrono::steady_clock::now();
    int frame = engine::Time::frameCount();
    // The clock starts at the first hook call seen in a new frame, not at the frame's own start.
    // With a limit of 2 seconds, a hook call 2 seconds or more after that one, still in the same
    // frame, raises the error.
    if (frame != sd->watchdogFrame) {
        sd->watchdogFrame = frame;
        sd->watchdogDeadline = now + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                         std::chrono::duration<double>(sd->watchdogSeconds));
        return;
    }
    if (now < sd->watchdogDeadline) return;
    // A short grace lets the error routines run; code that swallows the
    // error and keeps looping is stopped again after it.
    sd->watchdogDeadline = now + std::chrono::milliseconds(500);
    luaL_traceback(L, L, nullptr, 0);
    std::string trace = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
    lua_pop(L, 1);
    std::string msg = "Lua watchdog: a frame ran longer than " + std::to_string(sd->watchdogSeconds) +
                      " seconds; stopping its script";
    engine::Console::Write(engine::LogType::Error, msg, trace + "\n");
    luaL_error(L, "%s", msg.c_str());
}

}  // namespace

void LuaState::SetWatchdog(double seconds) {
    if (!L_) return;
    data_.watchdogSeconds = seconds > 0 ? seconds : 0;
    // Forgets the last frame seen, so that the next hook call sets a fresh deadline.
    data_.watchdogFrame = -1;
    if (data_.watchdogSeconds > 0) {
        // LuaJIT does not call count hooks from compiled code, so existing traces are flushed and
        // the compiler is switched off; a hot loop could otherwise run on without reaching the
        // hook. The hook then runs every 10000 VM instructions.
        luaJIT_setmode(L_, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_FLUSH);
        luaJIT_setmode(L_, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);
        lua_sethook(L_, WatchdogHook, LUA_MASKCOUNT, 10000);
    } else {
        lua_sethook(L_, nullptr, 0, 0);
        luaJIT_setmode(L_, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_ON);
    }
}

LuaState::LuaState() {
    L_ = luaL_newstate();
    if (!L_) throw std::runtime_error("lua: cannot create a state");
    luaL_openlibs(L_);
    data_.L = L_;
    data_.token = std::make_shared<StateToken>();
    data_.token->L = L_;
    data_.token->serial = ++g_serial;
    // Native functions find their StateData through this link. It points at a member, so the
    // LuaState must stay at one address while the state is open.
    AttachStateData(L_, &data_);

    lua_pushcfunction(L_, TracebackHandler);
    data_.token->handlerRef = luaL_ref(L_, LUA_REGISTRYINDEX);

    // Weak values let a cached userdata be collected once no script refers to it.
    auto weakTable = [&](const char* mode) {
        lua_newtable(L_);
        lua_newtable(L_);
        lua_pushstring(L_, mode);
        lua_setfield(L_, -2, "__mode");
        lua_setmetatable(L_, -2);
        return luaL_ref(L_, LUA_REGISTRYINDEX);
    };
    data_.handleCache = weakTable("v");
    data_.sharedCache = weakTable("v");
    // Unlike the caches, the two intern tables are strong: they keep interned functions and self
    // values alive until RefreshDelegates removes them.
    lua_newtable(L_);
    data_.internTable = luaL_ref(L_, LUA_REGISTRYINDEX);
    lua_newtable(L_);
    data_.internById = luaL_ref(L_, LUA_REGISTRYINDEX);
    InstallLoader();
    lua_settop(L_, 0);
}

LuaState::~LuaState() {
    Close();
}

void LuaState::InstallLoader() {
    lua_getglobal(L_, "package");
    lua_getfield(L_, -1, "loaders");
    // Shift the file loaders up: preload stays first, ours comes second.
    int n = static_cast<int>(lua_objlen(L_, -1));
    // Moves from the end down so that no entry is overwritten before it is copied: with four
    // loaders, 4 goes to 5, 3 to 4 and 2 to 3, leaving slot 2 free.
    for (int i = n; i >= 2; --i) {
        lua_rawgeti(L_, -1, i);
        lua_rawseti(L_, -2, i + 1);
    }
    lua_pushlightuserdata(L_, this);
    lua_pushcclosure(L_, ScriptLoader, 1);
    lua_rawseti(L_, -2, 2);
    lua_pop(L_, 2);
}

void LuaState::Bind() {
    if (!L_) throw std::logic_error("lua: state is closed");
    Registry::Get().Install(L_);
    lua_settop(L_, 0);
}

// Runs the prelude once. Later calls return at once, as a second run would replace the beats and
// lose the handlers that scripts had added.
void LuaState::Start() {
    if (!L_) throw std::logic_error("lua: state is closed");
    if (preludeRef_ != LUA_NOREF) return;
    if (luaL_loadbuffer(L_, kPrelude, std::char_traits<char>::length(kPrelude), "=qel.prelude") != 0)
        throw LuaError(lua_tostring(L_, -1), "");
    lua_newtable(L_);
    lua_pushcfunction(L_, CoreWait);
    lua_setfield(L_, -2, "wait");
    lua_pushcfunction(L_, CoreStop);
    lua_setfield(L_, -2, "stop");
    lua_pushcfunction(L_, CoreReport);
    lua_setfield(L_, -2, "report");
    std::string err;
    if (!ProtectedCall(L_, 1, 1, &err)) throw LuaError(err, "");
    // Keeps the returned table of phase functions for LuaLooper; a set reference also marks the
    // state as started.
    preludeRef_ = luaL_ref(L_, LUA_REGISTRYINDEX);
}

void LuaState::AddSearchPath(const std::string& path) {
    std::string p = path;
    std::replace(p.begin(), p.end(), '\\', '/');
    if (!p.empty() && p.back() != '/') p += '/';
    p += "?.lua";
    if (std::find(searchPaths_.begin(), searchPaths_.end(), p) == searchPaths_.end())
        searchPaths_.push_back(p);
}

// Without a reader every script counts as missing, so require goes on to the next loader and
// DoFile throws.
std::optional<std::string> LuaState::ReadScript(const std::string& name) const {
    if (!reader_) return std::nullopt;
    return reader_(name, searchPaths_);
}

// Takes all values above base into references, in order, and cuts the stack back: with base 2 and
// top 5, slots 3 to 5 give three results. Callers must read base before they push the function.
std::vector<LuaRef> LuaState::CollectResults(int base) {
    std::vector<LuaRef> out;
    int top = lua_gettop(L_);
    for (int i = base + 1; i <= top; ++i) out.emplace_back(L_, i);
    lua_settop(L_, base);
    return out;
}

std::vector<LuaRef> LuaState::DoFile(const std::string& fileName) {
    if (!L_) throw std::logic_error("lua: state is closed");
    // The name goes to the reader as given, without the change from dots to slashes that
    // ScriptLoader makes.
    std::optional<std::string> bytes = ReadScript(fileName);
    if (!bytes) throw LuaError("cannot open " + fileName, "");
    int base = lua_gettop(L_);
    std::string chunk = "@" + fileName;
    if (luaL_loadbuffer(L_, bytes->data(), bytes->size(), chunk.c_str()) != 0) {
        // Copied before the stack is cut, because Lua may free the string once nothing refers to
        // it.
        std::string msg = lua_tostring(L_, -1);
        lua_settop(L_, base);
        throw LuaError(msg, "");
    }
    std::string err;
    if (!ProtectedCall(L_, 0, LUA_MULTRET, &err)) throw LuaError(err, data_.lastTrace);
    return CollectResults(base);
}

std::vector<LuaRef> LuaState::DoString(const std::string& chunk, const std::string& chunkName) {
    if (!L_) throw std::logic_error("lua: state is closed");
    int base = lua_gettop(L_);
    if (luaL_loadbuffer(L_, chunk.data(), chunk.size(), chunkName.c_str()) != 0) {
        std::string msg = lua_tostring(L_, -1);
        lua_settop(L_, base);
        throw LuaError(msg, "");
    }
    std::string err;
    if (!ProtectedCall(L_, 0, LUA_MULTRET, &err)) throw LuaError(err, data_.lastTrace);
    return CollectResults(base);
}

// Leaves the function on the stack and returns true, or restores the stack and returns false. For
// a.b.c it goes from the globals to a, then b, then c, keeping one value on the stack after each
// step.
bool LuaState::PushFunction(const std::string& name) {
    if (!L_) return false;
    int top = lua_gettop(L_);
    lua_pushvalue(L_, LUA_GLOBALSINDEX);
    size_t start = 0;
    while (true) {
        size_t dot = name.find('.', start);
        std::string part = name.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (!lua_istable(L_, -1)) {
            lua_settop(L_, top);
            return false;
        }
        lua_getfield(L_, -1, part.c_str());
        lua_remove(L_, -2);
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    if (!lua_isfunction(L_, -1)) {
        lua_settop(L_, top);
        return false;
    }
    return true;
}

// Returns nothing for a missing function or a failed call, but an empty list for a call without
// results. logMiss decides only whether a missing name is logged.
std::optional<std::vector<LuaRef>> LuaState::CallImpl(const std::string& name, bool logMiss,
                                                      const std::function<int(lua_State*)>& pushArgs) {
    if (!L_) return std::nullopt;
    int base = lua_gettop(L_);
    if (!PushFunction(name)) {
        if (logMiss) engine::Console::LogWarning("Lua function " + name + " not exists");
        return std::nullopt;
    }
    int n = 0;
    try {
        n = pushArgs(L_);
    } catch (const std::exception& e) {
        // Drops the function and whatever arguments were pushed before the failure.
        lua_settop(L_, base);
        ReportError(L_, e.what(), "");
        return std::nullopt;
    }
    if (!ProtectedCall(L_, n, LUA_MULTRET)) return std::nullopt;
    return CollectResults(base);
}

void LuaState::Collect() {
    if (L_) lua_gc(L_, LUA_GCCOLLECT, 0);
}

int64_t LuaState::MemoryBytes() const {
    if (!L_) return 0;
    // Lua gives whole kilobytes and the remaining bytes apart: 300 and 512 make 300 * 1024 + 512 =
    // 307712.
    return static_cast<int64_t>(lua_gc(L_, LUA_GCCOUNT, 0)) * 1024 + lua_gc(L_, LUA_GCCOUNTB, 0);
}

void LuaState::RefreshDelegates() {
    if (L_) lua::RefreshDelegates(&data_);
}

void LuaState::SetWaitHost(engine::MonoBehaviour* host) {
    // Coroutine waits run as tasks of this component; with none set, StartWait throws.
    data_.waitHost = host;
}

void LuaState::Close() {
    // A second call returns here, which lets the destructor follow an explicit Close.
    if (!L_) return;
    // Callbacks still held by program objects become inert from here.
    data_.token->L = nullptr;
    {
        std::lock_guard lock(data_.token->releaseMutex);
        data_.token->releases.clear();
        data_.token->refReleases.clear();
    }
    if (engine::MonoBehaviour* host = data_.waitHost.get()) {
        for (auto& [co, w] : Waits()[&data_]) host->StopTask(w.task);
    }
    Waits().erase(&data_);
    lua_State* L = L_;
    // Cleared before lua_close, since finalizers run in there and a method they reach must see the
    // state as closed.
    L_ = nullptr;
    preludeRef_ = LUA_NOREF;
    lua_close(L);
    data_.delegates.clear();
}

// ---- looper ------------------------------------------------------------------

ENGINE_DEFINE_TYPE(LuaLooper, engine::MonoBehaviour)

void LuaLooper::Run(LuaState* state) {
    // The state is held by plain pointer, so the looper uses it only after the token shows that it
    // is still open.
    state_ = state;
    token_ = state ? state->data()->token : nullptr;
}

// Calls one prelude function with up to two numbers. Does nothing until Run has set a state and
// Start has run the prelude, or once the state has closed.
void LuaLooper::Dispatch(const char* phase, int nargs, double a, double b) {
    if (!token_) return;
    lua_State* L = token_->L.load();
    if (!L || state_->preludeRef() == LUA_NOREF) return;
    int top = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, state_->preludeRef());
    lua_getfield(L, -1, phase);
    lua_remove(L, -2);
    if (nargs > 0) lua_pushnumber(L, a);
    if (nargs > 1) lua_pushnumber(L, b);
    ProtectedCall(L, nargs, 0);
    lua_settop(L, top);
}

void LuaLooper::Update() {
    Dispatch("update", 2, engine::Time::deltaTime(), engine::Time::unscaledDeltaTime());
}

void LuaLooper::LateUpdate() {
    // Goes first so that callbacks freed by the late handlers can be released in this same frame.
    Dispatch("late", 0);
    // End of the frame's script work: a safe point for dropping references.
    if (token_ && token_->L.load()) state_->RefreshDelegates();
}

void LuaLooper::FixedUpdate() {
    Dispatch("fixed", 1, engine::Time::fixedDeltaTime());
}

}  // namespace qel::lua
