#include "core/QELException.h"

#include "engine/console.h"
#include "support/ScriptHost.h"

namespace qel {

int32_t QELException::CurrentThreadId() {
    static std::atomic<int32_t> next{1};
    thread_local int32_t id = next.fetch_add(1);
    return id;
}

void QELException::SetMainThread() {
    _mainThreadId.store(CurrentThreadId());
}

bool QELException::IsMainThread() {
    int32_t main = _mainThreadId.load();
    return main == -1 || main == CurrentThreadId();
}

void QELException::QEL_LUA_EXCEPTION(const LuaErrorInfo& e) {
    // A script error is always visible: until the scripts define their
    // routine (or while it is itself failing) it goes to the console, and
    // so to the log file, with its trace.
    thread_local bool reporting = false;
    if (!reporting) {
        reporting = true;
        bool handled = ScriptHost::Call("__G__TRACKBACK__", {e.message, e.stackTrace});
        reporting = false;
        if (handled) return;
    }
    engine::Console::Write(
        engine::LogType::Error, "LUA ERROR: " + e.message,
        (e.stackTrace.empty() ? std::string("stack traceback: (none)") : e.stackTrace) + "\n");
}

void QELException::ERROR(const std::string& msg, const std::string& stackTrace) {
    if (!IsMainThread()) return;
    ScriptHost::Call("__G__TRACKBACK__", {msg, stackTrace});
}

void QELException::QEL_LUA_CRASH(const std::string& path) {
    if (!IsMainThread() || !ScriptHost::StateExists()) return;
    std::string trace = ScriptHost::CrashStackTrace ? ScriptHost::CrashStackTrace() : std::string();
    ScriptHost::Call("__G__TRACKBACK_CRASH__", {path, trace});
}

}  // namespace qel
