// The engine console: log, warning, error, exception and assertion
// messages with stack traces, echoed to stdout (plain) and stderr (the rest),
// and a message hook that runs on whatever thread logged.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <string_view>

namespace engine {

enum class LogType { Error = 0, Assert = 1, Warning = 2, Log = 3, Exception = 4 };

class Console {
  public:
    static void Log(std::string_view msg);
    static void LogWarning(std::string_view msg);
    static void LogError(std::string_view msg);
    static void LogAssertion(std::string_view msg);
    // An exception: message and, when known, the stack trace where it arose.
    static void LogException(std::string_view msg, std::string_view stackTrace = {});
    // Writes a message of the given type. An empty stack trace is captured
    // here for warnings, errors, exceptions and assertions.
    static void Write(LogType type, std::string_view msg, std::string_view stackTrace = {});

    // Threaded message hook: called for every message, on the logging thread.
    using Hook = std::function<void(const std::string& text, const std::string& stackTrace, LogType type)>;
    using HookId = unsigned long;
    static HookId AddHook(Hook hook);
    static void RemoveHook(HookId id);

    // Echo to stdout/stderr (on by default; tests and benchmarks may mute it).
    static void SetEcho(bool on);
    static bool echo();

    // The current native call stack as text, one frame a line, skipping
    // the innermost `skip` frames.
    static std::string CaptureStackTrace(int skip = 0);
};

// Runs an engine callback; an exception escaping it is logged as the engine
// does and the caller goes on.
template <class Fn>
void SafeCallback(Fn&& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        Console::LogException(e.what());
    }
}

}  // namespace engine
