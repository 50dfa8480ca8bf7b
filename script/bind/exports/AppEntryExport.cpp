// The root component as scripts see it: the restart request and the
// frame-rate label switch, and a provoked native crash for testing the
// crash reporting.
#include "core/AppEntry.h"
#include "script/bind/Registry.h"

namespace qel::lua {

void LuaExport_AppEntry(Registry& r) {
    r.ns("qel")
        .cls<AppEntry>("AppEntry")
        .base<engine::MonoBehaviour>()
        .prop<&AppEntry::Instance>("Instance")
        .field<&AppEntry::Restart>("Restart")
        .field<&AppEntry::ShowFps>("ShowFps")
        .method<&AppEntry::TestCrash>("TestCrash");
}

QEL_LUA_EXPORT(AppEntry)

}  // namespace qel::lua
