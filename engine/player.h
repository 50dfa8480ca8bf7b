// The frame loop. Per frame, in order: time; fixed steps (FixedUpdate, then
// tasks waiting for the fixed step); queued engine messages (SendMessage,
// bridge messages, application events, key input); Start for new behaviours;
// Update; tasks due this frame; LateUpdate; render; end-of-frame tasks;
// pending destroys; pacing to the target frame rate.
//
// Tests drive it with a simulated clock (Step, RunFrames); the player runs it
// on the wall clock (Run). There is one current Player per process.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/device.h"
#include "engine/object.h"
#include "engine/task.h"

namespace engine {

class Scene;
class MonoBehaviour;
class GameObject;

// Time of the current frame, as scripts see it.
struct Time {
    static float time() { return static_cast<float>(time_); }
    static double timeAsDouble() { return time_; }
    static float deltaTime() { return deltaTime_; }
    static float unscaledTime() { return static_cast<float>(unscaledTime_); }
    static float unscaledDeltaTime() { return unscaledDeltaTime_; }
    static float realtimeSinceStartup() { return static_cast<float>(realtime_); }
    static double realtimeSinceStartupAsDouble() { return realtime_; }
    static int frameCount() { return frameCount_; }
    static float fixedDeltaTime() { return fixedDeltaTime_; }
    static void SetFixedDeltaTime(float v) { fixedDeltaTime_ = v > 0 ? v : 0.02f; }
    static float fixedTime() { return static_cast<float>(fixedTime_); }
    static float timeScale() { return timeScale_; }
    static void SetTimeScale(float v) { timeScale_ = v < 0 ? 0 : v; }
    static float maximumDeltaTime() { return maximumDeltaTime_; }
    static void SetMaximumDeltaTime(float v) { maximumDeltaTime_ = v; }

  private:
    friend class Player;
    static inline double time_ = 0, unscaledTime_ = 0, realtime_ = 0, fixedTime_ = 0;
    static inline float deltaTime_ = 0, unscaledDeltaTime_ = 0;
    static inline float fixedDeltaTime_ = 0.02f, timeScale_ = 1.0f, maximumDeltaTime_ = 1.0f / 3.0f;
    static inline int frameCount_ = 0;
};

// Key input of the current frame. The back key is code 27.
struct Input {
    static constexpr int KeyEscape = 27;
    static bool GetKeyDown(int code);
    static bool GetKey(int code);
    static bool GetKeyUp(int code);
};

enum class FramePhase { Fixed, Messages, Update, Tasks, LateUpdate, Render, EndOfFrame };

struct PlayerConfig {
    std::string dataPath;             // application data path (the package file on Android)
    std::string streamingAssetsPath;  // packaged assets directory
    std::string persistentDataPath;   // writable directory; preferences live here
    std::string identifier = "com.quelmora.player";
    std::string version = "1.0.0";
    RuntimePlatform platform = RuntimePlatform::LinuxPlayer;
    bool openPrefs = true;  // open the preference store in persistentDataPath
};

class Player {
  public:
    explicit Player(PlayerConfig cfg = {});
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    static Player* Current() { return current_; }
    const PlayerConfig& config() const { return cfg_; }

    // Simulated clock: advance by dt seconds (unscaled) and run one frame.
    void Step(double dt);
    // Runs n frames of 1/targetFrameRate seconds (1/30 when unset).
    void RunFrames(int n);
    // Wall clock: runs frames paced to the target frame rate until Quit is
    // requested or maxFrames frames ran (0: no limit). Returns frames run.
    int Run(int maxFrames = 0);
    // Asks Run to stop after the current frame; runs OnApplicationQuit.
    void RequestQuit();
    bool quitRequested() const { return quitRequested_.load(); }

    // New objects go to the active scene: the first one unless another was set.
    Scene& activeScene() { return activeScene_ ? *activeScene_ : *scenes_.front(); }
    void SetActiveScene(Scene* scene);
    std::vector<Scene*> loadedScenes() const;
    Scene* CreateScene(const std::string& name);
    Scene* FindScene(const std::string& name) const;
    void UnloadScene(Scene* scene);

    // Work handed to the main thread from any thread; runs in the messages
    // phase of the next frame, in order.
    void Post(std::function<void()> fn);
    // Delivers `arg` to the handlers named `method` on the scene object
    // named `objectName` (any thread; delivered on the main thread).
    void SendMessage(const std::string& objectName, const std::string& method, const std::string& arg);
    // The same at once (main thread only).
    static void DeliverMessage(const std::string& objectName, const std::string& method,
                               const std::string& arg);
    // Application events, delivered on the main thread in the messages phase.
    void PostFocus(bool focus);
    void PostPause(bool pause);
    // The system's low-memory warning (Application::AddLowMemoryHandler).
    void PostLowMemory();
    void PostKey(int code, bool down = true);

    // Per-phase hooks for engine services (HTTP delivery, renderers).
    using HookId = uint64_t;
    HookId AddHook(FramePhase phase, std::function<void()> fn);
    void RemoveHook(HookId id);

    // Frame tasks bookkeeping (used by awaitables and MonoBehaviour).
    struct Waits;
    Waits& waits() { return *waits_; }
    uint64_t NewTaskId() { return ++lastTaskId_; }
    void ResumeTask(const std::shared_ptr<TaskState>& st);

    // Behaviour registry for the per-frame callbacks.
    void RegisterBehaviour(MonoBehaviour* b);
    void QueueDestroy(Object* obj);

    static bool IsMainThread() { return std::this_thread::get_id() == mainThread_; }
    // Scene objects and components still alive when the last Player closed,
    // plus what the shutdown reports named.
    static size_t LeakedAtShutdown() { return leakedAtShutdown_; }
    // A service above the engine (the loaders) that ends with the player:
    // at close, after the scenes are gone, it ends its objects and names
    // those that were still held or outlived it; each line counts as a leak.
    using ShutdownReport = std::function<std::vector<std::string>()>;
    static void AddShutdownReport(ShutdownReport report);

  private:
    void Frame(double unscaledDt);
    void RunFixed();
    void RunMessages();
    void RunStarts();
    template <class Fn>
    void ForEachBehaviour(Fn&& fn);
    void RunHooks(FramePhase p);
    void RunPendingDestroys();
    void DeliverQuit();
    static std::vector<ShutdownReport>& ShutdownReports();

    static inline Player* current_ = nullptr;
    static inline std::thread::id mainThread_ = std::this_thread::get_id();
    static inline size_t leakedAtShutdown_ = 0;
    PlayerConfig cfg_;
    std::vector<std::unique_ptr<Scene>> scenes_;
    Scene* activeScene_ = nullptr;
    std::vector<Ref<MonoBehaviour>> behaviours_;
    std::vector<Ref<MonoBehaviour>> pendingStart_;
    std::vector<Ref<Object>> pendingDestroy_;
    std::unique_ptr<Waits> waits_;
    uint64_t lastTaskId_ = 0;

    std::mutex postMutex_;
    std::vector<std::function<void()>> posted_;
    // The buffer of the last message pass, kept for its capacity: tens of
    // thousands of messages a frame should not regrow the list each frame.
    std::vector<std::function<void()>> postedSpare_;

    struct Hook {
        HookId id;
        FramePhase phase;
        std::function<void()> fn;
    };
    std::vector<Hook> hooks_;
    HookId lastHookId_ = 0;

    std::atomic<bool> quitRequested_{false};
    bool quitDelivered_ = false;
    double simulatedRealtime_ = 0;
    std::chrono::steady_clock::time_point wallStart_;
    bool wallClock_ = false;
};

}  // namespace engine
