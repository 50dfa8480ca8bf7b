// Scene helpers for scripts: spin, sampled animations, baked lighting and path tweens.
#include "render/AnimationHelper.h"
#include "render/DOPathWrapper.h"
#include "render/Rotation.h"
#include "render/SceneLightMapSetting.h"
#include "script/bind/Registry.h"

namespace qel::lua {

namespace {
using namespace engine;
// First of three wrappers that are all bound as SetLookAt. They are told apart by the first
// argument: a number here, a Vector3 or a Transform in the next two. The forward and up vectors
// have no defaults, so scripts pass both.
void LookAhead(DOPathWrapper& w, float d, const Vector3& f, const Vector3& u) {
    w.SetLookAt(d, f, u);
}
void LookAtPoint(DOPathWrapper& w, const Vector3& p, const Vector3& f, const Vector3& u) {
    w.SetLookAt(p, f, u);
}
void LookAtTransform(DOPathWrapper& w, Transform* t, const Vector3& f, const Vector3& u) {
    w.SetLookAt(t, f, u);
}
int RotAxis(Rotation& r) {
    return static_cast<int>(r.axis);
}
// The axis crosses to scripts as an int and is cast straight back, so it should be one of the
// RotationAxis values bound below.
void SetRotAxis(Rotation& r, int a) {
    r.axis = static_cast<RotationAxis>(a);
}
}  // namespace

void LuaExport_SceneHelpers(Registry& r) {
    // Classes bound through q live under qel, while those bound through r sit at the top level.
    // PathType and PathMode are therefore not found under qel, although DOPathWrapper is.
    auto q = r.ns("qel");
    q.enumeration<RotationAxis>("RotationAxis")
        .value("All", RotationAxis::All)
        .value("Y", RotationAxis::Y)
        .value("X", RotationAxis::X)
        .value("Z", RotationAxis::Z);
    q.cls<Rotation>("Rotation")
        .base<MonoBehaviour>()
        .prop_ext<&RotAxis, &SetRotAxis>("axis")
        .field<&Rotation::speedRot>("speedRot");
    q.cls<AnimationHelper>("AnimationHelper")
        .base<MonoBehaviour>()
        .method<&AnimationHelper::Init>("Init")
        .field<&AnimationHelper::AllowSampling>("AllowSampling");
    r.enumeration<PathType>("PathType")
        .value("Linear", PathType::Linear)
        .value("CatmullRom", PathType::CatmullRom)
        .value("CubicBezier", PathType::CubicBezier);
    r.enumeration<PathMode>("PathMode")
        .value("Ignore", PathMode::Ignore)
        .value("Full3D", PathMode::Full3D)
        .value("TopDown2D", PathMode::TopDown2D)
        .value("Sidescroller2D", PathMode::Sidescroller2D);
    q.cls<DOPathWrapper>("DOPathWrapper")
        .base<MonoBehaviour>()
        .method<&DOPathWrapper::DOPath>("DOPath")
        .method<&DOPathWrapper::DOLocalPath>("DOLocalPath")
        .ext<&LookAhead>("SetLookAt")
        .ext<&LookAtPoint>("SetLookAt")
        .ext<&LookAtTransform>("SetLookAt");
    // SceneData is shared and has no component base; scripts reach it through the sceneData field
    // of SceneLightMapSetting.
    r.cls<SceneData>("SceneData")
        .shared()
        .method<&SceneData::getRendererObjPathName>("getRendererObjPathName")
        .method<&SceneData::SetData>("SetData");
    r.cls<SceneLightMapSetting>("SceneLightMapSetting")
        .base<MonoBehaviour>()
        .field<&SceneLightMapSetting::sceneData>("sceneData")
        .method<&SceneLightMapSetting::LoadSettings>("LoadSettings");
    // The four classes with a MonoBehaviour base are registered as components; SceneData is not
    // one of them.
    ComponentRegistry::Register<Rotation>();
    ComponentRegistry::Register<AnimationHelper>();
    ComponentRegistry::Register<DOPathWrapper>();
    ComponentRegistry::Register<SceneLightMapSetting>();
}

QEL_LUA_EXPORT(SceneHelpers)

}  // namespace qel::lua
