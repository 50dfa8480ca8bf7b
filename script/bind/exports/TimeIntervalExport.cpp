// The light-sweep effect component: scripts add it and tune its interval.
#include "script/bind/Registry.h"
#include "support/TimeInterval.h"

namespace qel::lua {

void LuaExport_TimeInterval(Registry& r) {
    r.cls<TimeInterval>("TimeInterval")
        .base<engine::MonoBehaviour>()
        .field<&TimeInterval::offset>("offset")
        .field<&TimeInterval::Interval>("Interval")
        // Read only: a script's handle does not own the material it names.
        .readonly<&TimeInterval::material>("material")
        .method<&TimeInterval::Reset>("Reset");
    engine::ComponentRegistry::Register<TimeInterval>();
}

QEL_LUA_EXPORT(TimeInterval)

}  // namespace qel::lua
