// Where the Lua binding layer looks for scripts in development runs, and
// which debugging libraries it opens.
#pragma once

#include <string>

class LuaConst {
  public:
    // Game scripts in development runs.
    static std::string luaDir();
    // The binding layer's own scripts in development runs.
    static std::string toluaDir();
    static inline const std::string osDir = "Android";
    static std::string luaResDir();
    // Remote debugger scripts.
    static std::string zbsDir();
    static inline bool openLuaSocket = true;
    static inline bool openZbsDebugger = false;
};
