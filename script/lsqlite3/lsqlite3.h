// The "sqlite3" Lua module over SQLite, with the public Lua API of
// LuaSQLite3 (docs/lsqlite3.md lists what is provided).
#pragma once

#include <lua.hpp>

extern "C" int luaopen_lsqlite3(lua_State* L);
