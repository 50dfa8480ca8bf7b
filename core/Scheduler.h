// Runs work queued from any thread on the main thread once per frame, and
// hosts the keyed waits and fades of Coroutines as its frame tasks.
#pragma once

#include <atomic>
#include <deque>
#include <mutex>

#include "engine/scene.h"
#include "support/Callback.h"

namespace qel {

class Scheduler : public engine::MonoBehaviour {
    ENGINE_OBJECT(Scheduler)
  public:
    using Action = Callback<void()>;

    static Scheduler* Instance();
    // The component, or null when there is none (no assertion).
    static Scheduler* Find();

    // Any thread. The action runs on the main thread in the next pass (or
    // in the current one, when queued from an action of that pass).
    static void performFuncs(Action func);

    // Stops every wait and fade hosted here, then empties the queue.
    void Reset();
    void Run() {}

    void Update() override;

    // Actions waiting for a pass (tests and diagnostics).
    static size_t PendingCount();

  private:
    // The queue object is its own lock. It is recursive because actions run
    // under it and may queue more for the same pass.
    struct Queue {
        std::recursive_mutex lock;
        std::deque<Action> items;
        std::atomic<size_t> count{0};
    };
    static Queue& performFuncs_();
    static void RunQueue();
};

}  // namespace qel
