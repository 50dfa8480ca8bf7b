// The main-thread queue and the host of the keyed waits, for scripts.
#include "core/Scheduler.h"
#include "script/bind/Registry.h"

namespace qel::lua {

void LuaExport_Scheduler(Registry& r) {
    auto q = r.ns("qel");
    q.delegate<Scheduler::Action>("Scheduler.Action");
    q.cls<Scheduler>("Scheduler")
        .base<engine::MonoBehaviour>()
        .prop<&Scheduler::Instance>("Instance")
        .method<&Scheduler::performFuncs>("performFuncs", {}, {"func"})
        .method<&Scheduler::Reset>("Reset")
        .method<&Scheduler::Run>("Run");
    engine::ComponentRegistry::Register<Scheduler>();
}

QEL_LUA_EXPORT(Scheduler)

}  // namespace qel::lua
