/*
 * Sends tagged messages to the engine console and passes what the console reports on to
 * subscribers and, when switched on, to a log file. DoLog writes to the console only; the hook
 * from EnsureConsoleHook brings messages back through OnLogCallback, where the file sink is one
 * more subscriber, ending in WriteEntry. LogToFile enters at WriteEntry directly. Subscriber lists
 * are copied, changed and swapped in atomically. Code running under the file writer's lock must
 * not log, since that lock is not recursive.
 */
#include "support/QELLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <vector>

#include "core/QELDef.h"
#include "engine/console.h"
#include "engine/device.h"
#include "engine/scratch_string.h"
#include "support/FileIO.h"

namespace fs = std::filesystem;

namespace {

// The subscribers: replaced whole on every change, so a dispatch in progress
// finishes with the set it started with. The set's lock is held for a whole
// dispatch; the file writer's lock is taken inside it.
struct CallbackSet {
    std::recursive_mutex lock;  // a subscriber that logs re-enters on its own thread
    std::vector<QELLog::LogCallback> list;
};

std::atomic<std::shared_ptr<CallbackSet>> g_callbacks{std::make_shared<CallbackSet>()};
std::atomic<bool> g_hasRegisterLogCallback{false};
std::mutex g_hookInstallMutex;

// Not changed once published, so LogErrorWithStack reads it without a lock and subscribers may run
// on several threads at once.
struct ErrorEventSet {
    std::vector<QELLog::ErrorEvent> list;
};
std::atomic<std::shared_ptr<const ErrorEventSet>> g_errorEvent{std::make_shared<const ErrorEventSet>()};

std::atomic<bool> g_isLogFile{false};
const QELLog::LogCallback& FileSink();

// The file writer.
struct FileWriter {
    std::mutex lock;
    int fd = -1;
    std::string fullPath;
};
FileWriter& Writer() {
    static FileWriter* w = new FileWriter;  // lives as long as the process: other threads may still log
    return *w;
}

std::mutex g_stdoutMutex;

// Unix time of the start of the local day.
int64_t TodayStart() {
    std::time_t now = std::time(nullptr);
    std::tm lt{};
    localtime_r(&now, &lt);
    lt.tm_hour = lt.tm_min = lt.tm_sec = 0;
    // Midnight may lie on the other side of a clock change than now, so mktime works out daylight
    // saving itself.
    lt.tm_isdst = -1;
    return static_cast<int64_t>(std::mktime(&lt));
}

std::string LogDirectory() {
    return QELDef::LogPath();
}

// Appends "HH:mm:ss.ffff" of the local time now.
void AppendTimeStamp(std::string& out) {
    auto now = std::chrono::system_clock::now();
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    auto sub =
        std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() % 1000000;
    // A time before the epoch gives a negative remainder, which would spoil the digits below.
    if (sub < 0) sub += 1000000;
    // localtime_r is costly; the formatted second is cached per thread.
    thread_local std::time_t cachedSecond = -1;
    thread_local char cached[8];
    if (t != cachedSecond) {
        std::tm lt{};
        localtime_r(&t, &lt);
        auto two = [](char* p, int v) {
            p[0] = static_cast<char>('0' + v / 10);
            p[1] = static_cast<char>('0' + v % 10);
        };
        two(cached, lt.tm_hour);
        cached[2] = ':';
        two(cached + 3, lt.tm_min);
        cached[5] = ':';
        two(cached + 6, lt.tm_sec);
        cachedSecond = t;
    }
    // Tenths of a millisecond, cut off rather than rounded: sub = 123456 gives f = 1234 and
    // ".1234".
    int f = static_cast<int>(sub / 100);
    char frac[5] = {'.', static_cast<char>('0' + f / 1000), static_cast<char>('0' + f / 100 % 10),
                    static_cast<char>('0' + f / 10 % 10), static_cast<char>('0' + f % 10)};
    out.append(cached, 8);
    out.append(frac, 5);
}

void WriteEntry(std::string_view a, std::string_view b, std::string_view c, std::string_view d);

// Levels below Warning (4), such as Info (1), are written without their stack trace. If WriteEntry
// throws, unwinding has released the writer's lock before the handler runs, so LogToFile can take
// it again.
void LogFileCallbackHandler(const std::string& condition, const std::string& stacktrace, QELLogLevel level) {
    try {
        if (level < QELLogLevel::Warning)
            WriteEntry(condition, "\n\n", {}, {});
        else
            WriteEntry(condition, "\n", stacktrace, "\n\n");
    } catch (const std::exception& e) {
        QELLog::LogToFile(qel::FormatWith("LogFileError: {0}, {1}", condition, e.what()));
    }
}

const QELLog::LogCallback& FileSink() {
    static const QELLog::LogCallback cb(LogFileCallbackHandler);
    return cb;
}

// Read by the console hook without a lock, so the route has to be set while no other thread can
// report an engine error.
std::function<void(const std::string&, const std::string&)>& EngineErrorRoute() {
    static std::function<void(const std::string&, const std::string&)> route;
    return route;
}

}  // namespace

void QELLog::SetEngineErrorRoute(
    std::function<void(const std::string& msg, const std::string& stackTrace)> route) {
    EngineErrorRoute() = std::move(route);
}

// The threshold compares enum numbers: with _logLevel at its initial Trace (2), Info (1) is
// dropped while Debug (3) passes. Trace shares the console's warning call with Warning.
void QELLog::DoLog(std::string_view tag, std::string_view msg, QELLogLevel level) {
    if (level < _logLevel) return;
    engine::ScratchString scratch;
    std::string& text = scratch.str();
    text += '[';
    text += tag;
    text += "]: ";
    text += msg;
    switch (level) {
        case QELLogLevel::Trace:
        case QELLogLevel::Warning:
            engine::Console::LogWarning(text);
            break;
        case QELLogLevel::Error:
            engine::Console::LogError(text);
            break;
        default:
            engine::Console::Log(text);
            break;
    }
}

void QELLog::LogErrorWithStack(std::string_view tag, std::string_view err, int /*stack*/,
                               qel::SourceLocation where) {
    std::string text = qel::FormatWith("[ERROR]{0}\n\n{1}:{2}\t{3}", err, where.file_name(), where.line(),
                                       where.function_name());
    // The standard-output copy is part of the console's echo: muted with it.
    if (engine::Console::echo()) {
        std::lock_guard lock(g_stdoutMutex);
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    }
    DoLog(tag, text, QELLogLevel::Error);
    auto subscribers = g_errorEvent.load();
    if (!subscribers->list.empty()) {
        std::string e(err);
        for (auto& cb : subscribers->list) cb(e);
    }
}

// Unwraps one level of nesting: "load failed" around "no file" becomes "Exception: load failed
// InnerException: no file , ". Passing where on makes the report name the caller, not this
// function.
void QELLog::LogException(std::string_view tag, const std::exception& e, qel::SourceLocation where) {
    std::string text = qel::FormatWith("Exception: {0}", e.what());
    try {
        std::rethrow_if_nested(e);
    } catch (const std::exception& inner) {
        text += qel::FormatWith(" InnerException: {0}", inner.what());
    } catch (...) {
        text += " InnerException: unknown";
    }
    // C++ exceptions carry no stack trace of their own.
    text += " , ";
    LogErrorWithStack(tag, text, 2, where);
}

void QELLog::WriteStdoutLine(const std::string& line) {
    std::lock_guard lock(g_stdoutMutex);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Subscribers run on the calling thread in the order they were added. set is declared before the
// guard so that the mutex outlives it, even if a subscriber replaces the set meanwhile.
void QELLog::OnLogCallback(const std::string& condition, const std::string& stacktrace, QELLogLevel level) {
    auto set = g_callbacks.load();
    std::lock_guard lock(set->lock);
    for (auto& cb : set->list) cb(condition, stacktrace, level);
}

// The flag is tested again under the mutex, because another thread may have installed the hook in
// between; a second hook would deliver each message twice. It is set last, so a reader of true can
// rely on the hook.
void QELLog::EnsureConsoleHook() {
    if (g_hasRegisterLogCallback.load()) return;
    std::lock_guard lock(g_hookInstallMutex);
    if (g_hasRegisterLogCallback.load()) return;
    engine::Console::AddHook([](const std::string& c, const std::string& s, engine::LogType type) {
        switch (type) {
            case engine::LogType::Error:
            case engine::LogType::Exception: {
                // Subscribers get the prefixed condition with the bare trace. The route runs
                // first, before the callback lock is taken.
                std::string condition = (type == engine::LogType::Error ? "ERROR:" : "EXCEPTION:") + c;
                if (auto& route = EngineErrorRoute()) route(condition, "stack traceback:\n" + s);
                OnLogCallback(condition, s, QELLogLevel::Error);
                break;
            }
            case engine::LogType::Warning:
                OnLogCallback(c, s, QELLogLevel::Warning);
                break;
            default:
                OnLogCallback(c, s, QELLogLevel::Info);
                break;
        }
    });
    g_hasRegisterLogCallback.store(true);
}

void QELLog::AddLogCallback(const LogCallback& cb) {
    EnsureConsoleHook();
    if (!cb) return;
    for (;;) {
        auto cur = g_callbacks.load();
        auto next = std::make_shared<CallbackSet>();
        {
            // Waits for a dispatch on another thread to finish; a subscriber adding from inside
            // its own dispatch gets through because the lock is recursive.
            std::lock_guard lock(cur->lock);
            next->list = cur->list;
        }
        next->list.push_back(cb);
        // Fails if another thread swapped in a set since the load, or spuriously; the loop then
        // copies the current set again, so no other change is lost.
        if (g_callbacks.compare_exchange_weak(cur, next)) return;
    }
}

// A dispatch that already loaded the old set may still call cb after this returns, so what cb uses
// must stay alive until then.
void QELLog::RemoveLogCallback(const LogCallback& cb) {
    EnsureConsoleHook();
    for (;;) {
        auto cur = g_callbacks.load();
        auto next = std::make_shared<CallbackSet>();
        {
            std::lock_guard lock(cur->lock);
            next->list = cur->list;
        }
        // The last equal entry goes, as with a multicast delegate.
        for (size_t i = next->list.size(); i-- > 0;) {
            if (next->list[i] == cb) {
                next->list.erase(next->list.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
        }
        if (g_callbacks.compare_exchange_weak(cur, next)) return;
    }
}

bool QELLog::IsLogFile() {
    return g_isLogFile.load();
}

void QELLog::SetIsLogFile(bool on) {
    // exchange returns the old state, so repeating a call with the same value neither adds the
    // sink twice nor removes it again.
    if (on == g_isLogFile.exchange(on)) return;
    if (on)
        AddLogCallback(FileSink());
    else
        RemoveLogCallback(FileSink());
}

void QELLog::AddLogErrorEvent(const ErrorEvent& cb) {
    if (!cb) return;
    for (;;) {
        auto cur = g_errorEvent.load();
        auto next = std::make_shared<ErrorEventSet>(*cur);
        next->list.push_back(cb);
        std::shared_ptr<const ErrorEventSet> n = next;
        if (g_errorEvent.compare_exchange_weak(cur, n)) return;
    }
}

void QELLog::RemoveLogErrorEvent(const ErrorEvent& cb) {
    for (;;) {
        auto cur = g_errorEvent.load();
        auto next = std::make_shared<ErrorEventSet>(*cur);
        for (size_t i = next->list.size(); i-- > 0;) {
            if (next->list[i] == cb) {
                next->list.erase(next->list.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
        }
        std::shared_ptr<const ErrorEventSet> n = next;
        if (g_errorEvent.compare_exchange_weak(cur, n)) return;
    }
}

void QELLog::LogToFile(std::string_view msg) {
    WriteEntry(msg, {}, {}, {});
}

namespace {

// One entry "[time] -- " + a + b + c + d, written with one system call so
// entries of different threads never interleave and nothing waits in a
// buffer when the process dies.
void WriteEntry(std::string_view a, std::string_view b, std::string_view c, std::string_view d) {
    auto& w = Writer();
    std::lock_guard lock(w.lock);
    if (w.fd < 0) {
        // The day is fixed when the file is opened: a process running past midnight goes on in the
        // same file until it is reopened.
        int64_t day = TodayStart();
        std::string dir;
        try {
            dir = LogDirectory();
        } catch (const std::exception&) {
            return;  // no log directory: the message is lost, the caller goes on
        }
        // No separator is added, so dir has to end in one.
        w.fullPath = dir + qel::FormatWith("game_{0}.log", day);
        // Runs before the open, so an oversized file of today is deleted and started afresh.
        QELLog::ClearOldLogs(dir);
        w.fd = ::open(w.fullPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (w.fd < 0) return;  // write errors are swallowed; the next message tries again
    }
    thread_local std::string entry;
    entry.clear();
    entry += '[';
    AppendTimeStamp(entry);
    entry += "] -- ";
    entry += a;
    entry += b;
    entry += c;
    entry += d;
    if (qel::fileio::WriteFully(w.fd, entry.data(), entry.size()) != 0) {
        // The failed entry is not retried. Only a file above 30 MiB is closed and deleted, which
        // makes the next message open a new one; otherwise the descriptor stays in use.
        struct stat st {};
        if (::stat(w.fullPath.c_str(), &st) == 0 && st.st_size > QELLog::MAX_FILE_LENGTH) {
            ::close(w.fd);
            w.fd = -1;
            ::unlink(w.fullPath.c_str());
        }
    }
    if (entry.capacity() > 65536) std::string().swap(entry);
}

}  // namespace

// Deletes regular files that are too old or above MAX_FILE_LENGTH. A name that doesn't fit the
// pattern leaves ts at 0 and so counts as old: the directory must hold nothing else worth keeping.
// With days of 24 hours, yesterday's file is 86400 seconds old and stays, while one from the day
// before is 172800, above 172799, and goes.
void QELLog::ClearOldLogs(const std::string& logPath) {
    int64_t today = TodayStart();
    std::error_code ec;
    for (auto it = fs::directory_iterator(logPath, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        std::string name = it->path().filename().string();
        // name_<timestamp>.ext: exactly three parts when split at '.' and '_'.
        std::vector<std::string> parts;
        std::string cur;
        for (char c : name) {
            if (c == '.' || c == '_') {
                parts.push_back(cur);
                cur.clear();
            } else {
                cur += c;
            }
        }
        parts.push_back(cur);
        int64_t ts = 0;
        if (parts.size() == 3) {
            const std::string& mid = parts[1];
            char* end = nullptr;
            errno = 0;
            long long v = mid.empty() ? 0 : std::strtoll(mid.c_str(), &end, 10);
            bool ok = !mid.empty() && end && *end == '\0' && errno == 0 && v >= INT32_MIN && v <= INT32_MAX &&
                      mid.find_first_of(" \t") == std::string::npos;
            if (ok) ts = v;
        }
        // An error here only disables the size test: increment overwrites ec before the loop
        // condition reads it, so the scan goes on.
        auto size = it->file_size(ec);
        if (today - ts > 172799 || (!ec && size > static_cast<uintmax_t>(MAX_FILE_LENGTH))) {
            std::error_code rm;
            fs::remove(it->path(), rm);
        }
    }
}

std::string QELLog::LogFullPath() {
    auto& w = Writer();
    std::lock_guard lock(w.lock);
    return w.fullPath;
}

// The file stays on disk, and the next entry picks the day and opens a file again.
void QELLog::ResetFileForTests() {
    auto& w = Writer();
    std::lock_guard lock(w.lock);
    if (w.fd >= 0) ::close(w.fd);
    w.fd = -1;
    w.fullPath.clear();
}
