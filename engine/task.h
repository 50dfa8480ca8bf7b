// Frame tasks: C++20 coroutines resumed by the frame loop.
//
//   engine::Task Blink(Ref<GameObject> go) {
//       while (go) { go->SetActive(!go->activeSelf()); co_await engine::Seconds{0.5f}; }
//   }
//   behaviour->StartTask(Blink(obj));
//
// A task belongs to the behaviour that started it. Stopping it (StopTask,
// StopAllTasks, destroying the host) destroys its coroutine frame, so the
// locals' destructors clean up; nested tasks awaited by it go with it.
#pragma once

#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

namespace engine {

class MonoBehaviour;
struct TaskState;
using TaskId = uint64_t;

class Task {
  public:
    struct promise_type;
    using Handle = std::coroutine_handle<promise_type>;

    struct FinalAwaiter {
        bool await_ready() const noexcept { return false; }
        std::coroutine_handle<> await_suspend(Handle h) noexcept;
        void await_resume() const noexcept {}
    };

    struct promise_type {
        TaskState* state = nullptr;  // the chain this coroutine runs in
        std::coroutine_handle<> continuation;
        std::exception_ptr error;

        Task get_return_object() { return Task(Handle::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        FinalAwaiter final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { error = std::current_exception(); }
    };

    Task() = default;
    explicit Task(Handle h) : h_(h) {}
    Task(Task&& o) noexcept : h_(o.h_) { o.h_ = {}; }
    Task& operator=(Task&& o) noexcept {
        if (this != &o) {
            if (h_) h_.destroy();
            h_ = o.h_;
            o.h_ = {};
        }
        return *this;
    }
    ~Task() {
        if (h_) h_.destroy();
    }
    explicit operator bool() const { return static_cast<bool>(h_); }
    Handle release() {
        Handle h = h_;
        h_ = {};
        return h;
    }

    // Awaiting a task runs it inside the awaiting chain: its first step runs
    // at once, the awaiting task continues when it finishes. An exception in
    // it is rethrown at the co_await.
    struct Awaiter {
        Handle child;
        bool await_ready() const noexcept { return !child || child.done(); }
        std::coroutine_handle<> await_suspend(Handle parent) noexcept;
        void await_resume() {
            if (child && child.promise().error) std::rethrow_exception(child.promise().error);
        }
    };
    Awaiter operator co_await() & noexcept { return Awaiter{h_}; }
    Awaiter operator co_await() && noexcept { return Awaiter{h_}; }

  private:
    Handle h_;
};

// One running chain of tasks, shared by the host and the frame loop's wait
// lists. Wait entries carry the sequence number of the wait they belong to,
// so a stale entry (task stopped or resumed elsewhere) is ignored.
struct TaskState : std::enable_shared_from_this<TaskState> {
    TaskId id = 0;
    Task::Handle root;
    std::coroutine_handle<> current;  // innermost suspended coroutine
    uint64_t waitSeq = 0;
    bool running = false;
    bool finished = false;
    bool stopped = false;
    MonoBehaviour* host = nullptr;  // cleared when the host goes away
    std::exception_ptr error;
};

// Wait for the next frame's task pass.
struct NextFrame {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Task::Handle h);
    void await_resume() const noexcept {}
};

// Wait `seconds` of scaled game time (at least until the next frame).
struct Seconds {
    float seconds;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Task::Handle h);
    void await_resume() const noexcept {}
};

// Wait `seconds` of unscaled real time (at least until the next frame).
struct RealSeconds {
    float seconds;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Task::Handle h);
    void await_resume() const noexcept {}
};

// Wait for the end of the current frame (after rendering).
struct EndOfFrame {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Task::Handle h);
    void await_resume() const noexcept {}
};

// Wait for the next fixed step (after FixedUpdate).
struct FixedStep {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Task::Handle h);
    void await_resume() const noexcept {}
};

// Wait until the predicate holds; evaluated once per frame in the task pass.
struct Until {
    std::function<bool()> pred;
    bool await_ready() const { return pred && pred(); }
    void await_suspend(Task::Handle h);
    void await_resume() const noexcept {}
};

// Wait a number of frames (0 continues at once).
struct Frames {
    int count;
    bool await_ready() const noexcept { return count <= 0; }
    void await_suspend(Task::Handle h);
    void await_resume() const noexcept {}
};

}  // namespace engine
