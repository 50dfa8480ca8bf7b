/*
 * Builds script directories on each call, two under the application path and two under the
 * persistent data directory.
 */
#include "core/LuaConst.h"

#include "core/QELDef.h"

std::string LuaConst::luaDir() {
    return QELDef::AppPath() + "/Quelmora/Lua";
}
std::string LuaConst::toluaDir() {
    return QELDef::AppPath() + "/Quelmora/Bind/Lua";
}
std::string LuaConst::luaResDir() {
    return QELDef::DataPath() + "/" + osDir + "/Lua";
}
std::string LuaConst::zbsDir() {
    return luaResDir() + "/mobdebug/";
}
