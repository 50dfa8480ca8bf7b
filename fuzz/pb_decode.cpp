// Descriptor sets and messages both come from outside (downloaded schemas,
// server bytes). Input: a 16-bit little-endian length, that many bytes of
// descriptor set, then the message, decoded as every type the set defines.
#include <cstdint>
#include <cstring>
#include <string>

#include "script/pb/lua_pb.h"

namespace {

int Run(lua_State* L) {
    auto* data = static_cast<const char*>(lua_touserdata(L, 1));
    auto size = static_cast<size_t>(lua_tointeger(L, 2));
    if (size < 2) return 0;  // no schema length: nothing to load
    lua_settop(L, 0);
    luaopen_pb(L);
    int pb = lua_gettop(L);
    size_t n = size >= 2 ? (static_cast<uint8_t>(data[0]) | static_cast<uint8_t>(data[1]) << 8) : 0;
    if (n > size - 2) n = size >= 2 ? size - 2 : 0;
    lua_getfield(L, pb, "load");
    lua_pushlstring(L, data + 2, n);
    lua_call(L, 1, 0);
    std::string msg(data + 2 + n, size - 2 - n);
    // Each type in turn; a decode error is the expected answer to bad bytes.
    lua_getfield(L, pb, "types");
    lua_call(L, 0, 1);
    int iter = lua_gettop(L);
    for (int i = 0; i < 64; ++i) {
        lua_pushvalue(L, iter);
        lua_call(L, 0, 3);
        if (lua_isnil(L, -3)) break;
        lua_getfield(L, pb, "decode");
        lua_pushvalue(L, -4);
        lua_pushlstring(L, msg.data(), msg.size());
        if (lua_pcall(L, 2, 1, 0) == 0) {  // what decodes encodes again
            lua_getfield(L, pb, "encode");
            lua_pushvalue(L, -5);
            lua_pushvalue(L, -3);
            lua_pcall(L, 2, 1, 0);
            lua_pop(L, 1);
        }
        lua_pop(L, 4);
    }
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
