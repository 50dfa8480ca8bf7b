// Registration of a native Lua module whose functions share one state
// object (the value at `stateIdx`, as each function's first upvalue).
#pragma once

#include <lua.hpp>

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

}  // namespace qel::lua
