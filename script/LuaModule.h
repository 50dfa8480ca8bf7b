// Helpers shared by our native Lua modules: registration of a module whose
// functions share one state object, and exact 64-bit integers as text.
#pragma once

#include <lua.hpp>

#include <cstdint>

namespace qel::lua {

// Pushes the module table and records it as `_LOADED[name]`, so that
// `require(name)` finds it.
inline void NewModule(lua_State* L, const char* name, const luaL_Reg* fns, int stateIdx) {
    lua_newtable(L);
    for (const luaL_Reg* r = fns; r->name; ++r) {
        lua_pushvalue(L, stateIdx);
        lua_pushcclosure(L, r->func, 1);
        lua_setfield(L, -2, r->name);
    }
    lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
    lua_pushvalue(L, -2);
    lua_setfield(L, -2, name);
    lua_pop(L, 1);
}

// Pushes the decimal text of a 64-bit integer (for values a double would
// round). Digits by hand: large ids are common and snprintf is slow.
inline void PushDecimal(lua_State* L, uint64_t bits, bool isSigned) {
    char buf[24];
    char* end = buf + sizeof buf;
    char* p = end;
    bool negative = isSigned && static_cast<int64_t>(bits) < 0;
    uint64_t u = negative ? 0 - bits : bits;
    do {
        *--p = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u);
    if (negative) *--p = '-';
    lua_pushlstring(L, p, static_cast<size_t>(end - p));
}

}  // namespace qel::lua
