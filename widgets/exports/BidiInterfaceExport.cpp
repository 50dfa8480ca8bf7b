// Right-to-left display of texts for scripts.
#include "script/bind/Registry.h"
#include "widgets/BidiInterface.h"

namespace qel::lua {

namespace {
std::string GetDisplay(const std::string& s, int baseLevel) {
    return BidiInterface::GetDisplay(s, baseLevel);
}
// Labels use this one with GetBBCodeBaseLevel when supportEncoding is set, and the plain pair
// otherwise.
std::string GetBBCodeDisplay(const std::string& s, int baseLevel) {
    return BidiInterface::GetBBCodeDisplay(s, baseLevel);
}
int GetBaseLevel(const std::string& s) {
    return BidiInterface::GetBaseLevel(s);
}
int GetBBCodeBaseLevel(const std::string& s) {
    return BidiInterface::GetBBCodeBaseLevel(s);
}
int GetHtmlBaseLevel(const std::string& s) {
    return BidiInterface::GetHtmlBaseLevel(s);
}
}  // namespace

// The pointers bound here are the wrappers above. The quoted names are what scripts call, so
// renaming one breaks the scripts that use it.
void LuaExport_BidiInterface(Registry& r) {
    r.cls<BidiInterface>("BidiInterface")
        .method<&GetDisplay>("GetDisplay", defaults(2), {"inputStr", "baseLevel"})
        .method<&GetBBCodeDisplay>("GetBBCodeDisplay", defaults(2), {"inputStr", "baseLevel"})
        .method<&GetBaseLevel>("GetBaseLevel", {}, {"inputStr"})
        .method<&GetBBCodeBaseLevel>("GetBBCodeBaseLevel", {}, {"inputStr"})
        .method<&GetHtmlBaseLevel>("GetHtmlBaseLevel", {}, {"inputStr"});
}

QEL_LUA_EXPORT(BidiInterface)

}  // namespace qel::lua
