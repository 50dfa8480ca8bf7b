/*
 * Suspends frame tasks by adding entries to the current player's wait lists, and passes control
 * between nested coroutines. Waits that suspend go through Enter, which ties the entry to the
 * state shared by the whole chain.
 */
#include "engine/task.h"

#include <stdexcept>

#include "engine/player.h"
#include "engine/waits.h"

namespace engine {

namespace {

Player::Waits& CurrentWaits() {
    Player* p = Player::Current();
    if (!p) throw std::logic_error("engine: frame tasks need a running Player");
    return p->waits();
}

WaitEntry Enter(Task::Handle h) {
    TaskState* st = h.promise().state;
    st->current = h;
    // An entry stamped 5 goes stale once the chain's next wait raises this to 6.
    ++st->waitSeq;
    return WaitEntry{st->weak_from_this().lock(), st->waitSeq, Time::frameCount()};
}

}  // namespace

std::coroutine_handle<> Task::FinalAwaiter::await_suspend(Handle h) noexcept {
    auto& p = h.promise();
    // A nested task resumes its awaiter directly, and that co_await rethrows any error; only a
    // root marks the chain finished.
    if (p.continuation) {
        p.state->current = p.continuation;
        return p.continuation;
    }
    if (p.state) {
        p.state->finished = true;
        if (p.error) p.state->error = p.error;
    }
    return std::noop_coroutine();
}

std::coroutine_handle<> Task::Awaiter::await_suspend(Handle parent) noexcept {
    // Must precede the child's first step, because its own waits read the state in Enter.
    child.promise().state = parent.promise().state;
    child.promise().continuation = parent;
    parent.promise().state->current = child;
    return child;
}

void NextFrame::await_suspend(Task::Handle h) {
    CurrentWaits().nextFrame.push_back(Enter(h));
}

void Frames::await_suspend(Task::Handle h) {
    CurrentWaits().frames.push_back({Enter(h), count});
}

void Seconds::await_suspend(Task::Handle h) {
    auto& w = CurrentWaits();
    // Stores a deadline: at 10.0, Seconds{0.5f} is due at 10.5 on the scaled clock.
    w.PushTimed(w.scaled, Time::timeAsDouble() + seconds, Enter(h));
}

void RealSeconds::await_suspend(Task::Handle h) {
    auto& w = CurrentWaits();
    w.PushTimed(w.real, Time::realtimeSinceStartupAsDouble() + seconds, Enter(h));
}

void EndOfFrame::await_suspend(Task::Handle h) {
    CurrentWaits().endOfFrame.push_back(Enter(h));
}

void FixedStep::await_suspend(Task::Handle h) {
    CurrentWaits().fixed.push_back(Enter(h));
}

void Until::await_suspend(Task::Handle h) {
    CurrentWaits().until.push_back({Enter(h), std::move(pred)});
}

}  // namespace engine
