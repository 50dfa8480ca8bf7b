// Work on background threads: poll a job from the main thread, or be called
// back on the main thread when it ends. Errors of the work stay with the job
// and are reported to the scripts' error handler on the main thread.
#pragma once

#include <any>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>

#include "engine/scene.h"
#include "support/Callback.h"

namespace qel {

using QELThreadAct = Callback<std::any()>;         // work with a result
using QELThreadDone = Callback<void(std::any p)>;  // receives that result
using QELThreadAction = Callback<void()>;          // parameterless work, and its completion

// One job, started on its own thread at the lowest priority when it is
// constructed. Copies share the job. The work's outcome is published with
// release/acquire ordering: once IsDone reads true, Error and Result are
// complete; before that they read empty.
class QELThreadObj {
  public:
    explicit QELThreadObj(QELThreadAct actionWithResult);
    explicit QELThreadObj(QELThreadAction action);

    bool IsDone() const;
    // The error's full text (type, message, stack trace); "" when none.
    const std::string& Error() const;
    // The work's return value; empty for parameterless work and after an error.
    const std::any& Result() const;

    const QELThreadAct& ActionWithResult() const;
    const QELThreadAction& Action() const;
    // Id of the job's thread (the thread itself is detached, never joined).
    std::thread::id Thread() const;

  private:
    struct State;
    static void Body(std::shared_ptr<State> st);
    std::shared_ptr<State> st_;
};

class QELThread : public engine::MonoBehaviour {
    ENGINE_OBJECT(QELThread)
  public:
    // Creates the "QELThread" scene object with this component and records
    // the main thread, once. Only the engine's main thread creates it; a
    // call from another thread does nothing.
    static void Init();
    // True on the thread that created the instance, while it exists.
    static bool IsMainThread();

    static QELThreadObj CreateJob(QELThreadAct act);
    static QELThreadObj CreateJob(QELThreadAction act);
    template <class F,
              std::enable_if_t<std::is_invocable_v<F&> && !std::is_same_v<std::decay_t<F>, QELThreadAct> &&
                                   !std::is_same_v<std::decay_t<F>, QELThreadAction>,
                               int> = 0>
    static QELThreadObj CreateJob(F&& work) {
        if constexpr (std::is_void_v<std::invoke_result_t<F&>>)
            return CreateJob(QELThreadAction(std::forward<F>(work)));
        else
            return CreateJob(QELThreadAct(std::forward<F>(work)));
    }

    // Runs the work on a job and calls `callback` on the main thread once it
    // ended, with the result (empty after an error). Waits once per frame
    // on the QELThread component; if that object is destroyed first, the
    // callback is dropped. A call from another thread is handed to the main
    // thread first (Scheduler.performFuncs).
    static void WaitJob(QELThreadAct act, QELThreadDone callback);
    static void WaitJob(QELThreadAction act, QELThreadAction callback);
    template <class F, class C,
              std::enable_if_t<std::is_invocable_v<F&> && !std::is_same_v<std::decay_t<F>, QELThreadAct> &&
                                   !std::is_same_v<std::decay_t<F>, QELThreadAction>,
                               int> = 0>
    static void WaitJob(F&& act, C&& callback) {
        if constexpr (std::is_void_v<std::invoke_result_t<F&>>)
            WaitJob(QELThreadAction(std::forward<F>(act)), QELThreadAction(std::forward<C>(callback)));
        else
            WaitJob(QELThreadAct(std::forward<F>(act)), QELThreadDone(std::forward<C>(callback)));
    }

    // Reports an error of a job: `message` and the full text reach the
    // scripts' error handler (QELException.QEL_LUA_EXCEPTION) through the
    // Scheduler's main-thread queue, and the log as a warning. Any thread.
    static void AddException(const std::string& message, const std::string& error);

    void OnDestroy() override;

  private:
    static inline engine::Ref<QELThread> _instance;
    static inline std::mutex _locker;
    static inline std::atomic<int32_t> _mainThraedId{-1};  // run-time id; -1 without an instance
};

}  // namespace qel
