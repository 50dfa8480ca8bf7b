// The subsystems connected the way an embedding connects them: errors of
// the engine, of script callbacks, of worker jobs and native crashes reach
// the scripts' own routines through the real Lua host.
#include <gtest/gtest.h>

#include <thread>

#include "LuaTestSupport.h"
#include "core/CrashReporter.h"
#include "core/QELException.h"
#include "core/Scheduler.h"
#include "support/QELLog.h"
#include "support/QELThread.h"
#include "support/QELUtils.h"
#include "support/ScriptHost.h"
#include "wiring/ConnectSubsystems.h"

namespace {

// The log callback, the error route and the main-thread mark are process-wide, so SetUp sets them
// for each test and TearDown takes back the callback and the route. The Lua host is a member: it
// exists before SetUp and outlives TearDown.
class WiringTest : public ::testing::Test {
  protected:
    void SetUp() override {
        qel::ConnectSubsystems();
        qel::QELException::SetMainThread();
        QELLog::SetEngineErrorRoute(&qel::QELException::ERROR);
        QELLog::AddLogCallback(noop);  // installs the console hook
        // The routines write into Lua tables, which the tests read back through host: traces holds
        // message and trace joined by |, crashes holds only the path.
        host.Do(R"(
            traces = {}
            function __G__TRACKBACK__(msg, trace) traces[#traces + 1] = tostring(msg) .. '|' .. tostring(trace) end
            crashes = {}
            function __G__TRACKBACK_CRASH__(path, trace) crashes[#crashes + 1] = path end
        )");
    }
    void TearDown() override {
        QELLog::RemoveLogCallback(noop);
        QELLog::SetEngineErrorRoute(nullptr);
    }
    // A member, so that TearDown can remove the same callback that SetUp added.
    QELLog::LogCallback noop{[](const std::string&, const std::string&, QELLogLevel) {}};
    qeltest::LuaHost host;
};

}  // namespace

TEST_F(WiringTest, EngineErrorsReachTheTraceBackOnTheMainThreadOnly) {
    engine::Console::LogError("shader missing");
    // Joined at once, so the worker's call is over before the count; only the first error may show
    // up.
    std::thread([] { engine::Console::LogError("from a worker"); }).join();
    EXPECT_EQ(host.Num("#traces"), 1);
    // "ERROR:" is 6 characters and the message 14, hence the first 20.
    EXPECT_EQ(host.Str("traces[1]:sub(1, 20)"), "ERROR:shader missing");
    EXPECT_NE(host.Str("traces[1]").find("stack traceback:\n"), std::string::npos);
}

TEST_F(WiringTest, ScriptHostAnswersWithTheRealState) {
    EXPECT_TRUE(qel::ScriptHost::StateExists());
    // Two results of different types: the string arrives as std::string and the number as double.
    host.Do("g = { f = function(a, b) return a .. b, 7 end }");
    std::vector<qel::ScriptValue> out;
    ASSERT_TRUE(qel::ScriptHost::Call("g.f", {std::string("x"), std::string("y")}, &out));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(std::get<std::string>(out[0]), "xy");
    EXPECT_EQ(std::get<double>(out[1]), 7);
    // A name that leads to nil makes Call return false.
    EXPECT_FALSE(qel::ScriptHost::Call("g.missing", {}));
    EXPECT_GT(qel::ScriptHost::LuaMemoryBytes(), 0);
    qel::QELException::QEL_LUA_CRASH("/tmp/dump.txt");
    EXPECT_EQ(host.Str("crashes[1]"), "/tmp/dump.txt");
}

TEST_F(WiringTest, WorkerJobErrorsReachTheScriptsOnTheMainThread) {
    auto* sched = host.root->AddComponent<qel::Scheduler>();
    (void)sched;
    qel::QELThread::Init();
    std::thread([] {
        qel::QELThread::AddException("job exploded", "std::runtime_error: job exploded");
    }).join();
    // The error was added on a thread that has ended; running frames here gives the main thread
    // its turn to deliver it.
    host.player->RunFrames(2);
    ASSERT_GE(host.Num("#traces"), 1);
    EXPECT_NE(host.Str("traces[1]").find("job exploded"), std::string::npos);
}

TEST_F(WiringTest, CrashReporterChecksTheCrashDumpLibrary) {
    std::vector<std::string> errors;
    // Captures errors by reference, so it has to be removed before the test ends.
    QELLog::LogCallback collect{[&](const std::string& msg, const std::string&, QELLogLevel level) {
        if (level == QELLogLevel::Error) errors.push_back(msg);
    }};
    QELLog::AddLogCallback(collect);
    // The real reporter: the crash-dump library of this build.
    auto* ok = host.root->AddComponent<qel::CrashReporter>();
    host.player->RunFrames(1);
    EXPECT_EQ(ok->status(), engine::DependencyStatus::Available) << engine::CrashReportService::LastError();
    EXPECT_TRUE(errors.empty());
    // A reporter that is not there: one error line with the status.
    engine::CrashReportService::SetReporter([](std::string& why) {
        // The reason goes out through the parameter and must turn up in the logged error below.
        why = "cannot load libbreakpad.so";
        return false;
    });
    auto* missing = engine::GameObject::Create("second")->AddComponent<qel::CrashReporter>();
    host.player->RunFrames(1);
    EXPECT_EQ(missing->status(), engine::DependencyStatus::UnavailableMissing);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("UnavailableMissing"), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find("cannot load libbreakpad.so"), std::string::npos) << errors[0];
    QELLog::RemoveLogCallback(collect);
    // The reporter is process-wide: clear the failing one and connect again for the tests that
    // follow.
    engine::CrashReportService::SetReporter({});
    qel::ConnectSubsystems();
}
