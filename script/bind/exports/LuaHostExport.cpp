// The script host's own classes and their callback types.
#include <cstdio>

#include "engine/physics.h"
#include "script/LuaEvents.h"
#include "script/LuaManager.h"
#include "script/bind/Registry.h"

namespace qel::lua {

namespace {
// Gives scripts access to the objects that run them: the manager, its Lua state and looper, and
// the components that pass animation and collision events on. LuaManager is reached through
// Instance and hands out the state and looper from there. Most entries are typed bindings, but
// getLuaState is a raw Lua function because it must compare the calling state with the manager's.
// The component types are also entered in ComponentRegistry, separately from their script classes.
LuaManager* ManagerInstance() {
    return LuaManager::Instance();
}
// Variadic collects whatever arguments follow the name. The optional keeps the case of no result
// list distinct from a list with nothing in it.
std::optional<std::vector<LuaRef>> ManagerCall(LuaManager& m, const std::string& name, Variadic args) {
    return m.CallFunctionArgs(name, args);
}
LuaLooper* ManagerLooper(LuaManager& m) {
    return m.getLuaLooper();
}

// The state object reaches only the scripts running in it, so the userdata
// can never outlive it; asked from another state it is nil.
int ManagerState(lua_State* L) {
    // A plain array declared outside the try block, so the message outlives the exception and
    // nothing here needs a destructor when lua_error jumps away.
    char err[kErrMax];
    try {
        auto* m = Self<LuaManager>(L);
        LuaState* s = m->getLuaState();
        // Order matters: the null test guards both calls, and a closed state is ruled out before
        // its data is compared with the caller's.
        if (s && !s->closed() && s->data() == GetStateData(L))
            PushRawPtr(L, ClassSlot<LuaState>::info, s);
        else
            lua_pushnil(L);
        return 1;
    } catch (const std::exception& e) {
        // Copies the text while the exception still exists; snprintf cuts a long message to fit
        // and always terminates it.
        std::snprintf(err, sizeof err, "qel.LuaManager:getLuaState: %s", e.what());
    }
    // Raised after the catch block has ended, so the exception is already destroyed.
    // lua_pushstring makes its own copy of err, and lua_error does not return.
    lua_pushstring(L, err);
    return lua_error(L);
}

std::vector<LuaRef> StateDoString(LuaState& s, const std::string& chunk, const std::string& name) {
    return s.DoString(chunk, name);
}
// A double holds whole byte counts exactly up to 2^53, far above any real heap.
double StateMemory(LuaState& s) {
    return static_cast<double>(s.MemoryBytes());
}
}  // namespace

void LuaExport_LuaHost(Registry& r) {
    using namespace engine;
    r.cls<Collider>("Collider").base<Component>().field<&Collider::isTrigger>("isTrigger");
    r.cls<Collider2D>("Collider2D").base<Component>().field<&Collider2D::isTrigger>("isTrigger");
    ComponentRegistry::Register<Collider>();
    ComponentRegistry::Register<Collider2D>();

    // The binding layer's own objects, as LuaManager hands them out.
    r.cls<LuaState>("LuaState")
        .singleton()
        .ext<&StateDoString>("DoString", defaults(std::string("LuaState")), {"chunk", "chunkName"})
        .method<&LuaState::DoFile>("DoFile", {}, {"fileName"})
        .method<&LuaState::AddSearchPath>("AddSearchPath", {}, {"path"})
        .method<&LuaState::Collect>("Collect")
        .method<&LuaState::RefreshDelegates>("RefreshDelegates")
        .prop_ext<&StateMemory>("MemoryBytes")
        .prop<&LuaState::searchPaths>("searchPaths");
    r.cls<LuaLooper>("LuaLooper").base<MonoBehaviour>().prop<&LuaLooper::running>("running");

    auto q = r.ns("qel");
    // The result type of getLuaState is spelled out by hand, since a raw function's C++ signature
    // carries none; the question mark stands for the nil case.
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
        .method<&LuaManager::GetLuaMemory>("GetLuaMemory")
        .raw<&ManagerState>("getLuaState", {}, {"LuaState?"})
        .ext<&ManagerLooper>("getLuaLooper");
    // Delegate types first, so the reference names them in the fields below.
    q.delegate<LuaAnimationEvent::StringDelegate>("LuaAnimationEvent.StringDelegate");
    q.delegate<LuaCollisionTriggerEvent::StringDelegate>("LuaCollisionTriggerEvent.StringDelegate");
    q.cls<LuaBehaviour>("LuaBehaviour").base<MonoBehaviour>();
    // Scripts see the field as animationEvent, without the m prefix of the C++ member.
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
