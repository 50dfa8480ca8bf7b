// The colour adjustment effect for scripts.
#include "render/ColorAdjustEffect.h"
#include "script/bind/Registry.h"

namespace qel::lua {

void LuaExport_ColorAdjustEffect(Registry& r) {
    // Bound ahead of ColorAdjustEffect, which names it as base and so offers shader to scripts as
    // well.
    r.cls<PostEffectBase>("PostEffectBase")
        .base<engine::MonoBehaviour>()
        .field<&PostEffectBase::shader>("shader");
    r.cls<ColorAdjustEffect>("ColorAdjustEffect")
        .base<PostEffectBase>()
        .field<&ColorAdjustEffect::BlendColorB>("BlendColorB");
    // PostEffectBase is not registered here, just the concrete effect.
    engine::ComponentRegistry::Register<ColorAdjustEffect>();
}

QEL_LUA_EXPORT(ColorAdjustEffect)

}  // namespace qel::lua
