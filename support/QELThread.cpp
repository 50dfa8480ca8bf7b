/*
 * Runs each piece of work on a detached thread of its own and passes the outcome through a State
 * shared by the worker and the copies of the job. Body fills in the result or the error and then
 * sets _isDone; Error and Result check that flag before they touch either. WaitJob adds a
 * per-frame wait on the QELThread component, so it has to start on the main thread and posts
 * itself there when called elsewhere. Init comes first because it creates that component and
 * records the thread id.
 */
#include "support/QELThread.h"

#include <cxxabi.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <typeinfo>

#include "engine/console.h"
#include "engine/player.h"
#include "engine/task.h"
#include "support/QELLog.h"
#include "support/ServiceHooks.h"

namespace qel {

ENGINE_DEFINE_TYPE(QELThread, engine::MonoBehaviour)

struct QELThreadObj::State {
    // The constructors set just one of ActionWithResult and Action. Both are written before the
    // thread starts and stay unchanged afterwards, so the worker and the getters read them without
    // a lock.
    QELThreadAct ActionWithResult;
    QELThreadAction Action;
    std::any Result;
    std::string _error;
    std::atomic<bool> _isDone{false};
    std::thread::id Thread;
};

namespace {

// Lowest scheduling priority of the calling thread (nice 19 on Linux and
// Android, where the nice value is per thread).
void LowestPriority() {
#ifdef __linux__
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19);
#endif
}

std::string TypeName(const std::type_info& t) {
    int status = 0;
    char* name = abi::__cxa_demangle(t.name(), nullptr, nullptr, &status);
    std::string out = status == 0 && name ? name : t.name();
    std::free(name);
    return out;
}

// The scripts' error handler, called on the main thread. The log keeps the
// error too, for when no script handler is there to take it.
void ReportToScripts(const std::string& message, const std::string& error) {
    QELLog::Warning("QELThread", error);
    ServiceHooks::Ask(ServiceHooks::ReportScriptError, message, error);
}

const std::string EMPTY_TEXT;
const std::any EMPTY_RESULT;

}  // namespace

QELThreadObj::QELThreadObj(QELThreadAct actionWithResult) : st_(std::make_shared<State>()) {
    st_->ActionWithResult = std::move(actionWithResult);
    std::thread t(Body, st_);
    // Body does not use Thread, so it can be filled in after the worker has started. The id has to
    // be taken before detach, which leaves the std::thread without one.
    st_->Thread = t.get_id();
    t.detach();
}

QELThreadObj::QELThreadObj(QELThreadAction action) : st_(std::make_shared<State>()) {
    st_->Action = std::move(action);
    std::thread t(Body, st_);
    st_->Thread = t.get_id();
    t.detach();
}

void QELThreadObj::Body(std::shared_ptr<State> st) {
    LowestPriority();
    std::string message;
    bool failed = true;
    try {
        // A job given an empty callback runs nothing and still finishes without an error.
        if (st->ActionWithResult)
            st->Result = st->ActionWithResult();
        else if (st->Action)
            st->Action();
        failed = false;
    } catch (const std::exception& e) {
        message = e.what();
        st->_error = TypeName(typeid(e)) + ": " + message;
    } catch (...) {
        message = "unknown exception";
        st->_error = message;
    }
    if (failed) {
        st->Result.reset();
        st->_error += "\n" + engine::Console::CaptureStackTrace();
        // Queued before _isDone is set, so by the time a failed job reads as done its report has
        // already been handed over.
        QELThread::AddException(message, st->_error);
    }
    // Publishes Result and _error with it.
    st->_isDone.store(true, std::memory_order_release);
}

bool QELThreadObj::IsDone() const {
    return st_->_isDone.load(std::memory_order_acquire);
}
const std::string& QELThreadObj::Error() const {
    // The worker may still be writing _error until the flag is set, so an unfinished job hands out
    // the constant instead.
    return IsDone() ? st_->_error : EMPTY_TEXT;
}
const std::any& QELThreadObj::Result() const {
    return IsDone() ? st_->Result : EMPTY_RESULT;
}
const QELThreadAct& QELThreadObj::ActionWithResult() const {
    return st_->ActionWithResult;
}
const QELThreadAction& QELThreadObj::Action() const {
    return st_->Action;
}
std::thread::id QELThreadObj::Thread() const {
    return st_->Thread;
}

void QELThread::Init() {
    // Scene objects belong to the main thread; and a worker must never be
    // recorded as the main thread.
    if (!engine::Player::IsMainThread() || _instance) return;
    engine::GameObject* go = engine::GameObject::Create("QELThread");
    _instance = go->AddComponent<QELThread>();
    _mainThraedId.store(ServiceHooks::Ask(ServiceHooks::CurrentThreadId));
}

bool QELThread::IsMainThread() {
    const int32_t main = _mainThraedId.load();
    return main >= 0 && main == ServiceHooks::Ask(ServiceHooks::CurrentThreadId);
}

void QELThread::OnDestroy() {
    // A second component of this type being destroyed must not clear the id that belongs to the
    // registered instance.
    if (_instance.handle() == handle()) _mainThraedId.store(-1);
}

QELThreadObj QELThread::CreateJob(QELThreadAct act) {
    Init();
    return QELThreadObj(std::move(act));
}

QELThreadObj QELThread::CreateJob(QELThreadAction act) {
    Init();
    return QELThreadObj(std::move(act));
}

namespace {

// Both functions are taken by value since the coroutine must keep them across frames, after the
// caller has returned. A job that is already done at the first check goes straight to done.
engine::Task WaitTask(std::function<QELThreadObj()> start, std::function<void(const QELThreadObj&)> done) {
    QELThreadObj job = start();
    while (!job.IsDone()) co_await engine::NextFrame{};
    done(job);
}

// Starts the wait on the instance, from the main thread.
template <class Act, class Done>
void StartWait(QELThread* self, Act act, Done done) {
    self->StartTask(WaitTask([act] { return QELThreadObj(act); }, std::move(done)));
}

}  // namespace

void QELThread::WaitJob(QELThreadAct act, QELThreadDone callback) {
    Init();
    if (QELThread* self = IsMainThread() ? _instance.get() : nullptr) {
        StartWait(self, std::move(act), [callback](const QELThreadObj& job) {
            if (callback) callback(job.Result());
        });
    } else {
        // Enters WaitJob again on the main thread, where Init can create the instance and the
        // first branch is taken. The lambda copies both callbacks because the caller may have
        // returned by then.
        ServiceHooks::Ask(ServiceHooks::PerformOnMainThread, [act, callback] { WaitJob(act, callback); });
    }
}

void QELThread::WaitJob(QELThreadAction act, QELThreadAction callback) {
    Init();
    if (QELThread* self = IsMainThread() ? _instance.get() : nullptr) {
        StartWait(self, std::move(act), [callback](const QELThreadObj&) {
            if (callback) callback();
        });
    } else {
        ServiceHooks::Ask(ServiceHooks::PerformOnMainThread, [act, callback] { WaitJob(act, callback); });
    }
}

void QELThread::AddException(const std::string& message, const std::string& error) {
    std::lock_guard lock(_locker);
    ServiceHooks::Ask(ServiceHooks::PerformOnMainThread,
                      [message, error] { ReportToScripts(message, error); });
}

}  // namespace qel
