/*
 * Queued actions wait in one process-wide deque under its recursive lock. Update drains it through
 * RunQueue, while the atomic count mirrors the deque's size so that an idle frame takes no lock.
 */
#include "core/Scheduler.h"

#include "core/ComponentSingleton.h"

namespace qel {

ENGINE_DEFINE_TYPE(Scheduler, engine::MonoBehaviour)

Scheduler* Scheduler::Instance() {
    return ComponentSingleton<Scheduler>::Get();
}
Scheduler* Scheduler::Find() {
    return ComponentSingleton<Scheduler>::Find();
}

Scheduler::Queue& Scheduler::performFuncs_() {
    static Queue q;
    return q;
}

void Scheduler::performFuncs(Action func) {
    Queue& q = performFuncs_();
    std::lock_guard lock(q.lock);
    q.items.push_back(std::move(func));
    q.count.store(q.items.size(), std::memory_order_release);
}

size_t Scheduler::PendingCount() {
    return performFuncs_().count.load(std::memory_order_acquire);
}

void Scheduler::RunQueue() {
    Queue& q = performFuncs_();
    // Cheap test first: most frames have nothing queued.
    if (q.count.load(std::memory_order_acquire) == 0) return;
    // Held for the whole pass, so other threads that queue work wait until it ends.
    std::lock_guard lock(q.lock);
    while (!q.items.empty()) {
        // Moved out and popped before the call, so an action that throws is not run again next
        // frame.
        Action action = std::move(q.items.front());
        q.items.pop_front();
        q.count.store(q.items.size(), std::memory_order_release);
        // An exception ends the pass here; the engine logs it and the rest
        // runs next frame.
        if (action) action();
    }
}

void Scheduler::Update() {
    RunQueue();
}

void Scheduler::Reset() {
    StopAllTasks();
    Queue& q = performFuncs_();
    std::lock_guard lock(q.lock);
    q.items.clear();
    q.count.store(0, std::memory_order_release);
}

}  // namespace qel
