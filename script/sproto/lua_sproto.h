// The "sproto.core" Lua module: the native side that the sproto Lua layer
// calls (schemas from their binary form, encode, decode, 0-packing and
// protocol queries), to sproto's published wire format. docs/lua-pb.md lists it.
#pragma once

#include <lua.hpp>

extern "C" int luaopen_sproto_core(lua_State* L);
