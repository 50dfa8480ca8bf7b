// Where development runs look for scripts, and the debugging switches.
#include "core/LuaConst.h"
#include "script/bind/Registry.h"

namespace qel::lua {

void LuaExport_LuaConst(Registry& r) {
    r.cls<LuaConst>("LuaConst")
        .prop<&LuaConst::luaDir>("luaDir")
        .prop<&LuaConst::toluaDir>("toluaDir")
        .field<&LuaConst::osDir>("osDir")
        .prop<&LuaConst::luaResDir>("luaResDir")
        .prop<&LuaConst::zbsDir>("zbsDir")
        .field<&LuaConst::openLuaSocket>("openLuaSocket")
        .field<&LuaConst::openZbsDebugger>("openZbsDebugger");
}

QEL_LUA_EXPORT(LuaConst)

}  // namespace qel::lua
