// Local notifications as scripts send them: delays in seconds, colours as
// Color values, the plug-in's class name as a setting.
#include "platform/LocalNotification.h"
#include "script/bind/Registry.h"

namespace qel::lua {

namespace {

// Registers the calls that schedule and cancel local notifications, together with the execute mode
// names and the class name setting. Overloaded senders are picked by casting to an exact
// signature, and the numbered variants are bound under their own names. The class name is a static
// string, so a value set by one script is seen by every later reader.
std::string ClassName() {
    return LocalNotification::fullClassName;
}
void SetClassName(const std::string& name) {
    LocalNotification::fullClassName = name;
}

}  // namespace

void LuaExport_LocalNotification(Registry& r) {
    using L = LocalNotification;
    using Str = const std::string&;
    using C = engine::Color;
    auto q = r.ns("qel");
    // The long SendNotification takes its mode as an int32_t, not as this enumeration type, and
    // the default there is written as the number 2.
    q.enumeration<NotificationExecuteMode>("NotificationExecuteMode")
        .value("Inexact", NotificationExecuteMode::Inexact)
        .value("Exact", NotificationExecuteMode::Exact)
        .value("ExactAndAllowWhileIdle", NotificationExecuteMode::ExactAndAllowWhileIdle);
    // The two SendNotification forms differ in argument count: the short one takes 4, the long one
    // 14 with the last five defaulted, so 9 to 14. The repeating forms accept 10 or 11 and 13 or
    // 14. These ranges do not overlap, and a new default must not make them do so. Each name list
    // has to match its cast signature in length and order.
    q.cls<L>("LocalNotification")
        .prop<&ClassName, &SetClassName>("fullClassName")
        .method<static_cast<void (*)(int32_t, double, Str, Str)>(&L::SendNotification)>(
            "SendNotification", {}, {"id", "delay", "title", "message"})
        .method<static_cast<void (*)(int32_t, double, Str, Str, Str, C, Str, Str, Str, bool, bool, bool, Str,
                                     int32_t)>(&L::SendNotification)>(
            "SendNotification", defaults(true, true, true, std::string(), int32_t(2)),
            {"id", "delay", "title", "message", "subText", "bgColor", "summaryJson", "frontendParams",
             "soundName", "sound", "vibrate", "lights", "bigIcon", "executeMode"})
        .method<&L::SendNotification2>("SendNotification2", {},
                                       {"id", "delay", "title", "message", "color", "summaryJson"})
        .method<&L::SendNotification3>(
            "SendNotification3", {},
            {"id", "delay", "title", "message", "color", "summaryJson", "frontendParams"})
        .method<&L::SendNotification4>(
            "SendNotification4", {},
            {"id", "delay", "title", "message", "subText", "color", "summaryJson", "frontendParams"})
        .method<&L::SendNotification5>("SendNotification5", {},
                                       {"id", "delay", "title", "message", "subText", "color", "summaryJson",
                                        "frontendParams", "soundName"})
        .method<&L::SendNotification6>("SendNotification6", {},
                                       {"id", "delay", "title", "message", "subText", "color", "summaryJson",
                                        "frontendParams", "soundName", "bigIcon"})
        .method<static_cast<void (*)(int32_t, double, double, Str, Str, Str, C, Str, Str, Str, Str)>(
            &L::SendRepeatingNotification)>(
            "SendRepeatingNotification", defaults(std::string()),
            {"id", "delay", "timeout", "title", "message", "subText", "bgColor", "summaryJson",
             "frontendParams", "soundName", "bigIcon"})
        .method<static_cast<void (*)(int32_t, double, double, Str, Str, Str, C, Str, Str, Str, bool, bool,
                                     bool, Str)>(&L::SendRepeatingNotification)>(
            "SendRepeatingNotification", defaults(std::string()),
            {"id", "delay", "timeout", "title", "message", "subText", "bgColor", "summaryJson",
             "frontendParams", "soundName", "sound", "vibrate", "lights", "bigIcon"})
        .method<&L::CancelNotification>("CancelNotification", {}, {"id"})
        .method<&L::CancelAllNotifications>("CancelAllNotifications");
}

// Matches the suffix of LuaExport_LocalNotification.
QEL_LUA_EXPORT(LocalNotification)

}  // namespace qel::lua
