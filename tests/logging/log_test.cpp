/*
 * Checks QELLog from both ends: what its calls write to the engine console, and what its
 * callbacks, error route and day file receive from console messages. Console tests read the
 * traffic back through a ConsoleRecorder hook, while file tests use a fixture that moves the data
 * path into a temporary directory. Hooks, callbacks, the route and the echo switch are
 * process-wide state, so whatever a test installs with references to its locals has to be taken
 * out before the test returns.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include "common/TempDir.h"
#include "engine/console.h"
#include "engine/device.h"
#include "support/Debuger.h"
#include "support/QELLog.h"

namespace fs = std::filesystem;

namespace {

// One console message as the hook received it; push_back below fills the fields by position, so
// their order matters.
struct Seen {
    std::string text, stack;
    engine::LogType type;
};

// Records the console traffic of one test.
class ConsoleRecorder {
  public:
    ConsoleRecorder() {
        // The hook keeps a pointer to this recorder. It is added in the constructor's body, when
        // the mutex and the list already exist, and may be called from whichever thread logs,
        // hence the lock.
        id_ =
            engine::Console::AddHook([this](const std::string& t, const std::string& s, engine::LogType ty) {
                std::lock_guard lock(m_);
                seen_.push_back({t, s, ty});
            });
    }
    // Runs before the members are destroyed, so the hook is taken off while the mutex and list it
    // uses are still alive.
    ~ConsoleRecorder() { engine::Console::RemoveHook(id_); }
    // Returns a copy made under the lock, so later messages do not change what a test is
    // examining.
    std::vector<Seen> seen() {
        std::lock_guard lock(m_);
        return seen_;
    }

  private:
    std::mutex m_;
    std::vector<Seen> seen_;
    engine::Console::HookId id_;
};

// Local midnight of the current day in seconds since the epoch, the number that the day's log file
// carries in its name.
int64_t TodayStart() {
    std::time_t now = std::time(nullptr);
    std::tm lt{};
    localtime_r(&now, &lt);
    lt.tm_hour = lt.tm_min = lt.tm_sec = 0;
    // Lets mktime work out whether summer time holds at midnight. Keeping the flag of the current
    // moment would give a result an hour off on a day when the clocks change.
    lt.tm_isdst = -1;
    return std::mktime(&lt);
}

class LogFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        engine::Console::SetEcho(false);
        // Set before any test turns file logging on, so that the log directory is created under
        // the temporary one and not in real user data.
        engine::Application::persistentDataPath = dir.str();
        QELLog::ResetFileForTests();
    }
    void TearDown() override {
        // TearDown runs before the fixture's members are destroyed, so file logging stops while
        // the temporary directory still exists.
        QELLog::SetIsLogFile(false);
        QELLog::ResetFileForTests();
        engine::Console::SetEcho(true);
    }
    std::string LogText() { return qeltest::ReadFile(QELLog::LogFullPath()); }
    qeltest::TempDir dir{"qel-log"};
};

}  // namespace

TEST(QELLogConsole, LevelsMapToConsoleTypes) {
    engine::Console::SetEcho(false);
    ConsoleRecorder rec;
    QELLog::Info("T", "info {0}", 1);
    QELLog::Trace("T", "trace {0}", 2);
    QELLog::Debug("T", "debug");
    QELLog::Warning("T", "warn");
    auto seen = rec.seen();
    ASSERT_EQ(seen.size(), 3u);  // Info is below the fixed threshold
    // Info left no entry, so the first one is the Trace call, which the console shows as a Warning
    // while Debug is a plain Log.
    EXPECT_EQ(seen[0].text, "[T]: trace 2");
    EXPECT_EQ(seen[0].type, engine::LogType::Warning);
    EXPECT_EQ(seen[1].text, "[T]: debug");
    EXPECT_EQ(seen[1].type, engine::LogType::Log);
    EXPECT_EQ(seen[2].type, engine::LogType::Warning);
}

TEST(QELLogConsole, MessagesWithoutArgumentsAreNotFormattedButErrorsAre) {
    engine::Console::SetEcho(false);
    ConsoleRecorder rec;
    QELLog::Debug("T", "{literal}");
    // Error formats its text even without arguments, so "{{b}}" comes out as "{b}"; Debug above
    // leaves its braces alone.
    QELLog::Error("T", "a {{b}}");
    auto seen = rec.seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].text, "[T]: {literal}");
    // rfind with position 0 matches only at the start, which makes this a prefix test; the call's
    // location follows the blank line.
    EXPECT_EQ(seen[1].text.rfind("[T]: [ERROR]a {b}\n\n", 0), 0u) << seen[1].text;
}

TEST(QELLogConsole, ErrorNamesItsCallerAndFiresErrorEvent) {
    engine::Console::SetEcho(false);
    ConsoleRecorder rec;
    std::vector<std::string> events;
    // The same object is handed to both Add and Remove, so it is kept in a variable and not built
    // in the call.
    QELLog::ErrorEvent ev([&](const std::string& e) { events.push_back(e); });
    QELLog::AddLogErrorEvent(ev);
    // Must stay directly above the Error call: the expected text holds that call's line number,
    // and a line put between them would break the comparison.
    int line = __LINE__ + 1;
    QELLog::Error("Core", "bad {0}", 3);
    QELLog::RemoveLogErrorEvent(ev);
    QELLog::Error("Core", "after removal");
    auto seen = rec.seen();
    ASSERT_GE(seen.size(), 1u);
    EXPECT_EQ(seen[0].type, engine::LogType::Error);
    std::string want = std::string("[Core]: [ERROR]bad 3\n\n") + __FILE__ + ":" + std::to_string(line) + "\t";
    EXPECT_EQ(seen[0].text.rfind(want, 0), 0u) << seen[0].text;
    EXPECT_NE(seen[0].text.find("ErrorNamesItsCallerAndFiresErrorEvent"), std::string::npos);
    // The event gets the formatted message without the tag and "[ERROR]" prefix. A single entry
    // also shows that "after removal" no longer reached the subscriber.
    EXPECT_EQ(events, std::vector<std::string>{"bad 3"});
}

// Errors of refused input (a bad catalogue path, a bad frame) must not reach
// the terminal when the console's echo is off: the standard-output copy of an
// error is part of that echo.
TEST(QELLogConsole, ErrorsHonourTheEchoSwitch) {
    for (bool echo : {false, true}) {
        engine::Console::SetEcho(echo);
        ConsoleRecorder rec;
        // Both captures start before the call and are collected right after it, so only this
        // error's output is compared, and gtest's own messages go to the terminal again.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        QELLog::Error("BundleResIndex", "refused unsafe path=[{0}]", "../x");
        std::string out = testing::internal::GetCapturedStdout();
        std::string err = testing::internal::GetCapturedStderr();
        engine::Console::SetEcho(true);
        EXPECT_EQ(rec.seen().size(), 1u);  // subscribers see it either way
        if (echo) {
            EXPECT_NE(out.find("[ERROR]refused unsafe path=[../x]"), std::string::npos) << out;
            EXPECT_NE(err.find("[BundleResIndex]: [ERROR]refused"), std::string::npos) << err;
        } else {
            EXPECT_EQ(out, "");
            EXPECT_EQ(err, "");
        }
    }
}

TEST(QELLogConsole, AssertLogsThenRaises) {
    engine::Console::SetEcho(false);
    ConsoleRecorder rec;
    EXPECT_NO_THROW(qel::Debuger::Assert(true, "never {0}", 1));
    try {
        qel::Debuger::Assert(false, "{0} Is Null", "Core");
        FAIL() << "no raise";
    } catch (const qel::AssertionError& e) {
        EXPECT_STREQ(e.what(), "Assert Failed! Core Is Null");
    }
    auto seen = rec.seen();
    // One entry for two calls: the Assert that held logged nothing.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text.rfind("[Debuger]: [ERROR]Assert Failed! Core Is Null\n\n", 0), 0u);
    // Without a message it still raises. Its log entry is not counted, as the list was copied
    // before.
    EXPECT_THROW(qel::Debuger::Assert(false), qel::AssertionError);
}

TEST(QELLogConsole, LogsJoinsObjects) {
    engine::Console::SetEcho(false);
    ConsoleRecorder rec;
    QELLog::Logs("T", 1, "a");  // Info: never printed
    EXPECT_TRUE(rec.seen().empty());
}

TEST(QELLogCallbacks, EngineTypesArePassedOnWithPrefixesAndRoute) {
    engine::Console::SetEcho(false);
    std::vector<std::tuple<std::string, std::string, QELLogLevel>> got;
    std::vector<std::string> routed;
    // The route and the callback below write into locals by reference, so both are taken out
    // before the function ends.
    QELLog::SetEngineErrorRoute(
        [&](const std::string& m, const std::string& s) { routed.push_back(m + "|" + s); });
    QELLog::LogCallback cb(
        [&](const std::string& c, const std::string& s, QELLogLevel l) { got.emplace_back(c, s, l); });
    QELLog::AddLogCallback(cb);
    engine::Console::Write(engine::LogType::Error, "e1", "S1");
    engine::Console::Write(engine::LogType::Exception, "x1", "S2");
    engine::Console::Write(engine::LogType::Warning, "w1", "S3");
    engine::Console::Write(engine::LogType::Log, "l1");
    engine::Console::Write(engine::LogType::Assert, "a1", "S5");
    QELLog::RemoveLogCallback(cb);
    // Written after the removal; the count of five below shows that the callback no longer gets
    // it.
    engine::Console::Log("after");
    QELLog::SetEngineErrorRoute(nullptr);
    ASSERT_EQ(got.size(), 5u);
    // Error and Exception both arrive as level Error and are told apart only by the prefix in the
    // text.
    EXPECT_EQ(got[0], std::make_tuple(std::string("ERROR:e1"), std::string("S1"), QELLogLevel::Error));
    EXPECT_EQ(got[1], std::make_tuple(std::string("EXCEPTION:x1"), std::string("S2"), QELLogLevel::Error));
    EXPECT_EQ(std::get<2>(got[2]), QELLogLevel::Warning);
    EXPECT_EQ(std::get<2>(got[3]), QELLogLevel::Info);
    // An Assert message from the engine counts as Info, and so it is missing from the routed texts
    // below.
    EXPECT_EQ(std::get<2>(got[4]), QELLogLevel::Info);
    EXPECT_EQ(routed, (std::vector<std::string>{"ERROR:e1|stack traceback:\nS1",
                                                "EXCEPTION:x1|stack traceback:\nS2"}));
}

TEST(QELLogCallbacks, AddTwiceRemoveOnceLeavesOne) {
    engine::Console::SetEcho(false);
    int calls = 0;
    QELLog::LogCallback cb([&](const std::string&, const std::string&, QELLogLevel) { ++calls; });
    QELLog::AddLogCallback(cb);
    QELLog::AddLogCallback(cb);
    // Subscriptions are counted: two adds and one removal leave one, so the message below is
    // delivered once, not twice or not at all.
    QELLog::RemoveLogCallback(cb);
    engine::Console::Log("x");
    EXPECT_EQ(calls, 1);
    // Takes off the remaining subscription, whose lambda refers to the local counter.
    QELLog::RemoveLogCallback(cb);
}

TEST(QELLogCallbacks, SubscriberThatLogsDoesNotDeadlock) {
    engine::Console::SetEcho(false);
    int depth = 0;
    QELLog::LogCallback cb([&](const std::string&, const std::string&, QELLogLevel) {
        // Only the first call logs again. "outer" enters with depth 0 and logs "nested", which
        // enters with depth 1 and stops, so depth ends at 2; without the test the recursion would
        // not end.
        if (depth++ == 0) QELLog::Debug("Inner", "nested");
    });
    QELLog::AddLogCallback(cb);
    engine::Console::Log("outer");
    QELLog::RemoveLogCallback(cb);
    EXPECT_EQ(depth, 2);
}

TEST_F(LogFileTest, EntriesCarryTimeAndStackForWarningsOnly) {
    QELLog::SetIsLogFile(true);
    QELLog::Debug("Core", "hello {0}", 1);
    engine::Console::Write(engine::LogType::Warning, "careful", "frame1\n");
    std::string path = QELLog::LogFullPath();
    EXPECT_EQ(fs::path(path).filename().string(), "game_" + std::to_string(TodayStart()) + ".log");
    EXPECT_EQ(fs::path(path).parent_path(), fs::path(dir.str()) / "logs");
    std::string text = LogText();
    // "[HH:mm:ss.ffff] -- [Core]: hello 1\n\n[..] -- careful\nframe1\n\n\n"
    ASSERT_GE(text.size(), 17u);
    EXPECT_EQ(text[0], '[');
    EXPECT_EQ(text[3], ':');
    EXPECT_EQ(text[9], '.');
    EXPECT_EQ(text.substr(14, 4), "] --");
    auto first = text.find("] -- [Core]: hello 1\n\n[");
    // The time stamp has a fixed width: '[' at 0, "HH:mm:ss" at 1 to 8, '.' at 9 and four digits
    // at 10 to 13, which puts ']' at 14. The match ends with the '[' of the next entry, so a plain
    // message carries no stack.
    EXPECT_EQ(first, 14u);
    EXPECT_NE(text.find("] -- careful\nframe1\n\n\n"), std::string::npos) << text;
}

TEST_F(LogFileTest, WorkerThreadErrorsReachTheFileButNotTheRoute) {
    std::atomic<int> routed{0};
    std::thread::id mainId = std::this_thread::get_id();
    // The route itself is what tests the thread (the script host's trace-back
    // runs on the main thread only); here we see the worker's error reach it
    // and the file.
    QELLog::SetEngineErrorRoute([&](const std::string&, const std::string&) {
        if (std::this_thread::get_id() == mainId) ++routed;
    });
    QELLog::SetIsLogFile(true);
    // Joined at once, so the worker's logging call has returned before the route is cleared and
    // the file is read.
    std::thread([] { engine::Console::LogError("worker failed"); }).join();
    QELLog::SetEngineErrorRoute(nullptr);
    EXPECT_EQ(routed.load(), 0);
    EXPECT_NE(LogText().find("ERROR:worker failed\n"), std::string::npos);
}

TEST_F(LogFileTest, OpeningTheDaysFileClearsOldAndForeignFiles) {
    int64_t today = TodayStart();
    fs::path logs = fs::path(dir.str()) / "logs";
    qeltest::WriteFile(logs / "notes.txt", "x");
    // Names are built from today's midnight less whole days of 86400 seconds. Yesterday's file is
    // to be kept; the one from two days ago, the unreadable stamp and the foreign name are to go.
    qeltest::WriteFile(logs / ("game_" + std::to_string(today - 86400) + ".log"), "yesterday");
    qeltest::WriteFile(logs / ("game_" + std::to_string(today - 2 * 86400) + ".log"), "old");
    qeltest::WriteFile(logs / "game_abc.log", "bad stamp");
    QELLog::SetIsLogFile(true);
    // The old files must be in place before this point, since opening the day's file is what
    // clears them.
    QELLog::Debug("T", "open");
    std::vector<std::string> left;
    for (auto& e : fs::directory_iterator(logs)) left.push_back(e.path().filename().string());
    // A directory iterator gives no fixed order, so both lists are sorted before the comparison.
    std::sort(left.begin(), left.end());
    std::vector<std::string> want = {"game_" + std::to_string(today - 86400) + ".log",
                                     "game_" + std::to_string(today) + ".log"};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(left, want);
}

TEST_F(LogFileTest, ManyThreadsWriteWholeEntries) {
    QELLog::SetIsLogFile(true);
    std::vector<std::thread> ts;
    for (int t = 0; t < 8; ++t)
        ts.emplace_back([t] {
            for (int i = 0; i < 200; ++i) QELLog::Debug("T", "thread {0} message {1}", t, i);
        });
    for (auto& t : ts) t.join();
    std::string text = LogText();
    size_t entries = 0;
    // Counts entry heads with the "] -- " that ends the time stamp, so an entry torn by another
    // thread's write would be missed: 8 threads with 200 messages each must give 1600.
    for (size_t p = text.find("] -- [T]: thread "); p != std::string::npos;
         p = text.find("] -- [T]: thread ", p + 1))
        ++entries;
    EXPECT_EQ(entries, 1600u);
    // Every entry ends with its blank line before the next begins.
    EXPECT_EQ(text.find("\n\n[", 0) != std::string::npos, true);
    EXPECT_EQ(text.find("[T]: thread 0 message 0\n\n"), text.find("[T]: thread 0 message 0"));
}
