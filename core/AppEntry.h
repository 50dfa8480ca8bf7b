// The root component: the engine starts it on the root scene object, and
// its start runs the creation sequence of the application. It owns the
// reset and run orders of the singletons and the restart path.
#pragma once

#include <string>

#include <cstdint>

#include "core/NativeCrash.h"
#include "engine/scene.h"

namespace qel {

class AppEntry : public engine::MonoBehaviour {
    ENGINE_OBJECT(AppEntry)
  public:
    // Called by the crash-dump library with the dump file's path.
    using NativeCrashCallBack = NativeCrash::Callback;

    // Set by scripts to ask for a restart; polled every frame.
    static inline bool Restart = false;
    static inline bool ShowFps = false;

    static AppEntry* Instance();

    void Start() override;
    void Update() override;
    void OnApplicationQuit() override {}

    void StartApp();
    void RestartApp();
    void Reset();
    void Run();
    void ShowLoading();
    void StartLua();
    void ToggleFPS();
    void TestCrash();

    // The start-up step that failed and stopped the sequence ("Core.Run"),
    // empty while none has.
    static const std::string& FailedStep() { return failedStep_; }

  private:
    static inline std::string failedStep_;
    static void OnNativeCrash(int64_t context, bool success, const char* path);
    static inline engine::Ref<AppEntry> instance_;
};

}  // namespace qel
