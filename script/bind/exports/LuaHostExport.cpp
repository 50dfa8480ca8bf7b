// The script host's own classes and their callback types.
#include "engine/physics.h"
#include "script/LuaEvents.h"
#include "script/LuaManager.h"
#include "script/bind/Registry.h"

namespace qel::lua {

namespace {
LuaManager* ManagerInstance() {
    return LuaManager::Instance();
}
std::optional<std::vector<LuaRef>> ManagerCall(LuaManager& m, const std::string& name, Variadic args) {
    return m.CallFunctionArgs(name, args);
}
}  // namespace

void LuaExport_LuaHost(Registry& r) {
    using namespace engine;
    r.cls<Collider>("Collider").base<Component>().field<&Collider::isTrigger>("isTrigger");
    r.cls<Collider2D>("Collider2D").base<Component>().field<&Collider2D::isTrigger>("isTrigger");
    ComponentRegistry::Register<Collider>();
    ComponentRegistry::Register<Collider2D>();

    auto q = r.ns("qel");
    q.cls<LuaManager>("LuaManager")
        .base<MonoBehaviour>()
        .prop<&ManagerInstance>("Instance")
        .method<&LuaManager::Reset>("Reset")
        .method<&LuaManager::Run>("Run")
        .method<&LuaManager::DoFile>("DoFile")
        .method<&LuaManager::SafeDoString>("SafeDoString")
        .method<&LuaManager::LoadScript>("LoadScript")
        .ext<&ManagerCall>("CallFunction")
        .method<&LuaManager::LuaGC>("LuaGC")
        .method<&LuaManager::ClearLua>("ClearLua")
        .method<&LuaManager::RefreshDelegateMap>("RefreshDelegateMap")
        .method<&LuaManager::GetLuaMemory>("GetLuaMemory");
    // Delegate types first, so the reference names them in the fields below.
    q.delegate<LuaAnimationEvent::StringDelegate>("LuaAnimationEvent.StringDelegate");
    q.delegate<LuaCollisionTriggerEvent::StringDelegate>("LuaCollisionTriggerEvent.StringDelegate");
    q.cls<LuaBehaviour>("LuaBehaviour").base<MonoBehaviour>();
    q.cls<LuaAnimationEvent>("LuaAnimationEvent")
        .base<MonoBehaviour>()
        .field<&LuaAnimationEvent::mAnimationEvent>("animationEvent")
        .method<&LuaAnimationEvent::AnimationEvent>("AnimationEvent");
    q.cls<LuaCollisionTriggerEvent>("LuaCollisionTriggerEvent")
        .base<MonoBehaviour>()
        .field<&LuaCollisionTriggerEvent::mAnimationEvent>("animationEvent")
        .method<&LuaCollisionTriggerEvent::SendAnimationEvent>("SendAnimationEvent");
    ComponentRegistry::Register<LuaBehaviour>();
    ComponentRegistry::Register<LuaAnimationEvent>();
    ComponentRegistry::Register<LuaCollisionTriggerEvent>();
}

QEL_LUA_EXPORT(LuaHost)

}  // namespace qel::lua
