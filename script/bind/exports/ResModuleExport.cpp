// The resource module's path operations, which scripts call directly.
#include "res/module/ResModule.h"
#include "script/bind/Registry.h"

namespace qel::lua {

// GetABUrl and GetABUrls give isAB a default of false, so GetABUrl(url) means GetABUrl(url,
// false), the same form TryLoadAsset uses. The three GetRes-style lookups with withFileProtocol
// list no defaults here.
void LuaExport_ResModule(Registry& r) {
    r.cls<ResModule>("ResModule")
        .base<engine::MonoBehaviour>()
        .method<&ResModule::GetResInfo>("GetResInfo", {}, {"url", "withFileProtocol", "isLua"})
        .method<&ResModule::GetInDataResInfo>("GetInDataResInfo", {}, {"url", "withFileProtocol"})
        .method<&ResModule::GetInAppResInfo>("GetInAppResInfo", {}, {"url", "withFileProtocol", "isLua"})
        .method<&ResModule::GetABUrl>("GetABUrl", defaults(false), {"url", "isAB"})
        .method<&ResModule::GetABUrls>("GetABUrls", defaults(false), {"urls", "isAB"})
        .method<&ResModule::GetResName>("GetResName")
        .method<&ResModule::IsFileExistsWithDifferentCase>("IsFileExistsWithDifferentCase")
        .method<&ResModule::IsDirExistsWithDifferentCase>("IsDirExistsWithDifferentCase");
}

// Scripts get the path lookups only; loading goes through ResManager, which calls GetABUrl of this
// class itself.
QEL_LUA_EXPORT(ResModule)

}  // namespace qel::lua
