/*
 * Turns Lua functions, alone or paired with a self value, into shared cores that C++ callbacks
 * call through, and gives back what dead cores held. MakeDelegate interns function and self to
 * integer ids and looks the pair up in the state's weak delegate map, so one pair shares one live
 * core. A dying core leaves the registry alone and queues its ids and references on the state
 * token under a mutex. RefreshDelegates later empties that queue on the main thread.
 */
#include "script/bind/Delegate.h"

#include "engine/console.h"
#include "engine/player.h"
#include "support/StringFormat.h"

namespace qel::lua {

namespace {

// Returns the id of an interned value, or 0 when it has none; ids start at 1. The index must be
// absolute, since the table pushed first would shift a negative one.
int LookupIntern(lua_State* L, StateData* sd, int idx) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, sd->internTable);
    lua_pushvalue(L, idx);
    lua_rawget(L, -2);
    int id = lua_isnumber(L, -1) ? static_cast<int>(lua_tointeger(L, -1)) : 0;
    lua_pop(L, 2);
    return id;
}

// Takes one count on the id, which one dropId call in RefreshDelegates gives back. Both tables
// hold the value strongly, so it stays alive as long as its id is counted.
int Intern(lua_State* L, StateData* sd, int idx) {
    int id = LookupIntern(L, sd, idx);
    if (id == 0) {
        id = sd->nextInternId++;
        lua_rawgeti(L, LUA_REGISTRYINDEX, sd->internTable);
        lua_pushvalue(L, idx);
        lua_pushinteger(L, id);
        lua_rawset(L, -3);
        lua_pop(L, 1);
        lua_rawgeti(L, LUA_REGISTRYINDEX, sd->internById);
        lua_pushvalue(L, idx);
        lua_rawseti(L, -2, id);
        lua_pop(L, 1);
    }
    ++sd->internCounts[id];
    return id;
}

// Function id in the high half, self id in the low: ids 3 and 5 give 3 * 4294967296 + 5 =
// 12884901893. A self id of 0 means no self.
uint64_t DelegateKeyOf(int funcId, int selfId) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(funcId)) << 32) | static_cast<uint32_t>(selfId);
}

}  // namespace

DelegateCore::~DelegateCore() {
    // The last owner may let go on any thread, so the registry entries are queued, not freed here.
    // Once the state has closed there is nothing left to give back.
    if (!token || !token->L.load()) return;
    std::lock_guard lock(token->releaseMutex);
    token->releases.push_back({funcId, selfId, funcRef, selfRef});
    token->hasReleases = true;
}

bool DelegateCore::Equals(const qel::CallbackKey& other) const {
    if (this == &other) return true;
    auto* o = dynamic_cast<const DelegateCore*>(&other);
    // Ids are unique only within one state, so the token must match too.
    return o && o->token == token && o->funcId == funcId && o->selfId == selfId;
}

size_t DelegateCore::Hash() const {
    return std::hash<const void*>()(token.get()) ^ std::hash<uint64_t>()(DelegateKeyOf(funcId, selfId));
}

lua_State* DelegateCore::OffMainThread() {
    engine::Console::LogError("lua delegate called off the main thread; dropped");
    return nullptr;
}

void DelegateCore::PushFailed(lua_State* L, int top, const std::exception& e) {
    lua_settop(L, top);
    ReportError(L, e.what(), "");
}

void DelegateCore::Failed(lua_State* L, int top) const {
    size_t n = 0;
    const char* m = lua_tolstring(L, -1, &n);
    std::string msg = m ? std::string(m, n) : std::string("(error)");
    std::string trace;
    if (StateData* sd = GetStateData(L)) trace = sd->lastTrace;
    lua_settop(L, top);
    ReportError(L, msg, trace);
}

std::shared_ptr<DelegateCore> MakeDelegate(lua_State* L, int fnIdx, int selfIdx) {
    StateData* sd = GetStateData(L);
    int top = lua_gettop(L);
    if (fnIdx < 0) fnIdx = top + fnIdx + 1;
    if (selfIdx < 0) selfIdx = top + selfIdx + 1;
    bool hasSelf = selfIdx > 0 && !lua_isnoneornil(L, selfIdx);
    int fid = LookupIntern(L, sd, fnIdx);
    int sid = hasSelf ? LookupIntern(L, sd, selfIdx) : 0;
    if (fid != 0 && (!hasSelf || sid != 0)) {
        auto it = sd->delegates.find(DelegateKeyOf(fid, sid));
        if (it != sd->delegates.end())
            if (auto core = it->second.lock()) return core;
    }
    // An expired core may still wait in the release queue. Interning again raises its counts, say
    // from 1 to 2, so the later release takes them to 1 and the ids survive for the new core.
    auto core = std::make_shared<DelegateCore>();
    core->token = sd->token;
    core->funcId = Intern(L, sd, fnIdx);
    core->selfId = hasSelf ? Intern(L, sd, selfIdx) : 0;
    lua_pushvalue(L, fnIdx);
    core->funcRef = luaL_ref(L, LUA_REGISTRYINDEX);
    if (hasSelf) {
        lua_pushvalue(L, selfIdx);
        core->selfRef = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    sd->delegates[DelegateKeyOf(core->funcId, core->selfId)] = core;
    return core;
}

std::shared_ptr<DelegateCore> DelegateFromValue(lua_State* L, int idx) {
    int top = lua_gettop(L);
    if (idx < 0) idx = top + idx + 1;
    if (lua_type(L, idx) == LUA_TFUNCTION) return MakeDelegate(L, idx, 0);
    // qel.Delegate(fn, self) makes {fn, self} with a marker metatable
    if (lua_istable(L, idx) && lua_getmetatable(L, idx)) {
        lua_getfield(L, LUA_REGISTRYINDEX, "qel.BoundDelegate");
        bool marked = lua_rawequal(L, -1, -2) != 0;
        lua_pop(L, 2);
        if (marked) {
            lua_rawgeti(L, idx, 1);
            lua_rawgeti(L, idx, 2);
            if (lua_type(L, -2) != LUA_TFUNCTION) {
                lua_settop(L, top);
                ThrowArg(idx, "function");
            }
            // The two values just pushed sit at top + 1 and top + 2; a nil self there gives a
            // delegate without one.
            auto core = MakeDelegate(L, top + 1, top + 2);
            lua_settop(L, top);
            return core;
        }
    }
    ThrowArg(idx, "function");
}

void ReportUnregisteredDelegate(lua_State* L, const std::string& typeName) {
    std::string trace;
    luaL_traceback(L, L, nullptr, 1);
    if (const char* t = lua_tostring(L, -1)) trace = t;
    lua_pop(L, 1);
    ReportError(L, qel::FormatWith("Delegate {0} not register", typeName), trace);
}

void PushDelegateFunction(lua_State* L, const qel::CallbackKey* key) {
    auto* core = dynamic_cast<const DelegateCore*>(key);
    StateData* sd = GetStateData(L);
    if (!core || core->token != sd->token) {
        lua_pushnil(L);
        return;
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, core->funcRef);
}

// Releases what dead callbacks and references held. Main thread, at a safe
// point (never inside a call that uses them).
void RefreshDelegates(StateData* sd) {
    StateToken& tk = *sd->token;
    if (!tk.hasReleases.load()) return;
    std::vector<StateToken::Release> rel;
    std::vector<int> refs;
    {
        // The lists are swapped out so that the lock is held briefly and no Lua call runs under
        // it.
        std::lock_guard lock(tk.releaseMutex);
        rel.swap(tk.releases);
        refs.swap(tk.refReleases);
        tk.hasReleases = false;
    }
    lua_State* L = sd->L;
    for (int r : refs) luaL_unref(L, LUA_REGISTRYINDEX, r);
    // Takes one count off an id. At zero the value is read back from internById to clear its key
    // in internTable, and then the id's own slot is cleared.
    auto dropId = [&](int id) {
        if (id == 0) return;
        auto it = sd->internCounts.find(id);
        if (it == sd->internCounts.end() || --it->second > 0) return;
        sd->internCounts.erase(it);
        lua_rawgeti(L, LUA_REGISTRYINDEX, sd->internById);
        lua_rawgeti(L, -1, id);
        lua_rawgeti(L, LUA_REGISTRYINDEX, sd->internTable);
        lua_pushvalue(L, -2);
        lua_pushnil(L);
        lua_rawset(L, -3);
        lua_pop(L, 2);
        lua_pushnil(L);
        lua_rawseti(L, -2, id);
        lua_pop(L, 1);
    };
    for (auto& r : rel) {
        luaL_unref(L, LUA_REGISTRYINDEX, r.funcRef);
        if (r.selfRef != LUA_NOREF) luaL_unref(L, LUA_REGISTRYINDEX, r.selfRef);
        dropId(r.funcId);
        dropId(r.selfId);
        auto it = sd->delegates.find(DelegateKeyOf(r.funcId, r.selfId));
        // The pair may have been made again since this core died; the entry then holds the new
        // core and stays.
        if (it != sd->delegates.end() && it->second.expired()) sd->delegates.erase(it);
    }
}

}  // namespace qel::lua
