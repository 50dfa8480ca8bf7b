// Focus, pause, quit and back-key callbacks that scripts assign.
#include "core/Director.h"
#include "script/bind/Registry.h"

namespace qel::lua {

void LuaExport_Director(Registry& r) {
    auto q = r.ns("qel");
    // Focus and pause share one callback type, as do quit and the
    // parameterless actions of the scheduler: the first name is the one shown.
    q.delegate<ApplicationFocusDelegate>("Director.ApplicationFocusDelegate");
    q.delegate<ApplicationPauseDelegate>("Director.ApplicationPauseDelegate");
    q.delegate<ApplicationQuitDelegate>("Director.ApplicationQuitDelegate");
    q.delegate<ApplicationInputDelegate>("Director.ApplicationInputDelegate");
    q.cls<Director>("Director")
        .base<engine::MonoBehaviour>()
        .prop<&Director::Instance>("Instance")
        .field<&Director::OnApplicationFocusDelegate>("OnApplicationFocusDelegate")
        .field<&Director::OnApplicationPauseDelegate>("OnApplicationPauseDelegate")
        .field<&Director::OnApplicationQuitDelegate>("OnApplicationQuitDelegate")
        .field<&Director::OnApplicationInputDelegate>("OnApplicationInputDelegate")
        .method<&Director::Reset>("Reset")
        .method<&Director::Run>("Run");
    engine::ComponentRegistry::Register<Director>();
}

QEL_LUA_EXPORT(Director)

}  // namespace qel::lua
