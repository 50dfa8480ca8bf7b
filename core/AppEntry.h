// The root component: the engine starts it on the root scene object, and
// its start runs the creation sequence of the application.
#pragma once

#include "engine/scene.h"

namespace qel {

class AppEntry : public engine::MonoBehaviour {
    ENGINE_OBJECT(AppEntry)
  public:
    // Set by scripts to ask for a restart; polled every frame.
    static inline bool Restart = false;
    static inline bool ShowFps = false;

    static AppEntry* Instance();

    void Start() override;
    void Update() override;

    void StartApp();
    void RestartApp();

  private:
    static inline engine::Ref<AppEntry> instance_;
};

}  // namespace qel
