// Named, replaceable waits run as frame tasks of the Scheduler, and the
// audio-mixer fade. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "engine/audio.h"
#include "support/Callback.h"

namespace qel {

class Coroutines {
  public:
    using Action = Callback<void()>;

    // A wait with a non-empty name replaces (stops) a running wait of that
    // name. Without a Scheduler nothing happens and the action never runs.
    static void WaitForTime(float waitTime, Action action, const std::string& name = "");
    // 0 frames runs the action inside this call; n frames runs it in the
    // n-th frame after the call.
    static void WaitForFrame(int frameCount, Action action, const std::string& name = "");
    static void WaitForEndOfFrame(Action action, const std::string& name = "");
    static void WaitForFixedUpdate(Action action, const std::string& name = "");

    static void StopWait(const std::string& name);
    static bool IsWaitCoroutine(const std::string& name);
    // Forgets every name; running waits go on.
    static void Reset();
    static void Run() {}

    // Fades an exposed volume parameter (dB) from its current value to
    // `targetVolume` (linear, clamped to [0.0001, 1]) over `duration`
    // seconds of scaled time.
    static void StartFade(const std::shared_ptr<engine::AudioMixer>& audioMixer,
                          const std::string& exposedParam, float duration, float targetVolume);
};

}  // namespace qel
