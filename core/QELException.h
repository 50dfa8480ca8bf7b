// Main-thread identity and the routing of script errors and native crashes
// to the scripts' trace-back handlers.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace qel {

// A Lua error as the glue hands it over: its message and Lua stack trace.
struct LuaErrorInfo {
    std::string message;
    std::string stackTrace;
};

class QELException {
  public:
    // Remembers the calling thread as the main thread.
    static void SetMainThread();
    // True before SetMainThread ran, or on the main thread.
    static bool IsMainThread();
    // The run-time id of the calling thread (small, positive, per thread).
    static int32_t CurrentThreadId();

    static void QEL_LUA_EXCEPTION(const LuaErrorInfo& e);
    static void ERROR(const std::string& msg, const std::string& stackTrace);
    static void QEL_LUA_CRASH(const std::string& path);

  private:
    static inline std::atomic<int32_t> _mainThreadId{-1};
};

}  // namespace qel
