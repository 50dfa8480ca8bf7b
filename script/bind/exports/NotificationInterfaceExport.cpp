// Local notifications and the pause and resume callback of the notification
// component, as scripts use them.
#include "platform/LocalNotification.h"
#include "platform/NotificationInterface.h"
#include "script/bind/Registry.h"

namespace qel::lua {

void LuaExport_NotificationInterface(Registry& r) {
    auto q = r.ns("qel");
    q.delegate<NotificationInterface::NotifyCallback>("NotificationInterface.NotifyCallback");
    q.cls<NotificationInterface>("NotificationInterface")
        .base<engine::MonoBehaviour>()
        .prop<&NotificationInterface::Instance>("Instance")
        .method<&NotificationInterface::Reset>("Reset")
        .field<&NotificationInterface::onAppPause>("onAppPause");
}

QEL_LUA_EXPORT(NotificationInterface)

}  // namespace qel::lua
