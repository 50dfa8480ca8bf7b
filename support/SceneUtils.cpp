/*
 * Passes scene requests on to the engine's SceneManager and relays its loaded and unloaded events
 * to the callbacks held in two static slots. The first load or unload request hooks one relay per
 * event into the engine, and each relay looks up its slot when the event arrives.
 */
#include "support/SceneUtils.h"

namespace qel {

// The initialiser of the function-local static runs once, so repeated calls add no further engine
// listeners.
void SceneUtils::EnsureListening() {
    static bool listening = [] {
        engine::SceneManager::AddSceneLoaded([](engine::Scene* s, engine::LoadSceneMode m) {
            // Calls a copy, so a callback that itself calls LoadScene or Reset can replace the
            // slot while it is running.
            if (auto cb = loaded_) cb(s, m);
        });
        engine::SceneManager::AddSceneUnloaded([](engine::Scene* s) {
            if (auto cb = unloaded_) cb(s);
        });
        return true;
    }();
    (void)listening;
}

void SceneUtils::LoadScene(const std::string& sceneName, engine::LoadSceneMode mode,
                           SceneLoadedCallback callback) {
    EnsureListening();
    // Stored before the load starts, so the slot is already filled when the engine reports this
    // scene.
    loaded_ = std::move(callback);
    engine::SceneManager::LoadSceneAsync(sceneName, mode);
}

void SceneUtils::UnloadScene(const std::string& sceneName, SceneUnloadedCallback callback) {
    EnsureListening();
    unloaded_ = std::move(callback);
    engine::SceneManager::UnloadSceneAsync(sceneName);
}

engine::Scene* SceneUtils::CreateScene(const std::string& sceneName) {
    return engine::SceneManager::CreateScene(sceneName);
}
bool SceneUtils::SetActiveScene(engine::Scene* scene) {
    return engine::SceneManager::SetActiveScene(scene);
}
engine::Scene* SceneUtils::GetSceneByName(const std::string& sceneName) {
    return engine::SceneManager::GetSceneByName(sceneName);
}
bool SceneUtils::MoveSceneObjectToScene(engine::GameObject* go, engine::Scene* scene) {
    return engine::SceneManager::MoveGameObjectToScene(go, scene);
}
bool SceneUtils::MoveSceneObjectToScene(engine::GameObject* go, const std::string& sceneName) {
    return engine::SceneManager::MoveGameObjectToScene(go, engine::SceneManager::GetSceneByName(sceneName));
}

// The engine listeners stay registered; with empty slots they do nothing.
void SceneUtils::Reset() {
    loaded_ = nullptr;
    unloaded_ = nullptr;
}

}  // namespace qel
