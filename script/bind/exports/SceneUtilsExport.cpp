// Scene loading for scripts. A scene reaches scripts as a handle holding its
// name: scenes are freed when unloaded, so a script keeping one must not
// keep a pointer; every use looks the scene up again.
#include "script/bind/Registry.h"
#include "support/SceneUtils.h"

namespace qel::lua {

namespace {

// Holds a copy of the name and no pointer. If a scene is unloaded and another of the same name is
// loaded later, an old handle finds the new one.
struct SceneHandle {
    std::string name;
    engine::Scene* Find() const { return engine::SceneManager::GetSceneByName(name); }
};
using SceneRef = std::shared_ptr<SceneHandle>;

// Copies the name while the scene still exists. A null scene gives a null handle, so scripts can
// test the result directly.
SceneRef HandleOf(engine::Scene* s) {
    return s ? std::make_shared<SceneHandle>(SceneHandle{s->name()}) : nullptr;
}
// The way back from handle to scene. The result is null both for a missing handle and for a scene
// that can no longer be found, and callers pass that null on.
engine::Scene* SceneOf(const SceneRef& h) {
    return h ? h->Find() : nullptr;
}

std::string SceneName(SceneHandle& h) {
    return h.name;
}
bool SceneIsLoaded(SceneHandle& h) {
    // Loaded here means that a scene of this name can be found at this moment; no flag is kept
    // that could go stale.
    return h.Find() != nullptr;
}
int SceneRootCount(SceneHandle& h) {
    engine::Scene* s = h.Find();
    // An unloaded scene reports 0 roots, and SceneRoots likewise gives an empty list, so a stale
    // handle causes no error.
    return s ? s->rootCount() : 0;
}
std::vector<engine::GameObject*> SceneRoots(SceneHandle& h) {
    engine::Scene* s = h.Find();
    return s ? s->GetRootGameObjects() : std::vector<engine::GameObject*>{};
}

using LoadedCallback = Callback<void(SceneRef, engine::LoadSceneMode)>;
using UnloadedCallback = Callback<void(SceneRef)>;

void LoadScene(const std::string& sceneName, engine::LoadSceneMode mode, LoadedCallback cb) {
    // The native callback is a new lambda, which has no identity the script would recognise.
    // Passing cb.key() along gives it the key of the script's own callback.
    SceneUtils::SceneLoadedCallback native(
        [cb](engine::Scene* s, engine::LoadSceneMode m) { cb(HandleOf(s), m); }, cb.key());
    SceneUtils::LoadScene(sceneName, mode, std::move(native));
}
void UnloadScene(const std::string& sceneName, UnloadedCallback cb) {
    // The scene is reduced to its name inside the callback, so the script may keep the handle
    // after the scene itself has been freed.
    SceneUtils::SceneUnloadedCallback native([cb](engine::Scene* s) { cb(HandleOf(s)); }, cb.key());
    SceneUtils::UnloadScene(sceneName, std::move(native));
}
SceneRef CreateScene(const std::string& sceneName) {
    return HandleOf(SceneUtils::CreateScene(sceneName));
}
bool SetActiveScene(const SceneRef& scene) {
    // The handle is looked up at the time of the call, so a handle to an unloaded scene arrives as
    // null.
    return SceneUtils::SetActiveScene(SceneOf(scene));
}
SceneRef GetSceneByName(const std::string& sceneName) {
    return HandleOf(SceneUtils::GetSceneByName(sceneName));
}
bool MoveToScene(engine::GameObject* go, const SceneRef& scene) {
    return SceneUtils::MoveSceneObjectToScene(go, SceneOf(scene));
}
bool MoveToSceneNamed(engine::GameObject* go, const std::string& sceneName) {
    return SceneUtils::MoveSceneObjectToScene(go, sceneName);
}

}  // namespace

// Scene and LoadSceneMode are registered on r, while SceneUtils and its delegates go under qel.
void LuaExport_SceneUtils(Registry& r) {
    auto q = r.ns("qel");
    q.delegate<LoadedCallback>("SceneUtils.SceneLoadedCallback");
    q.delegate<UnloadedCallback>("SceneUtils.SceneUnloadedCallback");
    r.cls<SceneHandle>("Scene")
        .shared()
        .prop_ext<&SceneName>("name")
        .prop_ext<&SceneIsLoaded>("isLoaded")
        .prop_ext<&SceneRootCount>("rootCount")
        .ext<&SceneRoots>("GetRootGameObjects");
    r.enumeration<engine::LoadSceneMode>("LoadSceneMode")
        .value("Single", engine::LoadSceneMode::Single)
        .value("Additive", engine::LoadSceneMode::Additive);

    // MoveSceneObjectToScene is registered twice under one name. The forms differ in the second
    // argument, a scene handle or a scene name, and each has its own wrapper because the native
    // overloads cannot be named without a cast.
    q.cls<SceneUtils>("SceneUtils")
        .method<&LoadScene>("LoadScene", {}, {"sceneName", "mode", "callback"})
        .method<&UnloadScene>("UnloadScene", {}, {"sceneName", "callback"})
        .method<&CreateScene>("CreateScene")
        .method<&SetActiveScene>("SetActiveScene")
        .method<&GetSceneByName>("GetSceneByName")
        .method<&MoveToScene>("MoveSceneObjectToScene", {}, {"go", "scene"})
        .method<&MoveToSceneNamed>("MoveSceneObjectToScene", {}, {"go", "sceneName"})
        .method<&SceneUtils::HasScene>("HasScene")
        .method<&SceneUtils::Reset>("Reset");
}

QEL_LUA_EXPORT(SceneUtils)

}  // namespace qel::lua
