// Schemas and messages both come from outside. Input: a 16-bit little-endian
// length, that many bytes of binary schema, then the message, decoded as
// every type of the schema (plain and 0-packed).
#include <cstdint>
#include <string>

#include "script/sproto/lua_sproto.h"

namespace {

int Run(lua_State* L) {
    auto* data = static_cast<const char*>(lua_touserdata(L, 1));
    auto size = static_cast<size_t>(lua_tointeger(L, 2));
    if (size < 2) return 0;  // no schema length: nothing to load
    lua_settop(L, 0);
    luaopen_sproto_core(L);
    size_t n = size >= 2 ? (static_cast<uint8_t>(data[0]) | static_cast<uint8_t>(data[1]) << 8) : 0;
    if (n > size - 2) n = size >= 2 ? size - 2 : 0;
    lua_pushlstring(L, data + 2 + n, size - 2 - n);
    lua_setglobal(L, "msg");
    lua_pushlstring(L, data + 2, n);
    lua_setglobal(L, "schema");
    lua_setglobal(L, "core");
    const char* chunk =
        "local sp = core.newproto(schema)\n"
        "pcall(core.unpack, msg)\n"
        "if not sp then return end\n"
        "for _, name in ipairs({'Person', 'Data', 'Item', 'Attr', 'package'}) do\n"
        "  local t = core.querytype(sp, name)\n"
        "  if t then\n"
        "    local ok, r = pcall(core.decode, t, msg)\n"
        "    if ok then pcall(core.encode, t, r) end\n"
        "    local ok2, u = pcall(core.unpack, msg)\n"
        "    if ok2 then pcall(core.decode, t, u) end\n"
        "  end\n"
        "end\n"
        "for tag = 0, 8 do pcall(core.protocol, sp, tag) end\n";
    if (luaL_dostring(L, chunk) != 0) lua_pop(L, 1);
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    lua_pushcfunction(L, Run);
    lua_pushlightuserdata(L, const_cast<uint8_t*>(data));
    lua_pushinteger(L, static_cast<lua_Integer>(size));
    lua_pcall(L, 2, 0, 0);
    lua_close(L);
    return 0;
}
