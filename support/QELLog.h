// Tagged, leveled logging to the engine console, the engine console hook
// with its subscribers, and the daily log file.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include "support/SourceLocation.h"

#include "support/Callback.h"
#include "support/StringFormat.h"

enum QELLogLevel : int32_t {
    All = 0,
    Info = 1,
    Trace = 2,
    Debug = 3,
    Warning = 4,
    Error = 5,
};

namespace qel {
// Text of an error message together with the source position of the call
// that passed it (the public error operations name their caller).
struct LocatedText {
    std::string_view text;
    qel::SourceLocation where;
    template <class S, class = std::enable_if_t<std::is_convertible_v<const S&, std::string_view>>>
    LocatedText(const S& s, qel::SourceLocation loc = qel::SourceLocation::current()) : text(s), where(loc) {}
};
}  // namespace qel

class QELLog {
  public:
    using LogCallback =
        qel::Callback<void(const std::string& condition, const std::string& stacktrace, QELLogLevel)>;
    using ErrorEvent = qel::Callback<void(const std::string& err)>;

    static constexpr int64_t MAX_FILE_LENGTH = 31457280;

    template <class... A>
    static void Trace(std::string_view tag, std::string_view log, const A&... args) {
        Emit(tag, log, QELLogLevel::Trace, sizeof...(A) > 0, args...);
    }
    template <class... A>
    static void Debug(std::string_view tag, std::string_view log, const A&... args) {
        Emit(tag, log, QELLogLevel::Debug, sizeof...(A) > 0, args...);
    }
    template <class... A>
    static void Info(std::string_view tag, std::string_view log, const A&... args) {
        Emit(tag, log, QELLogLevel::Info, sizeof...(A) > 0, args...);
    }
    template <class... A>
    static void Warning(std::string_view tag, std::string_view err, const A&... args) {
        Emit(tag, err, QELLogLevel::Warning, sizeof...(A) > 0, args...);
    }
    template <class... A>
    static void LogWarning(std::string_view tag, std::string_view err, const A&... args) {
        Emit(tag, err, QELLogLevel::Warning, sizeof...(A) > 0, args...);
    }
    // The text is always formatted, even without arguments ("{{" becomes "{").
    template <class... A>
    static void Error(std::string_view tag, qel::LocatedText err, const A&... args) {
        LogErrorWithStack(tag, qel::FormatWith(err.text, args...), 2, err.where);
    }
    template <class... A>
    static void LogError(std::string_view tag, qel::LocatedText err, const A&... args) {
        LogErrorWithStack(tag, qel::FormatWith(err.text, args...), 2, err.where);
    }
    static void LogException(std::string_view tag, const std::exception& e,
                             qel::SourceLocation where = qel::SourceLocation::current());
    // The text forms of the objects, each followed by ", ".
    template <class... A>
    static void Logs(std::string_view tag, const A&... objects) {
        if (QELLogLevel::Info < _logLevel) return;
        std::string text;
        ((text += qel::FormatArg(objects).ToString(), text += ", "), ...);
        DoLog(tag, text, QELLogLevel::Info);
    }
    // "[ERROR]{err}\n\n{file}:{line}\t{function}" naming `where`, to stdout
    // and as an error; then LogErrorEvent's subscribers get `err`. `stack`
    // is kept for callers that count frames; the position comes from `where`.
    static void LogErrorWithStack(std::string_view tag, std::string_view err, int stack = 2,
                                  qel::SourceLocation where = qel::SourceLocation::current());
    template <class... A>
    static void LogConsole_MultiThread(std::string_view tag, std::string_view log, const A&... args) {
        WriteStdoutLine("[" + std::string(tag) + "]" + qel::FormatWith(log, args...));
    }
    static void LogToFile(std::string_view msg);

    static void AddLogCallback(const LogCallback& cb);
    static void RemoveLogCallback(const LogCallback& cb);
    static bool IsLogFile();
    static void SetIsLogFile(bool on);
    static void AddLogErrorEvent(const ErrorEvent& cb);
    static void RemoveLogErrorEvent(const ErrorEvent& cb);

    static void ClearOldLogs(const std::string& logPath);
    // Path of the file the sink writes to ("" before the first write).
    static std::string LogFullPath();

    // Formats and logs at `level` (used by the templates above).
    static void DoLog(std::string_view tag, std::string_view msg, QELLogLevel level);

    // Closes the file writer and forgets the day's file (tests).
    static void ResetFileForTests();

    // Where engine errors and exceptions seen by the console hook go first
    // (condition, "stack traceback:\n" + trace); the script host sets it to
    // its trace-back routine, which itself runs on the main thread only.
    static void SetEngineErrorRoute(
        std::function<void(const std::string& msg, const std::string& stackTrace)> route);

  private:
    template <class... A>
    static void Emit(std::string_view tag, std::string_view msg, QELLogLevel level, bool hasArgs,
                     const A&... args) {
        if (level < _logLevel) return;
        if (hasArgs)
            DoLog(tag, qel::FormatWith(msg, args...), level);
        else
            DoLog(tag, msg, level);
    }
    static void WriteStdoutLine(const std::string& line);
    static void OnLogCallback(const std::string& condition, const std::string& stacktrace, QELLogLevel level);
    static void EnsureConsoleHook();

    static inline QELLogLevel _logLevel = QELLogLevel::Trace;
};
