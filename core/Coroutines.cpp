/*
 * Runs delayed actions and audio fades as tasks on the Scheduler. StartWait registers a named wait
 * in a shared map and starts RunWait, which suspends for the requested time or phase and then
 * calls Finish to drop the name and run the action. The map holds only names of pending waits, and
 * entries are matched by the identity of the Wait, because a name can be reused while an older
 * task still runs.
 */
#include "core/Coroutines.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "core/Scheduler.h"
#include "engine/player.h"

namespace qel {

namespace {

// A running keyed wait: the Scheduler task that carries it.
struct Wait {
    // Stays 0 until StartTask has returned, even if the wait already finished inside that call.
    engine::TaskId task = 0;
};

std::unordered_map<std::string, std::shared_ptr<Wait>>& coroutines_() {
    static std::unordered_map<std::string, std::shared_ptr<Wait>> map;
    return map;
}

enum class WaitKind { Time, Frames, EndOfFrame, FixedUpdate };

// One frame later than the current one, whatever phase of the frame this
// runs in (a plain next-frame wait taken before the task pass would still
// end in the current frame).
engine::Until NextFrameFromNow() {
    // Taken in frame 100 the target is 101, so a wait of 3 frames ends in frame 103.
    const int target = engine::Time::frameCount() + 1;
    return engine::Until{[target] { return engine::Time::frameCount() >= target; }};
}

void Finish(const std::shared_ptr<Wait>& self, const std::string& name, const Coroutines::Action& action) {
    if (!name.empty()) {
        // Only our own entry: after Reset the name may belong to a newer wait.
        auto& map = coroutines_();
        auto it = map.find(name);
        if (it != map.end() && it->second == self) map.erase(it);
    }
    // Runs after the name is gone, so the action can start a new wait under the same name without
    // stopping the task it runs in.
    if (action) action();
}

// The parameters are taken by value because the coroutine outlives the call; references would
// dangle after the first suspension.
engine::Task RunWait(std::shared_ptr<Wait> self, std::string name, Coroutines::Action action, WaitKind kind,
                     float seconds, int frames) {
    switch (kind) {
        case WaitKind::Time:
            co_await engine::Seconds{seconds};
            break;
        case WaitKind::Frames:
            while (frames > 0) {
                --frames;
                co_await NextFrameFromNow();
            }
            break;
        case WaitKind::EndOfFrame:
            co_await engine::EndOfFrame{};
            break;
        case WaitKind::FixedUpdate:
            co_await engine::FixedStep{};
            break;
    }
    Finish(self, name, action);
}

void StartWait(WaitKind kind, float seconds, int frames, Coroutines::Action action, const std::string& name) {
    Scheduler* host = Scheduler::Find();
    if (!host) return;
    auto& map = coroutines_();
    auto self = std::make_shared<Wait>();
    if (!name.empty()) {
        if (auto it = map.find(name); it != map.end()) host->StopTask(it->second->task);
        // Registered before the task starts: a wait of 0 frames finishes inside StartTask, and a
        // later insertion would leave its name behind.
        map[name] = self;
    }
    engine::TaskId id = host->StartTask(RunWait(self, name, std::move(action), kind, seconds, frames));
    self->task = id;
    if (id == 0 && !name.empty()) {
        // The host could not run it (inactive): leave no name behind.
        auto it = map.find(name);
        if (it != map.end() && it->second == self) map.erase(it);
    }
}

// Holds the mixer weakly, so a fade does not keep it alive and ends once it is gone.
engine::Task Fade(std::weak_ptr<engine::AudioMixer> mixerRef, std::string param, float duration,
                  float targetVolume) {
    float t = 0;
    float currentDb = 0;
    {
        auto mixer = mixerRef.lock();
        if (!mixer) co_return;
        mixer->GetFloat(param, currentDb);
    }
    // Converts decibels to linear volume: -20 dB becomes 0.1.
    const float start = std::pow(10.0f, currentDb / 20.0f);
    // The floor of 0.0001 equals -80 dB and keeps log10 away from zero.
    const float target = std::clamp(targetVolume, 0.0001f, 1.0f);
    while (duration > t) {
        t += engine::Time::deltaTime();
        auto mixer = mixerRef.lock();
        if (!mixer) co_return;
        // Interpolates linear volume, not decibels: halfway from 0.1 to 1 is 0.55, about -5.2 dB.
        // The clamp makes the last step land on the target.
        float volume = start + std::clamp(t / duration, 0.0f, 1.0f) * (target - start);
        mixer->SetFloat(param, 20.0f * std::log10(volume));
        // Released before suspending; otherwise the coroutine would own the mixer between frames.
        mixer.reset();
        co_await NextFrameFromNow();
    }
}

}  // namespace

void Coroutines::WaitForTime(float waitTime, Action action, const std::string& name) {
    StartWait(WaitKind::Time, waitTime, 0, std::move(action), name);
}

void Coroutines::WaitForFrame(int frameCount, Action action, const std::string& name) {
    StartWait(WaitKind::Frames, 0, frameCount, std::move(action), name);
}

void Coroutines::WaitForEndOfFrame(Action action, const std::string& name) {
    StartWait(WaitKind::EndOfFrame, 0, 0, std::move(action), name);
}

void Coroutines::WaitForFixedUpdate(Action action, const std::string& name) {
    StartWait(WaitKind::FixedUpdate, 0, 0, std::move(action), name);
}

void Coroutines::StopWait(const std::string& name) {
    auto& map = coroutines_();
    auto it = map.find(name);
    if (it == map.end()) return;
    // The copy keeps the Wait alive after its map entry is erased.
    auto wait = it->second;
    map.erase(it);
    if (Scheduler* host = Scheduler::Find()) host->StopTask(wait->task);
}

bool Coroutines::IsWaitCoroutine(const std::string& name) {
    return coroutines_().count(name) > 0;
}

void Coroutines::Reset() {
    coroutines_().clear();
}

void Coroutines::StartFade(const std::shared_ptr<engine::AudioMixer>& audioMixer,
                           const std::string& exposedParam, float duration, float targetVolume) {
    Scheduler* host = Scheduler::Find();
    if (!host || !audioMixer) return;
    // Fades have no name, so StopWait cannot end them.
    host->StartTask(Fade(audioMixer, exposedParam, duration, targetVolume));
}

}  // namespace qel
