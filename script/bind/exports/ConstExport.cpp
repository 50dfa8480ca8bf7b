// The application constants; scripts read and write them.
#include "core/Const.h"
#include "script/bind/Registry.h"

namespace qel::lua {

namespace {
// Binds the constants under qel.Const by two routes. Most are bound directly as fields, while
// IS_ARABIC and MAX_ASPECT go through getter and setter pairs that reach the static in Const on
// each access. Nothing is cached between the two sides, so a script's write is what the next
// native read finds.
bool GetIsArabic() {
    return Const::IS_ARABIC;
}
void SetIsArabic(bool on) {
    Const::IS_ARABIC = on;
}
float GetMaxAspect() {
    return Const::MAX_ASPECT;
}
// The value is stored exactly as passed, with no range applied on the way, so callers choose a
// sensible ratio themselves.
void SetMaxAspect(float v) {
    Const::MAX_ASPECT = v;
}
}  // namespace

void LuaExport_Const(Registry& r) {
    r.ns("qel")
        .cls<Const>("Const")
        .field<&Const::PACKAGE_NAME>("PACKAGE_NAME")
        .field<&Const::FRAME_RATE>("FRAME_RATE")
        .field<&Const::PACKAGE_TW>("PACKAGE_TW")
        .field<&Const::PACKAGE_TW_3RD>("PACKAGE_TW_3RD")
        .field<&Const::PACKAGE_EN>("PACKAGE_EN")
        .field<&Const::PACKAGE_EN_3RD>("PACKAGE_EN_3RD")
        .field<&Const::PACKAGE_KR>("PACKAGE_KR")
        .field<&Const::PACKAGE_AZ>("PACKAGE_AZ")
        .field<&Const::PACKAGE_EPIC>("PACKAGE_EPIC")
        .field<&Const::GAME_LANGUAGE_TW>("GAME_LANGUAGE_TW")
        .field<&Const::GAME_LANGUAGE_EN>("GAME_LANGUAGE_EN")
        .field<&Const::GAME_LANGUAGE_KR>("GAME_LANGUAGE_KR")
        .field<&Const::LOADING>("LOADING")
        .field<&Const::LOADING_PAD>("LOADING_PAD")
        .field<&Const::LOADING_CUSTOM>("LOADING_CUSTOM")
        .field<&Const::LOGO_TW>("LOGO_TW")
        .field<&Const::LOGO_EN>("LOGO_EN")
        .field<&Const::LOGO_JA>("LOGO_JA")
        .prop<&GetIsArabic, &SetIsArabic>("IS_ARABIC")
        .prop<&GetMaxAspect, &SetMaxAspect>("MAX_ASPECT");
}

QEL_LUA_EXPORT(Const)

}  // namespace qel::lua
