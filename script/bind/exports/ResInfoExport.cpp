// The result of a resource path resolution, and where it lies.
#include "res/path/ResInfo.h"
#include "script/bind/Registry.h"

namespace qel::lua {

namespace {
std::string GetUrl(ResInfo& i) {
    return i.Url();
}
void SetUrl(ResInfo& i, const std::string& url) {
    i.SetUrl(url);
}
}  // namespace

void LuaExport_ResInfo(Registry& r) {
    r.enumeration<PathType>("PathType")
        .value("Invalid", PathType::Invalid)
        .value("InApp", PathType::InApp)
        .value("InData", PathType::InData);
    r.cls<ResInfo>("ResInfo")
        .shared()
        .ctor<std::string, PathType>()
        .prop_ext<&GetUrl, &SetUrl>("Url")
        .prop<&ResInfo::GetPathType, &ResInfo::SetPathType>("PathType");
}

QEL_LUA_EXPORT(ResInfo)

}  // namespace qel::lua
