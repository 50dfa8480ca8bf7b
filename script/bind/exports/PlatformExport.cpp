// The run platforms, as scripts compare them.
#include "core/Platform.h"
#include "script/bind/Registry.h"

namespace qel::lua {

// Each script name is spelled exactly as its enumerator, and the number comes from the enumerator
// itself, so renumbering Platform needs no change here. A new enumerator stays unknown to scripts
// until it gets a line of its own.
void LuaExport_Platform(Registry& r) {
    r.ns("qel")
        .enumeration<Platform>("Platform")
        .value("UNKNOWN", Platform::UNKNOWN)
        .value("WIN_EDITOR", Platform::WIN_EDITOR)
        .value("WIN_PLAYER", Platform::WIN_PLAYER)
        .value("OSX_EDITOR", Platform::OSX_EDITOR)
        .value("OSX_PLAYER", Platform::OSX_PLAYER)
        .value("ANDROID_WIN", Platform::ANDROID_WIN)
        .value("IOS_WIN", Platform::IOS_WIN)
        .value("ANDROID_OSX", Platform::ANDROID_OSX)
        .value("IOS_OSX", Platform::IOS_OSX)
        .value("ANDROID", Platform::ANDROID)
        .value("IOS", Platform::IOS)
        .value("LINUX_PLAYER", Platform::LINUX_PLAYER);
}

QEL_LUA_EXPORT(Platform)

}  // namespace qel::lua
