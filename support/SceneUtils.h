// Scene loading for scripts, with one stored callback for loaded scenes and
// one for unloaded scenes; every such event of the engine calls them.
#pragma once

#include <string>

#include "engine/scene_manager.h"
#include "support/Callback.h"

namespace qel {

class SceneUtils {
  public:
    using SceneLoadedCallback = Callback<void(engine::Scene*, engine::LoadSceneMode)>;
    using SceneUnloadedCallback = Callback<void(engine::Scene*)>;

    // Stores the callback (replacing an earlier one) and starts the load.
    static void LoadScene(const std::string& sceneName, engine::LoadSceneMode mode,
                          SceneLoadedCallback callback);
    static void UnloadScene(const std::string& sceneName, SceneUnloadedCallback callback);
    static engine::Scene* CreateScene(const std::string& sceneName);
    static bool SetActiveScene(engine::Scene* scene);
    static engine::Scene* GetSceneByName(const std::string& sceneName);
    static bool MoveSceneObjectToScene(engine::GameObject* go, engine::Scene* scene);
    static bool MoveSceneObjectToScene(engine::GameObject* go, const std::string& sceneName);
    static bool HasScene(const std::string&) { return true; }
    // Empties both slots.
    static void Reset();

  private:
    static void EnsureListening();
    static inline SceneLoadedCallback loaded_;
    static inline SceneUnloadedCallback unloaded_;
};

}  // namespace qel
