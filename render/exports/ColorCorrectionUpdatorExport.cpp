// Lighting globals for scripts.
#include "render/ColorCorrectionUpdator.h"
#include "script/bind/Registry.h"

namespace qel::lua {

namespace {
// Bound below with a getter and no setter, so scripts read width as a property and cannot assign
// it.
int CubeSize(engine::Cubemap& c) {
    return c.width();
}
std::shared_ptr<engine::Cubemap> Env(ColorCorrectionUpdator& c) {
    return c.EnvCube;
}
// Replaces the cubemap and does nothing more; it does not call UpdateShaderGlobals itself. The
// other two setters work the same way.
void SetEnv(ColorCorrectionUpdator& c, const std::shared_ptr<engine::Cubemap>& m) {
    c.EnvCube = m;
}
std::shared_ptr<engine::Cubemap> Semi(ColorCorrectionUpdator& c) {
    return c.SemiBluredEnvCube;
}
void SetSemi(ColorCorrectionUpdator& c, const std::shared_ptr<engine::Cubemap>& m) {
    c.SemiBluredEnvCube = m;
}
std::shared_ptr<engine::Cubemap> Blured(ColorCorrectionUpdator& c) {
    return c.BluredEnvCube;
}
void SetBlured(ColorCorrectionUpdator& c, const std::shared_ptr<engine::Cubemap>& m) {
    c.BluredEnvCube = m;
}
}  // namespace

void LuaExport_ColorCorrectionUpdator(Registry& r) {
    // Cubemap is bound as shared because the three cube properties below pass it as a shared_ptr
    // in both directions, so a script and the component can hold the same cubemap.
    r.cls<engine::Cubemap>("Cubemap").shared().prop_ext<&CubeSize>("width");
    r.cls<ColorCorrectionUpdator>("ColorCorrectionUpdator")
        .base<engine::MonoBehaviour>()
        .method<&ColorCorrectionUpdator::UpdateShaderGlobals>("UpdateShaderGlobals")
        .prop_ext<&Env, &SetEnv>("EnvCube")
        .prop_ext<&Semi, &SetSemi>("SemiBluredEnvCube")
        .prop_ext<&Blured, &SetBlured>("BluredEnvCube")
        .field<&ColorCorrectionUpdator::ForceEnableCustomEnv>("ForceEnableCustomEnv");
    engine::ComponentRegistry::Register<ColorCorrectionUpdator>();
}

QEL_LUA_EXPORT(ColorCorrectionUpdator)

}  // namespace qel::lua
