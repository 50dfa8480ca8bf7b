/*
 * Moves C++ objects into Lua as tagged userdata and turns them back into typed pointers, and adds
 * registry references and error reporting. Each userdata starts with a header holding a magic
 * number and a class id, which ToPointer uses to find the class and pick a way to reach the
 * object. Push functions look in per-state caches first, so one object keeps one Lua identity.
 * They depend on the StateData that AttachStateData stores in the registry, so that call must come
 * first. Conversion failures are thrown as C++ exceptions, which FormatCallError turns into text,
 * while script failures go through ProtectedCall to ReportError.
 */
#include "script/bind/Value.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>

#include "engine/console.h"
#include "script/bind/Registry.h"

namespace qel::lua {

namespace {
// Only the address matters: it is a registry key that no script value can equal by accident. The
// char itself is not read.
char g_stateKey;
ErrorSink g_sink;
// Set while the script error routine runs, so that an error reported from inside it goes to the
// console instead of calling the routine again.
bool g_reporting = false;

// Walks up the base links depth first and lets each link's up() convert the pointer for that one
// step. The steps are needed because, with multiple inheritance, a base subobject can sit at
// another address than the whole object. Returns null when no base leads to the target.
void* Upcast(const ClassInfo* from, const ClassInfo* to, void* p) {
    if (from == to) return p;
    for (const BaseLink& b : from->bases)
        if (b.base == to || b.base->IsA(to)) return Upcast(b.base, to, b.up(p));
    return nullptr;
}

// Classes registered after the state was built have no tables in it.
void PushMetatable(lua_State* L, StateData* sd, const ClassInfo* c) {
    // Class ids index the vector directly. With 10 entries the valid ids are 0 to 9, so a class
    // that got id 10 later fails the first test, and a slot that was left empty fails the second.
    if (c->id >= sd->metatables.size() || sd->metatables[c->id] == LUA_NOREF)
        throw ScriptError(c->name + " was exported after this Lua state was built");
    lua_rawgeti(L, LUA_REGISTRYINDEX, sd->metatables[c->id]);
}

// Returns the header if the value is a userdata made by this binding, else null. The type and size
// are tested before the magic is read, because another library's userdata may be smaller than the
// header. Light userdata has a different type and is refused.
UdHeader* OurUd(lua_State* L, int idx) {
    if (lua_type(L, idx) != LUA_TUSERDATA || lua_objlen(L, idx) < sizeof(UdHeader)) return nullptr;
    auto* h = static_cast<UdHeader*>(lua_touserdata(L, idx));
    return h->magic == kUdMagic ? h : nullptr;
}
}  // namespace

std::string Demangle(const char* mangled) {
    int status = 0;
    char* d = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    // A name that cannot be demangled is returned as it came. The buffer is allocated with malloc
    // by __cxa_demangle, so it must go to free, which accepts null.
    std::string out = (status == 0 && d) ? d : mangled;
    std::free(d);
    return out;
}

void AttachStateData(lua_State* L, StateData* sd) {
    lua_pushlightuserdata(L, &g_stateKey);
    // Lua keeps just the address and does not own the StateData, so it must stay alive for as long
    // as the state can reach bound code.
    lua_pushlightuserdata(L, sd);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

StateData* GetStateData(lua_State* L) {
    lua_pushlightuserdata(L, &g_stateKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    // An absent entry reads as nil, for which lua_touserdata gives null. The pop comes before the
    // throw so that the stack is level on both paths.
    auto* sd = static_cast<StateData*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    if (!sd) throw ScriptError("lua: state has no binding data");
    return sd;
}

const ClassInfo* UdClass(lua_State* L, int idx) {
    UdHeader* h = OurUd(L, idx);
    return h ? Registry::Get().ClassById(h->classId) : nullptr;
}

// Names the exported class for bound userdata and the plain Lua type otherwise, which is "no
// value" for a missing argument. Error messages use it for their "got" part.
std::string LuaTypeName(lua_State* L, int idx) {
    if (const ClassInfo* c = UdClass(L, idx)) return c->name;
    return luaL_typename(L, idx);
}

// Pushes one value: nil for null, otherwise a userdata that stores the object's slot and
// generation rather than its address. ToPointer resolves that pair on each use, so a script can
// hold the userdata after the object is gone.
void PushObject(lua_State* L, engine::Object* obj) {
    if (!obj) {
        lua_pushnil(L);
        return;
    }
    StateData* sd = GetStateData(L);
    engine::ObjectHandle h = obj->handle();
    lua_rawgeti(L, LUA_REGISTRYINDEX, sd->handleCache);
    lua_rawgeti(L, -1, static_cast<int>(h.slot));
    if (lua_type(L, -1) == LUA_TUSERDATA) {
        auto* u = static_cast<HandleUd*>(lua_touserdata(L, -1));
        // Slots are reused, so a slot match is not enough. If slot 5 was cached with generation 1
        // and now holds generation 2, the old userdata stands for a dead object and a new one
        // replaces it below.
        if (u->generation == h.generation) {
            lua_remove(L, -2);
            return;
        }
    }
    lua_pop(L, 1);
    const ClassInfo* c = Registry::Get().ClassForEngineType(&obj->GetType());
    if (!c) {
        // Drops the cache table, so that the stack is level when the exception leaves.
        lua_pop(L, 1);
        throw ScriptError(std::string("type not exported to Lua: ") + obj->GetType().name);
    }
    PushMetatable(L, sd, c);
    auto* u = static_cast<HandleUd*>(lua_newuserdata(L, sizeof(HandleUd)));
    u->h = {kUdMagic, c->id};
    u->slot = h.slot;
    u->generation = h.generation;
    // The metatable was pushed before the userdata, and lua_setmetatable wants it on top, so the
    // two swap places.
    lua_insert(L, -2);
    lua_setmetatable(L, -2);
    // The stack is now cache, userdata. The copy is consumed by the store into the cache, and
    // removing the cache leaves the userdata as the single result.
    lua_pushvalue(L, -1);
    lua_rawseti(L, -3, static_cast<int>(h.slot));
    lua_remove(L, -2);
}

namespace {
// Same pointer and class: the cached userdata, so identity holds in Lua.
bool PushCachedPtr(lua_State* L, StateData* sd, const ClassInfo* cls, void* ptr) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, sd->sharedCache);
    lua_pushlightuserdata(L, ptr);
    lua_rawget(L, -2);
    // The class is compared as well as the address, because an object and its first member or base
    // can share one address while being different classes to Lua.
    if (UdHeader* h = OurUd(L, -1); h && h->classId == cls->id) {
        lua_remove(L, -2);
        return true;
    }
    lua_pop(L, 1);
    return false;  // cache table left on the stack
}
void StoreCachedPtr(lua_State* L, StateData* sd, const ClassInfo* cls, void* ptr) {
    // stack: cache, metatable, ud
    lua_insert(L, -2);
    lua_setmetatable(L, -2);
    (void)sd;
    (void)cls;
    lua_pushlightuserdata(L, ptr);
    lua_pushvalue(L, -2);
    lua_rawset(L, -4);
    lua_remove(L, -2);
}
}  // namespace

// The userdata records the address and takes no ownership, so the C++ side must keep the object
// alive while scripts can use it.
void PushRawPtr(lua_State* L, const ClassInfo* cls, void* ptr) {
    if (!ptr) {
        lua_pushnil(L);
        return;
    }
    StateData* sd = GetStateData(L);
    if (PushCachedPtr(L, sd, cls, ptr)) return;
    PushMetatable(L, sd, cls);
    auto* u = static_cast<PtrUd*>(lua_newuserdata(L, sizeof(PtrUd)));
    u->h = {kUdMagic, cls->id};
    u->ptr = ptr;
    StoreCachedPtr(L, sd, cls, ptr);
}

void PushShared(lua_State* L, const ClassInfo* cls, void* ptr, std::shared_ptr<void> hold) {
    if (!ptr) {
        lua_pushnil(L);
        return;
    }
    StateData* sd = GetStateData(L);
    if (PushCachedPtr(L, sd, cls, ptr)) return;
    PushMetatable(L, sd, cls);
    void* mem = lua_newuserdata(L, sizeof(SharedUd));
    // lua_newuserdata returns raw bytes, so the shared_ptr member has to be constructed in place;
    // assigning to it would read an uninitialised pointer. The hold keeps the object alive for
    // Lua.
    auto* u = new (mem) SharedUd{{kUdMagic, cls->id}, ptr, std::move(hold)};
    (void)u;
    StoreCachedPtr(L, sd, cls, ptr);
}

// Pushes a userdata with room for the header and one value, and returns the address of the value
// part. Those bytes are not initialised: the caller must construct the object there at once, as
// Traits<T>::Push does with placement new.
void* PushValueSlot(lua_State* L, const ClassInfo* cls) {
    if (cls->storage != Storage::Value) throw ScriptError(cls->name + " is not a value type");
    StateData* sd = GetStateData(L);
    PushMetatable(L, sd, cls);
    auto* h = static_cast<UdHeader*>(lua_newuserdata(L, kValueOffset + cls->valueSize));
    *h = {kUdMagic, cls->id};
    lua_insert(L, -2);
    lua_setmetatable(L, -2);
    return reinterpret_cast<char*>(h) + kValueOffset;
}

// Resolves the argument to a pointer of class want and reports the outcome in status, which is set
// on each path. It does not throw for a bad argument, so callers decide what nil or a destroyed
// object means: CheckSelf refuses both, BoundPtrArg can turn both into null.
void* ToPointer(lua_State* L, int idx, const ClassInfo* want, ToStatus& status) {
    if (lua_isnoneornil(L, idx)) {
        status = ToStatus::Nil;
        return nullptr;
    }
    UdHeader* h = OurUd(L, idx);
    const ClassInfo* c = h ? Registry::Get().ClassById(h->classId) : nullptr;
    if (!c || !want || !c->IsA(want)) {
        status = ToStatus::WrongType;
        return nullptr;
    }
    status = ToStatus::Ok;
    switch (c->storage) {
        case Storage::Handle: {
            auto* u = reinterpret_cast<HandleUd*>(h);
            // The handle is looked up on each call. Null means that the object behind this slot
            // and generation no longer exists.
            engine::Object* o = engine::Object::FromHandle({u->slot, u->generation});
            if (!o) {
                status = ToStatus::Destroyed;
                return nullptr;
            }
            // A direct conversion from the engine object to the wanted class is preferred. Without
            // one, the object is converted to its own class and then moved up the base links.
            if (want->fromObject) return want->fromObject(o);
            return Upcast(c, want, c->fromObject(o));
        }
        case Storage::Value:
            return Upcast(c, want, reinterpret_cast<char*>(h) + kValueOffset);
        case Storage::Raw:
        case Storage::Shared:
            // Both kinds are read through PtrUd, which relies on SharedUd keeping its ptr at the
            // same place, right after the header.
            return Upcast(c, want, reinterpret_cast<PtrUd*>(h)->ptr);
        case Storage::Static:
            break;
    }
    status = ToStatus::WrongType;
    return nullptr;
}

std::shared_ptr<void> ToSharedHold(lua_State* L, int idx) {
    UdHeader* h = OurUd(L, idx);
    const ClassInfo* c = h ? Registry::Get().ClassById(h->classId) : nullptr;
    if (!c || c->storage != Storage::Shared) return nullptr;
    return reinterpret_cast<SharedUd*>(h)->hold;
}

const ClassInfo* ClassOfTable(lua_State* L, int idx) {
    // lua_getmetatable pushes nothing when there is no metatable, so this early return leaves the
    // stack level. Past it, the two values popped below are the field and the metatable.
    if (!lua_istable(L, idx) || !lua_getmetatable(L, idx)) return nullptr;
    lua_getfield(L, -1, "__qelclass");
    auto* c = static_cast<const ClassInfo*>(lua_touserdata(L, -1));
    lua_pop(L, 2);
    return c;
}

// Checks argument 1 as the receiver of a method. Calling obj.Move(5) with a dot makes 5 the self
// value, so the message reads "got number" and reminds the script to use a colon.
void* CheckSelf(lua_State* L, const ClassInfo* want, bool /*isObject*/) {
    if (!want) throw SelfError("the class is not exported");
    ToStatus st;
    void* p = ToPointer(L, 1, want, st);
    if (st == ToStatus::Ok) return p;
    if (st == ToStatus::Destroyed)
        throw SelfError("the " + want->name + " object has been destroyed (use qel.IsValid to test)");
    throw SelfError("self expected " + want->name + ", got " + LuaTypeName(L, 1) + " (call with ':')");
}

void ThrowArg(int idx, const std::string& expected) {
    throw ArgError(idx, expected);
}

void ThrowArg(int idx, const char* expected) {
    throw ArgError(idx, expected);
}

// Nil and a missing argument become an empty string, numbers are formatted by Lua, and other types
// throw. The length comes from Lua, so zero bytes inside a string survive.
std::string GetStringArg(lua_State* L, int idx) {
    switch (lua_type(L, idx)) {
        case LUA_TSTRING: {
            size_t n = 0;
            const char* p = lua_tolstring(L, idx, &n);
            return std::string(p, n);
        }
        case LUA_TNUMBER: {
            lua_pushvalue(L, idx);  // a copy, so the argument stays a number
            size_t n = 0;
            const char* p = lua_tolstring(L, -1, &n);
            std::string s(p, n);
            lua_pop(L, 1);
            return s;
        }
        case LUA_TNIL:
        case LUA_TNONE:
            return {};
        default:
            throw ArgError(idx, "string");
    }
}

const ClassInfo* RequireClass(const ClassInfo* c, const char* cppName) {
    if (!c) throw ScriptError("type not exported to Lua: " + Demangle(cppName));
    return c;
}

// Returns the object as class want, or throws ArgError. With allowNil, both nil and a destroyed
// engine object give null; a wrong type throws in either mode.
void* BoundPtrArg(lua_State* L, int idx, const ClassInfo* want, const char* cppName, bool allowNil) {
    RequireClass(want, cppName);
    ToStatus st;
    void* p = ToPointer(L, idx, want, st);
    switch (st) {
        case ToStatus::Ok:
            return p;
        case ToStatus::Nil:
            if (allowNil) return nullptr;
            break;
        case ToStatus::Destroyed:
            if (allowNil) return nullptr;
            throw ArgError(idx, want->name + " (the object has been destroyed)");
        case ToStatus::WrongType:
            break;
    }
    throw ArgError(idx, want->name);
}

// Writes the message into buf, which must have room for kErrMax bytes; longer text is cut. The
// failing argument must still be at its stack index, since its type is read here.
void FormatCallError(lua_State* L, char* buf, const MemberInfo* mi, const std::exception& e, int firstArg) {
    const char* name = mi ? mi->qualified.c_str() : "lua";
    bool isProp = mi && (mi->kind == MemberKind::Property || mi->kind == MemberKind::StaticProperty ||
                         mi->kind == MemberKind::Event || mi->kind == MemberKind::StaticEvent);
    if (auto* ae = dynamic_cast<const ArgError*>(&e)) {
        std::string got = LuaTypeName(L, ae->index);
        // In a __newindex(t, k, v) call the assigned value is argument 3, so the message leaves
        // out an argument number. Elsewhere the number counts from firstArg: index 3 with firstArg
        // 2 is reported as arg #2.
        if (isProp && ae->index == 3)
            std::snprintf(buf, kErrMax, "%s: expected %s, got %s", name, ae->what(), got.c_str());
        else
            std::snprintf(buf, kErrMax, "%s arg #%d: expected %s, got %s", name, ae->index - firstArg + 1,
                          ae->what(), got.c_str());
    } else {
        std::snprintf(buf, kErrMax, "%s: %s", name, e.what());
    }
}

bool Traits<const engine::TypeInfo*>::Is(lua_State* L, int idx) {
    // The exact type is compared because lua_isstring would also accept numbers.
    return lua_isnoneornil(L, idx) || lua_type(L, idx) == LUA_TSTRING || ClassOfTable(L, idx) != nullptr;
}

const engine::TypeInfo* Traits<const engine::TypeInfo*>::Get(lua_State* L, int idx) {
    if (lua_isnoneornil(L, idx)) return nullptr;
    if (lua_type(L, idx) == LUA_TSTRING) {
        const engine::TypeInfo* t = engine::TypeInfo::Find(lua_tostring(L, idx));
        if (!t) throw ArgError(idx, "name of an engine type");
        return t;
    }
    const ClassInfo* c = ClassOfTable(L, idx);
    // Plain tables and exported classes that have no engine type are both refused here.
    if (!c || !c->engineType) throw ArgError(idx, "class of an engine type");
    return c->engineType;
}

void Traits<const engine::TypeInfo*>::Push(lua_State* L, const engine::TypeInfo* t) {
    if (!t) {
        lua_pushnil(L);
        return;
    }
    // Prefers the class table, so scripts can compare types by identity. If this state has no
    // table for the class it pushes the type's name, which Get also accepts.
    const ClassInfo* c = Registry::Get().FindClassOfEngineType(t);
    StateData* sd = GetStateData(L);
    if (c && c->id < sd->classTables.size() && sd->classTables[c->id] != LUA_NOREF)
        lua_rawgeti(L, LUA_REGISTRYINDEX, sd->classTables[c->id]);
    else
        lua_pushstring(L, t->name);
}

// ---- references ------------------------------------------------------------

struct LuaRef::Holder {
    std::shared_ptr<StateToken> token;
    int ref = LUA_NOREF;
    ~Holder() {
        // Nothing is queued for an unset or nil reference, which owns no registry slot, or once
        // the state is closed. The unset test comes first because token may still be null then.
        if (ref == LUA_NOREF || ref == LUA_REFNIL || !token->L.load()) return;
        std::lock_guard lock(token->releaseMutex);
        // The slot number is queued instead of being released here, so this destructor does not
        // touch the Lua state and can run on another thread while scripts execute.
        token->refReleases.push_back(ref);
        token->hasReleases = true;
    }
};

LuaRef::LuaRef(lua_State* L, int idx) {
    StateData* sd = GetStateData(L);
    h_ = std::make_shared<Holder>();
    // The token must be set before ref, because the destructor follows it as soon as ref names a
    // real slot.
    h_->token = sd->token;
    // luaL_ref pops what it stores, so it gets a copy and the caller's stack is unchanged. A nil
    // value yields LUA_REFNIL, which reads back as nil in Push.
    lua_pushvalue(L, idx);
    h_->ref = luaL_ref(L, LUA_REGISTRYINDEX);
}

bool LuaRef::valid() const {
    return h_ && h_->token->L.load();
}
lua_State* LuaRef::state() const {
    return h_ ? h_->token->L.load() : nullptr;
}

// Pushes exactly one value in both cases, so callers can pop without looking at the result. L must
// be the state the value came from or one of its coroutines, as they share the registry.
bool LuaRef::Push(lua_State* L) const {
    if (!valid()) {
        lua_pushnil(L);
        return false;
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, h_->ref);
    return true;
}

int LuaRef::type() const {
    lua_State* L = state();
    if (!L) return LUA_TNONE;
    Push(L);
    int t = lua_type(L, -1);
    lua_pop(L, 1);
    return t;
}

std::string LuaRef::ToString() const {
    lua_State* L = state();
    if (!L) return {};
    int top = lua_gettop(L);
    lua_getglobal(L, "tostring");
    Push(L);
    std::string out;
    // tostring may run a script's __tostring, so the call is protected. An error or a result that
    // is not a string gives an empty string, and lua_settop clears whatever is left.
    if (lua_pcall(L, 1, 1, 0) == 0) {
        size_t n = 0;
        const char* p = lua_tolstring(L, -1, &n);
        if (p) out.assign(p, n);
    }
    lua_settop(L, top);
    return out;
}

double LuaRef::ToNumber() const {
    lua_State* L = state();
    if (!L) return 0;
    Push(L);
    // Follows Lua's own conversion: the string "12" gives 12, while a table or nil gives 0.
    double d = lua_tonumber(L, -1);
    lua_pop(L, 1);
    return d;
}

bool LuaRef::ToBool() const {
    lua_State* L = state();
    if (!L) return false;
    Push(L);
    // Lua truth applies: only nil and false are false, so 0 and an empty string give true.
    bool b = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    return b;
}

// ---- errors ----------------------------------------------------------------

void SetErrorSink(ErrorSink sink) {
    g_sink = std::move(sink);
}

// Tries the sink, then the scripts' __G__TRACKBACK__, then the console. L may be null, which skips
// the script step.
void ReportError(lua_State* L, const std::string& msg, const std::string& trace) {
    if (g_sink) {
        g_sink(msg, trace);
        return;
    }
    // The scripts' own routine, unless it is the one failing.
    if (L && !g_reporting) {
        int top = lua_gettop(L);
        lua_getglobal(L, "__G__TRACKBACK__");
        if (lua_isfunction(L, -1)) {
            g_reporting = true;
            lua_pushlstring(L, msg.data(), msg.size());
            lua_pushlstring(L, trace.data(), trace.size());
            int st = lua_pcall(L, 2, 0, 0);
            g_reporting = false;
            if (st == 0) {
                lua_settop(L, top);
                return;
            }
            const char* e = lua_tostring(L, -1);
            // If the routine itself fails, its error is logged and the original message still
            // reaches the console below.
            engine::Console::LogError(std::string("__G__TRACKBACK__ failed: ") + (e ? e : "?"));
        }
        lua_settop(L, top);
    }
    engine::Console::LogError("LUA ERROR: " + msg + "\n" + trace);
}

// Runs as the message handler of lua_pcall, before the failed call's stack is unwound, which is
// the one moment its traceback can be taken. It returns the message and leaves the trace in
// lastTrace.
int TracebackHandler(lua_State* L) {
    if (!lua_isstring(L, 1)) {
        if (luaL_callmeta(L, 1, "__tostring") && lua_isstring(L, -1)) {
            lua_replace(L, 1);
        } else {
            lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
            lua_replace(L, 1);
        }
    }
    // Level 1 starts the trace at the function that raised the error and leaves out this handler.
    luaL_traceback(L, L, nullptr, 1);
    StateData* sd = nullptr;
    // Reads the registry directly because GetStateData throws when the entry is missing. Here a
    // missing entry just means the trace is not kept.
    lua_pushlightuserdata(L, &g_stateKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    sd = static_cast<StateData*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    if (sd) {
        size_t n = 0;
        const char* t = lua_tolstring(L, -1, &n);
        sd->lastTrace.assign(t ? t : "", n);
    }
    lua_pop(L, 1);
    lua_settop(L, 1);
    return 1;
}

// Expects the function and its nargs arguments on top of the stack. On success they are replaced
// by the results, on failure by nothing.
bool ProtectedCall(lua_State* L, int nargs, int nres, std::string* errOut) {
    StateData* sd = GetStateData(L);
    // With 5 values on the stack and 2 arguments, the function is at 3. The handler goes in at 3
    // and moves the function to 4. Success removes the handler, so results start at 3; failure
    // cuts the stack back to 2.
    int base = lua_gettop(L) - nargs;  // the function
    lua_rawgeti(L, LUA_REGISTRYINDEX, sd->token->handlerRef);
    lua_insert(L, base);
    // Lua does not run the handler for out-of-memory errors, so without this an earlier trace
    // could be reported with the new message.
    sd->lastTrace.clear();
    int st = lua_pcall(L, nargs, nres, base);
    if (st == 0) {
        lua_remove(L, base);
        return true;
    }
    size_t n = 0;
    const char* m = lua_tolstring(L, -1, &n);
    std::string msg = m ? std::string(m, n) : std::string("(error)");
    // Copied because reporting can run scripts whose own failures overwrite lastTrace. The message
    // is copied too, before lua_settop drops the Lua string it points into.
    std::string trace = sd->lastTrace;
    lua_settop(L, base - 1);
    if (errOut) {
        *errOut = msg;  // the trace stays in lastTrace
    } else {
        ReportError(L, msg, trace);
    }
    return false;
}

}  // namespace qel::lua
