// The scripts' door to the main-thread queue.
#include "core/Dispacther.h"
#include "script/bind/Registry.h"

namespace qel::lua {

void LuaExport_Dispacther(Registry& r) {
    r.ns("qel")
        .cls<Dispacther>("Dispacther")
        .singleton()
        .prop<&Dispacther::Instance>("Instance")
        .method<&Dispacther::dispatchToMainThread>("dispatchToMainThread", {}, {"func"});
}

QEL_LUA_EXPORT(Dispacther)

}  // namespace qel::lua
