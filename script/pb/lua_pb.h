// The "pb" Lua module: lua-protobuf's public API (load compiled descriptor
// sets, encode and decode messages as tables, type queries, options) over
// our own descriptor reader and wire codec. docs/lua-pb.md lists it.
#pragma once

#include <lua.hpp>

extern "C" int luaopen_pb(lua_State* L);
