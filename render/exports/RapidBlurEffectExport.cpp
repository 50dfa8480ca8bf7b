// The blur effect for scripts.
#include "render/RapidBlurEffect.h"
#include "script/bind/Registry.h"

namespace qel::lua {

namespace {
// Binding by address needs one exact signature, so each texture type gets its own wrapper. Both
// are bound as startBlurImg, and the script's argument type decides which one runs.
void StartBlur2D(RapidBlurEffect& b, const std::shared_ptr<engine::Texture2D>& t) {
    b.startBlurImg(t);
}
void StartBlurRT(RapidBlurEffect& b, const std::shared_ptr<engine::RenderTexture>& t) {
    b.startBlurImg(t);
}
}  // namespace

void LuaExport_RapidBlurEffect(Registry& r) {
    // The four settings are plain fields, so a script can change them directly, without a method
    // call.
    r.cls<RapidBlurEffect>("RapidBlurEffect")
        .base<engine::MonoBehaviour>()
        .field<&RapidBlurEffect::ShaderName>("ShaderName")
        .field<&RapidBlurEffect::DownSampleNum>("DownSampleNum")
        .field<&RapidBlurEffect::BlurSpreadSize>("BlurSpreadSize")
        .field<&RapidBlurEffect::BlurIterations>("BlurIterations")
        .method<&RapidBlurEffect::setBlurImg>("setBlurImg")
        .ext<&StartBlur2D>("startBlurImg")
        .ext<&StartBlurRT>("startBlurImg");
    engine::ComponentRegistry::Register<RapidBlurEffect>();
}

QEL_LUA_EXPORT(RapidBlurEffect)

}  // namespace qel::lua
