/*
 * Defers scene loads and unloads to callbacks posted on the running player. A load request checks
 * the builder table and returns a shared operation; its callback creates the scene, runs the
 * builder with that scene active, finishes the operation and then tells the listeners. Requested
 * unloads and those caused by a Single load share one private routine. Registering builders or
 * listeners needs no player, but loading and unloading throw std::logic_error without one.
 */
#include "engine/scene_manager.h"

#include <algorithm>
#include <map>
#include <vector>

#include "engine/console.h"
#include "engine/player.h"

namespace engine {

namespace {

struct Listener {
    SceneManager::ListenerId id;
    SceneManager::LoadedListener loaded;
    SceneManager::UnloadedListener unloaded;
};

// Main-thread state, like the scenes themselves.
std::map<std::string, SceneManager::Builder>& Builders() {
    // Built on first use, so static initialisers in other files can already register builders.
    static std::map<std::string, SceneManager::Builder> b;
    return b;
}
std::vector<Listener>& Listeners() {
    static std::vector<Listener> l;
    return l;
}
SceneManager::ListenerId g_lastListener = 0;

Player& CurrentPlayer() {
    Player* p = Player::Current();
    if (!p) throw std::logic_error("engine: scenes need a running Player");
    return *p;
}

// Logs an exception from a callback so the surrounding load or unload carries on. Only
// std::exception and types derived from it are caught.
template <class Fn>
void Guarded(Fn&& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        Console::LogException(e.what());
    }
}

}  // namespace

void AsyncOperation::OnCompleted(std::function<void(AsyncOperation&)> fn) {
    if (done_) {
        if (fn) fn(*this);
        return;
    }
    // One callback is held at a time; registering again before completion replaces the earlier
    // one.
    completed_ = std::move(fn);
}

void AsyncOperation::Finish() {
    // Set before the callback runs, so a function it registers through OnCompleted is called at
    // once.
    done_ = true;
    if (auto fn = std::move(completed_)) Guarded([&] { fn(*this); });
}

void SceneManager::RegisterBuilder(const std::string& name, Builder builder) {
    Builders()[name] = std::move(builder);
}
void SceneManager::UnregisterBuilder(const std::string& name) {
    Builders().erase(name);
}
bool SceneManager::HasBuilder(const std::string& name) {
    return Builders().count(name) > 0;
}

std::shared_ptr<AsyncOperation> SceneManager::LoadSceneAsync(const std::string& name, LoadSceneMode mode) {
    Player& player = CurrentPlayer();
    if (!HasBuilder(name)) {
        Console::LogError("Scene '" + name +
                          "' couldn't be loaded because no scene of that name is registered");
        return nullptr;
    }
    auto op = std::make_shared<AsyncOperation>();
    // The name is captured by value because the caller's string may be gone by then.
    player.Post([name, mode, op] {
        Player& p = CurrentPlayer();
        if (mode == LoadSceneMode::Single) {
            // A copy, since unloading changes the player's list. With Main, A and B loaded,
            // indexes 1 and 2 unload A and B.
            auto scenes = p.loadedScenes();
            for (size_t i = 1; i < scenes.size(); ++i) Unload(scenes[i]);
        }
        Scene* scene = p.CreateScene(name);
        Scene* previous = &p.activeScene();
        // Looked up again because the builder may have been unregistered since the request; the
        // scene then loads empty.
        auto it = Builders().find(name);
        if (it != Builders().end() && it->second) {
            // Objects the builder creates belong to the new scene.
            auto build = it->second;
            p.SetActiveScene(scene);
            Guarded([&] { build(*scene); });
        }
        p.SetActiveScene(mode == LoadSceneMode::Single ? scene : previous);
        op->Finish();
        // Iterating a copy lets listeners add or remove listeners; such changes count from the
        // next pass.
        auto list = Listeners();
        for (auto& l : list)
            if (l.loaded) Guarded([&] { l.loaded(scene, mode); });
    });
    return op;
}

std::shared_ptr<AsyncOperation> SceneManager::UnloadSceneAsync(const std::string& name) {
    Player& player = CurrentPlayer();
    Scene* scene = player.FindScene(name);
    auto scenes = player.loadedScenes();
    if (!scene || scene == scenes.front()) {
        Console::LogError("Scene '" + name +
                          "' cannot be unloaded: it is not loaded or it is the first scene");
        return nullptr;
    }
    auto op = std::make_shared<AsyncOperation>();
    // Captures the name rather than the pointer found above, which could dangle by then.
    player.Post([name, op] {
        // The scene may have gone meanwhile (a Single load); the operation still ends.
        if (Scene* s = CurrentPlayer().FindScene(name); s && s != CurrentPlayer().loadedScenes().front())
            Unload(s);
        op->Finish();
    });
    return op;
}

// Clearing comes first so listeners see an empty scene, and the player's unload comes last so
// their pointer stays valid.
void SceneManager::Unload(Scene* scene) {
    scene->Clear();
    auto list = Listeners();
    for (auto& l : list)
        if (l.unloaded) Guarded([&] { l.unloaded(scene); });
    CurrentPlayer().UnloadScene(scene);
}

Scene* SceneManager::CreateScene(const std::string& name) {
    return CurrentPlayer().CreateScene(name);
}
Scene* SceneManager::GetSceneByName(const std::string& name) {
    return CurrentPlayer().FindScene(name);
}
Scene* SceneManager::GetActiveScene() {
    return &CurrentPlayer().activeScene();
}

bool SceneManager::SetActiveScene(Scene* scene) {
    Player& p = CurrentPlayer();
    auto scenes = p.loadedScenes();
    if (!scene || std::find(scenes.begin(), scenes.end(), scene) == scenes.end()) return false;
    p.SetActiveScene(scene);
    return true;
}

int SceneManager::sceneCount() {
    return static_cast<int>(CurrentPlayer().loadedScenes().size());
}

bool SceneManager::MoveGameObjectToScene(GameObject* go, Scene* scene) {
    if (!go || go->IsDestroyed() || !scene || go->transform()->parent()) return false;
    auto scenes = CurrentPlayer().loadedScenes();
    if (std::find(scenes.begin(), scenes.end(), scene) == scenes.end()) return false;
    Scene* from = go->scene_;
    if (from == scene) return true;
    auto& roots = from->roots_;
    auto it = std::find_if(roots.begin(), roots.end(), [&](auto& p) { return p.get() == go; });
    if (it == roots.end()) return false;
    // The two scenes differ here, so this push leaves the iterator into the old list valid.
    // Ownership moves over, then the emptied slot is erased.
    scene->roots_.push_back(std::move(*it));
    roots.erase(it);
    // Each object stores its own scene pointer, so the whole subtree is walked: a root with two
    // childless children takes three updates.
    std::vector<GameObject*> stack{go};
    while (!stack.empty()) {
        GameObject* g = stack.back();
        stack.pop_back();
        g->scene_ = scene;
        for (int i = 0; i < g->transform()->childCount(); ++i)
            stack.push_back(g->transform()->GetChild(i)->gameObject());
    }
    return true;
}

SceneManager::ListenerId SceneManager::AddSceneLoaded(LoadedListener fn) {
    Listeners().push_back({++g_lastListener, std::move(fn), nullptr});
    return g_lastListener;
}

SceneManager::ListenerId SceneManager::AddSceneUnloaded(UnloadedListener fn) {
    Listeners().push_back({++g_lastListener, nullptr, std::move(fn)});
    return g_lastListener;
}

void SceneManager::RemoveListener(ListenerId id) {
    std::erase_if(Listeners(), [&](const Listener& l) { return l.id == id; });
}

}  // namespace engine
