// The placeholder component of the root object.
#include "core/Session.h"
#include "script/bind/Registry.h"

namespace qel::lua {

void LuaExport_Session(Registry& r) {
    r.ns("qel")
        .cls<Session>("Session")
        .base<engine::MonoBehaviour>()
        .prop<&Session::Instance>("Instance")
        .method<&Session::Reset>("Reset")
        .method<&Session::Run>("Run");
    engine::ComponentRegistry::Register<Session>();
}

QEL_LUA_EXPORT(Session)

}  // namespace qel::lua
