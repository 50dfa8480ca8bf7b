// Cost of the binding layer against hand-written Lua C API code doing the
// same work: (a) a bound method call from Lua, (b) a C++ call into Lua
// through the delegate glue, (c) a property read. Prints the ratios and,
// last, "lua-binding: ratio=<worst>".
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "engine/console.h"
#include "script/bind/LuaState.h"

namespace {

using namespace qel::lua;

// Exposes one small class to Lua twice, through the binding registry and through C functions
// written by hand, and runs identical Lua loops on both objects. The objects are the globals
// "ours" and "raw", so one compiled loop serves either side and only the global it is given
// differs. Calls from C++ into Lua are compared separately, with a bound callback and a raw
// protected call both invoking the same Lua function. Each figure is the best of five timings, and
// the highest ratio is the result.
struct Counter {
    double value = 1.5;
    double Twice(double x) { return x * 2 + value; }
    double Value() const { return value; }
};

// The hand-written baseline: plain userdata, one metatable check.
const char* kRawMeta = "bench.Counter";
int RawTwice(lua_State* L) {
    auto* c = static_cast<Counter*>(luaL_checkudata(L, 1, kRawMeta));
    lua_pushnumber(L, c->Twice(luaL_checknumber(L, 2)));
    return 1;
}
// Handles reads on the raw object. "value" is answered directly, and any other key is looked up in
// the method table held as upvalue 1, giving nil if absent. A call such as o:Twice(i) therefore
// passes through here first to fetch the function.
int RawIndex(lua_State* L) {
    auto* c = static_cast<Counter*>(luaL_checkudata(L, 1, kRawMeta));
    const char* k = lua_tostring(L, 2);
    if (k && std::strcmp(k, "value") == 0) {
        lua_pushnumber(L, c->value);
        return 1;
    }
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(1));
    return 1;
}

// Keeps the fastest of five runs, since interference from the rest of the machine can only add
// time.
double Seconds(const std::function<void()>& fn) {
    double best = 1e9;
    for (int rep = 0; rep < 5; ++rep) {
        auto t0 = std::chrono::steady_clock::now();
        fn();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

}  // namespace

int main() {
    engine::Console::SetEcho(false);
    auto& reg = Registry::Get();
    reg.ns("bench")
        .cls<Counter>("Counter")
        .singleton()
        .method<&Counter::Twice>("Twice")
        .prop<&Counter::Value>("value");
    using Cb = qel::Callback<void(double)>;
    // The class and this delegate type are registered before state.Bind() below.
    reg.delegate<Cb>("bench.NumberDelegate");

    LuaState state;
    state.Bind();
    lua_State* L = state.L();
    Counter ours, raw;

    PushRawPtr(L, ClassSlot<Counter>::info, &ours);
    lua_setglobal(L, "ours");
    // Lua owns this block, which receives its own copy of raw and is freed by the collector.
    auto* ud = static_cast<Counter*>(lua_newuserdata(L, sizeof(Counter)));
    *ud = raw;
    // Stores the metatable in the registry under the name that luaL_checkudata looks up in
    // RawTwice and RawIndex.
    luaL_newmetatable(L, kRawMeta);
    lua_newtable(L);
    lua_pushcfunction(L, RawTwice);
    lua_setfield(L, -2, "Twice");
    // Pops the method table and makes it the closure's upvalue 1, which leaves the metatable on
    // top for the next line.
    lua_pushcclosure(L, RawIndex, 1);
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, -2);
    lua_setglobal(L, "raw");

    const int N = 5'000'000;
    // Compiles the loop once and returns a function that runs it on a named global. The object
    // arrives as "..." and is kept in a local, so the global lookup is not repeated in each
    // iteration.
    auto loop = [&](const char* body) {
        std::string chunk =
            "local o = ... local s = 0 for i = 1, " + std::to_string(N) + " do " + body + " end return s";
        luaL_loadstring(L, chunk.c_str());
        // The registry reference keeps the compiled chunk alive between runs and takes it off the
        // stack.
        int f = luaL_ref(L, LUA_REGISTRYINDEX);
        return [L, f](const char* global) {
            lua_rawgeti(L, LUA_REGISTRYINDEX, f);
            lua_getglobal(L, global);
            if (lua_pcall(L, 1, 1, 0) != 0) std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
            // Exactly one value is left after the call, either the result or the error message, so
            // one pop balances the stack in both cases.
            lua_pop(L, 1);
        };
    };
    auto call = loop("s = s + o:Twice(i)");
    double aOurs = Seconds([&] { call("ours"); });
    double aRaw = Seconds([&] { call("raw"); });
    auto prop = loop("s = s + o.value");
    double cOurs = Seconds([&] { prop("ours"); });
    double cRaw = Seconds([&] { prop("raw"); });

    // (b) C++ -> Lua: the delegate glue against a raw protected call.
    state.DoString("sum = 0 function onNumber(x) sum = sum + x end");
    lua_getglobal(L, "onNumber");
    // Reads the function without popping it, because luaL_ref on the next line takes that same
    // stack entry for the raw side.
    Cb cb = Traits<Cb>::Get(L, -1);
    int fref = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pushcfunction(L, TracebackHandler);
    int href = luaL_ref(L, LUA_REGISTRYINDEX);
    const int M = 2'000'000;
    double bOurs = Seconds([&] {
        for (int i = 0; i < M; ++i) cb(i);
    });
    double bRaw = Seconds([&] {
        for (int i = 0; i < M; ++i) {
            // The handler is pushed first and so sits at top + 1, the index given to lua_pcall.
            // The handler stays on the stack after the call, and lua_settop removes it together
            // with any error message, so the stack does not grow over 2,000,000 calls.
            int top = lua_gettop(L);
            lua_rawgeti(L, LUA_REGISTRYINDEX, href);
            lua_rawgeti(L, LUA_REGISTRYINDEX, fref);
            lua_pushnumber(L, i);
            if (lua_pcall(L, 1, 0, top + 1) != 0) std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
            lua_settop(L, top);
        }
    });

    // Both sides of each pair make the same number of calls, so total times can be divided
    // directly. A ratio above 1 means the binding layer is slower.
    double ra = aOurs / aRaw, rb = bOurs / bRaw, rc = cOurs / cRaw;
    std::printf("(a) method call: ours %.1f ns, raw %.1f ns, ratio %.3f\n", aOurs / N * 1e9, aRaw / N * 1e9,
                ra);
    std::printf("(b) delegate call: ours %.1f ns, raw %.1f ns, ratio %.3f\n", bOurs / M * 1e9, bRaw / M * 1e9,
                rb);
    std::printf("(c) property read: ours %.1f ns, raw %.1f ns, ratio %.3f\n", cOurs / N * 1e9, cRaw / N * 1e9,
                rc);
    std::printf("lua-binding: ratio=%.3f\n", std::max({ra, rb, rc}));
    return 0;
}
