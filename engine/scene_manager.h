// Named scenes loaded and unloaded asynchronously, as an engine's scene
// manager does. A scene's content comes from the builder registered under
// its name (the stand-in for scene files); objects it creates go to the
// new scene. Loads and unloads complete in the
// messages phase of the next frame, then the loaded/unloaded listeners run.
//
// The first scene of the player ("Main") is never unloaded; a Single load
// unloads every other scene and keeps it, so it plays the part of the
// engine's don't-destroy-on-load scene for the root object.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/scene.h"

namespace engine {

enum class LoadSceneMode { Single = 0, Additive = 1 };

// Progress of one asynchronous load or unload.
class AsyncOperation {
  public:
    bool isDone() const { return done_; }
    float progress() const { return done_ ? 1.0f : 0.0f; }
    // Runs once when the operation is done (at once when it already is).
    void OnCompleted(std::function<void(AsyncOperation&)> fn);

  private:
    friend class SceneManager;
    void Finish();
    bool done_ = false;
    std::function<void(AsyncOperation&)> completed_;
};

class SceneManager {
  public:
    using Builder = std::function<void(Scene&)>;
    using LoadedListener = std::function<void(Scene*, LoadSceneMode)>;
    using UnloadedListener = std::function<void(Scene*)>;
    using ListenerId = uint64_t;

    // Content of the scene `name`: called on the new scene when it loads.
    static void RegisterBuilder(const std::string& name, Builder builder);
    static void UnregisterBuilder(const std::string& name);
    static bool HasBuilder(const std::string& name);

    // Null (and an error line) when no builder is registered for the name.
    static std::shared_ptr<AsyncOperation> LoadSceneAsync(const std::string& name,
                                                          LoadSceneMode mode = LoadSceneMode::Single);
    // Null (and an error line) when no such scene is loaded or it is the
    // first scene.
    static std::shared_ptr<AsyncOperation> UnloadSceneAsync(const std::string& name);

    // An empty scene, at once (no builder, no loaded event).
    static Scene* CreateScene(const std::string& name);
    static Scene* GetSceneByName(const std::string& name);
    static Scene* GetActiveScene();
    static bool SetActiveScene(Scene* scene);
    static int sceneCount();
    // Moves a root object (with its children) to another loaded scene.
    static bool MoveGameObjectToScene(GameObject* go, Scene* scene);

    // Listeners get the scene while it is alive; an unloaded scene is
    // already empty and is freed right after its listeners ran.
    static ListenerId AddSceneLoaded(LoadedListener fn);
    static ListenerId AddSceneUnloaded(UnloadedListener fn);
    static void RemoveListener(ListenerId id);

  private:
    static void Unload(Scene* scene);
};

}  // namespace engine
