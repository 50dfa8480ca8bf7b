// Core types of the Lua binding layer: class descriptors, the userdata
// layouts that carry program objects into Lua, and the per-state data.
#pragma once

#include <lua.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/object.h"
#include "engine/task.h"

namespace engine {
class MonoBehaviour;
}

namespace qel::lua {

// Every userdata of ours starts with this header: a magic word, so foreign
// userdata (LPeg patterns, sqlite handles) is never mistaken for ours, and
// the id of its class.
inline constexpr uint32_t kUdMagic = 0x51454C55u;

struct UdHeader {
    uint32_t magic;
    uint32_t classId;
};
// Destroyable engine objects: no __gc, resolved through the object table.
struct HandleUd {
    UdHeader h;
    uint32_t slot;
    uint32_t generation;
};
// Objects living for the process (singletons) and, with `hold`, shared ones.
struct PtrUd {
    UdHeader h;
    void* ptr;
};
struct SharedUd {
    UdHeader h;
    void* ptr;
    std::shared_ptr<void> hold;
};
// Value types are stored inline right after the header.
inline constexpr size_t kValueOffset = sizeof(UdHeader);

enum class Storage : uint8_t { Static, Handle, Raw, Shared, Value };

struct ClassInfo;
struct MemberInfo;

// Getter/setter entry points, called straight from __index/__newindex with
// the object (or nothing, for statics) at index 1 and the value at index 3.
using DirectFn = int (*)(lua_State*, const MemberInfo*);

struct Signature {
    std::vector<std::string> params;
    std::vector<std::string> results;
    std::vector<std::string> paramNames;
    int defaults = 0;  // trailing parameters that may be left out
};

using BodyFn = int (*)(lua_State*, const MemberInfo*, const void*);

struct Overload {
    lua_CFunction fn = nullptr;                      // entry with (member, defaults) upvalues
    BodyFn body = nullptr;                           // the same call, for overload dispatch
    int firstArg = 1;                                // 2 when self comes first
    int minArgs = 0, maxArgs = 0;                    // Lua arguments, self not counted
    bool (*check)(lua_State*, int first) = nullptr;  // cheap type test of the arguments
    Signature sig;
    std::shared_ptr<void> data;  // default values, when any
};

enum class MemberKind { Method, StaticMethod, Property, StaticProperty, Event, StaticEvent, Metamethod };

struct MemberInfo {
    MemberKind kind = MemberKind::Method;
    std::string name;
    std::string qualified;  // "qel.Core:Run", "qel.Core.Instance"
    std::vector<Overload> overloads;
    DirectFn get = nullptr, set = nullptr;
    std::string typeName;  // properties and events
    std::shared_ptr<void> data;
    const ClassInfo* owner = nullptr;
    bool IsStatic() const {
        return kind == MemberKind::StaticMethod || kind == MemberKind::StaticProperty ||
               kind == MemberKind::StaticEvent;
    }
};

struct BaseLink {
    ClassInfo* base;
    void* (*up)(void*);    // derived -> base pointer
    void* (*down)(void*);  // base -> derived pointer
};

struct ClassInfo {
    uint32_t id = 0;
    std::string name;                  // Lua path: "qel.Core", "ResManager.LoadDelegate"
    std::vector<std::string> aliases;  // further paths of the same class table
    std::string cppName;               // for messages
    Storage storage = Storage::Static;
    const engine::TypeInfo* engineType = nullptr;
    void* (*fromObject)(engine::Object*) = nullptr;  // engine classes: Object* -> this class
    std::vector<BaseLink> bases;
    std::vector<std::unique_ptr<MemberInfo>> members;
    std::vector<uint8_t> isA;  // by class id, filled when a state is built
    size_t valueSize = 0;
    bool (*valueEq)(const void*, const void*) = nullptr;
    std::string (*toString)(const void*) = nullptr;

    bool IsA(const ClassInfo* other) const { return other->id < isA.size() && isA[other->id]; }
    MemberInfo* FindMember(const std::string& n, bool isStatic) const;
    bool HasProperties() const;
};

struct EnumInfo {
    std::string name;
    std::string cppName;
    std::vector<std::pair<std::string, int64_t>> values;
};

// Per-type slot of the registered descriptor (null while not exported).
template <class T>
struct ClassSlot {
    static inline ClassInfo* info = nullptr;
};

// A Lua error to raise: thrown inside thunks, raised after the catch block.
class ScriptError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A wrong argument; the thunk adds the member's name and the position.
class ArgError : public std::runtime_error {
  public:
    ArgError(int idx, std::string expected) : std::runtime_error(expected), index(idx) {}
    int index;
};

// Raised on `self` problems (wrong type, destroyed object).
class SelfError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Shared by the state and every callback made from it. The state clears `L`
// when it closes, which makes those callbacks inert.
struct StateToken {
    std::atomic<lua_State*> L{nullptr};  // read by callbacks dying on other threads
    int handlerRef = LUA_NOREF;
    uint64_t serial = 0;

    struct Release {
        int funcId, selfId, funcRef, selfRef;
    };
    std::mutex releaseMutex;
    std::vector<Release> releases;  // under releaseMutex
    std::vector<int> refReleases;   // plain registry refs (LuaRef), under releaseMutex
    std::atomic<bool> hasReleases{false};
};

struct DelegateCore;

struct StateData {
    std::shared_ptr<StateToken> token;
    lua_State* L = nullptr;
    int handleCache = LUA_NOREF;  // slot -> handle userdata (weak values)
    int sharedCache = LUA_NOREF;  // pointer -> shared userdata (weak values)
    int internTable = LUA_NOREF;  // value -> id
    int internById = LUA_NOREF;   // id -> value
    int lastTraceRef = LUA_NOREF;
    std::vector<int> metatables;  // by class id
    std::vector<int> classTables;
    std::unordered_map<int, int> internCounts;
    int nextInternId = 1;
    std::unordered_map<uint64_t, std::weak_ptr<DelegateCore>> delegates;
    engine::Ref<engine::MonoBehaviour> waitHost;
    std::string lastTrace;  // stack trace of the last error seen by the handler
    // Frame watchdog (LuaState::SetWatchdog): the frame it was armed in and
    // when that frame's scripts must have returned.
    double watchdogSeconds = 0;
    int watchdogFrame = -1;
    std::chrono::steady_clock::time_point watchdogDeadline{};
};

StateData* GetStateData(lua_State* L);
void AttachStateData(lua_State* L, StateData* sd);

// Object transport (out of line, once per kind).
void PushObject(lua_State* L, engine::Object* obj);
void PushRawPtr(lua_State* L, const ClassInfo* cls, void* ptr);
void PushShared(lua_State* L, const ClassInfo* cls, void* ptr, std::shared_ptr<void> hold);
void* PushValueSlot(lua_State* L, const ClassInfo* cls);

enum class ToStatus { Ok, Nil, WrongType, Destroyed };
// The object at idx as a pointer to `want` (converted along the bases).
void* ToPointer(lua_State* L, int idx, const ClassInfo* want, ToStatus& status);
// The shared hold behind a shared userdata (empty otherwise).
std::shared_ptr<void> ToSharedHold(lua_State* L, int idx);
// The class of the userdata at idx, or null.
const ClassInfo* UdClass(lua_State* L, int idx);
// The class behind a class table (type arguments), or null.
const ClassInfo* ClassOfTable(lua_State* L, int idx);

// Self of a method call: checked, converted; throws SelfError.
void* CheckSelf(lua_State* L, const ClassInfo* want, bool isObject);

// The type names used in messages and in the API reference.
std::string LuaTypeName(lua_State* L, int idx);

// Errors raised in Lua callbacks go here: message and stack trace.
using ErrorSink = std::function<void(const std::string& msg, const std::string& trace)>;
void SetErrorSink(ErrorSink sink);
// Reports through the sink; without one, to the state's "__G__TRACKBACK__"
// (or the console when the scripts define none).
void ReportError(lua_State* L, const std::string& msg, const std::string& trace);

// Message handler for lua_pcall: keeps the stack trace, returns the message.
int TracebackHandler(lua_State* L);
// Protected call of the function below nargs arguments, with the cached
// handler. On failure reports the error and returns false; the stack is
// left with nres results on success and nothing on failure. With errOut the
// message goes there (the trace in StateData::lastTrace) instead of the report.
bool ProtectedCall(lua_State* L, int nargs, int nres, std::string* errOut = nullptr);

std::string Demangle(const char* mangled);

}  // namespace qel::lua
