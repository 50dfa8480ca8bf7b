// The reshaping step alone, for scripts that lay out Arabic text themselves.
#include "script/bind/Registry.h"
#include "widgets/ArabicReshaper.h"

namespace qel::lua {

namespace {
std::string Reshape(const std::string& text) {
    return ArabicReshaper::Reshape(text);
}
}  // namespace

void LuaExport_ArabicReshaper(Registry& r) {
    r.cls<ArabicReshaper>("ArabicReshaper").method<&Reshape>("Reshape", {}, {"text"});
}

QEL_LUA_EXPORT(ArabicReshaper)

}  // namespace qel::lua
