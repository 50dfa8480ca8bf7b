// Turns focus, pause, quit and the back key into script callbacks.
#pragma once

#include "engine/scene.h"
#include "support/Callback.h"

namespace qel {

using ApplicationFocusDelegate = Callback<void(bool focus)>;
using ApplicationPauseDelegate = Callback<void(bool pause)>;
using ApplicationQuitDelegate = Callback<void()>;
using ApplicationInputDelegate = Callback<void(int keyCode)>;

class Director : public engine::MonoBehaviour {
    ENGINE_OBJECT(Director)
  public:
    static Director* Instance();

    // Set by scripts; they survive a restart until replaced.
    ApplicationFocusDelegate OnApplicationFocusDelegate;
    ApplicationPauseDelegate OnApplicationPauseDelegate;
    ApplicationQuitDelegate OnApplicationQuitDelegate;
    ApplicationInputDelegate OnApplicationInputDelegate;

    void Reset() {}
    void Run() {}

    void Update() override;
    void OnApplicationFocus(bool focus) override;
    void OnApplicationPause(bool pause) override;
    void OnApplicationQuit() override;
};

}  // namespace qel
