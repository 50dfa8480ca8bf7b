// Downloaded scripts: a scrambled file in the persistent resource directory,
// read back through the script file reader and compiled as the loader does.
// Precompiled chunks are left out: LuaJIT does not check bytecode, and the
// downloader has verified every script against the catalogue's MD5.
#include <unistd.h>
#include <lua.hpp>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "FuzzScratch.h"
#include "engine/console.h"
#include "script/LuaFileUtils.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fs::path dir = [] {
        engine::Console::SetEcho(false);
        fs::path d = fuzzscratch::Dir("lua");
        qel::LuaFileUtils::SetResolver(qel::LuaFileUtils::DirectoryResolver(d.string(), ""));
        return d;
    }();
    static lua_State* L = luaL_newstate();
    std::ofstream(dir / "game.lua", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    auto bytes = qel::LuaFileUtils::ReadFile("game", {"?.lua"});
    if (!bytes || (!bytes->empty() && (*bytes)[0] == LUA_SIGNATURE[0])) return 0;
    if (luaL_loadbuffer(L, bytes->data(), bytes->size(), "@game.lua") == 0 || lua_isstring(L, -1))
        lua_pop(L, 1);
    lua_settop(L, 0);
    return 0;
}
