/*
 * Follows the application from its first frame until the scripts run, and checks the order of
 * steps, the stage reports and the exact frames. Boot covers frame 1 with the resets, Core.Run and
 * the splash; the loading window comes in frame 2 and the scripts in frame 4. Later tests change
 * one condition each: preferences from an earlier start, the Korean notice, a restart, or an
 * engine error. Hook calls give the frames, while console and SDK traffic give the stages.
 */
#include <rapidjson/document.h>

#include "StartupFixture.h"
#include "core/Core.h"
#include "core/Coroutines.h"
#include "core/Director.h"
#include "core/QELException.h"
#include "core/Scheduler.h"
#include "core/Session.h"
#include "platform/NotificationInterface.h"
#include "platform/SdkInterface.h"
#include "support/QELUtils.h"
#include "support/ScriptHost.h"

#include <thread>

using namespace startup;
using qel::AppEntry;

namespace {

// Stages in the order they are reported, which is not numeric order: 71 to 73 come between 7 and
// 8.
const std::vector<std::string> kFullStart = {"1 AppEntry Reset",        "2 Core.Run",
                                             "3 Core.ReloadManifest",   "4 Core.InitEngineConfig",
                                             "5 Core.RecordDeviceInfo", "6 AppEntry Run",
                                             "7 will startLua",         "71 Setup font names",
                                             "72 LoadingWindow.get",    "73 LuaManager will run",
                                             "8 LuaManager will run"};

}  // namespace

TEST_F(Startup, FirstStartCreatesTheSingletonsAndReportsEveryStageToTheSdk) {
    std::vector<std::string> steps;
    // Installed before Boot, because the first steps already happen in frame 1.
    qel::StartupHooks::OnStep = [&](const std::string& s) { steps.push_back(s); };
    AppEntry* entry = Boot();
    // Together with Boot this makes five frames, one more than the scripts need to start.
    Frames(4);

    // Components in the creation order, the SDK child under the root.
    std::vector<std::string> names;
    for (auto& c : entry->gameObject()->components()) names.push_back(c->GetType().name);
    EXPECT_EQ(names, (std::vector<std::string>{"Transform", "AppEntry", "Core", "Director", "Session",
                                               "Scheduler"}));
    engine::Transform* sdk = entry->transform()->Find("SdkInterface");
    ASSERT_TRUE(sdk);
    EXPECT_TRUE(sdk->GetComponent<qel::SdkInterface>());
    EXPECT_TRUE(sdk->GetComponent<qel::NotificationInterface>());
    EXPECT_FALSE(AppEntry::ShowFps);
    EXPECT_FALSE(engine::Screen::fullScreen);
    EXPECT_TRUE(qel::QELException::IsMainThread());
    EXPECT_TRUE(fs::is_directory(Res() / "__crash__"));

    EXPECT_EQ(ConsoleStages(), kFullStart);
    std::vector<std::string> sdkWant;
    for (auto& s : kFullStart) sdkWant.push_back(s + " @1.2.9");
    EXPECT_EQ(SdkStages(), sdkWant);
    EXPECT_EQ(engine::PlayerPrefs::GetString("__u2022flag__"), "1.2.9");
    EXPECT_EQ(engine::PlayerPrefs::GetString("__version__"), "");

    // The whole reset phase, with the window releases at its end, comes before Core.Run. Director
    // and Session report the same name in both phases, so only their position tells the two apart.
    EXPECT_EQ(steps, (std::vector<std::string>{"ResModule.Reset",
                                               "ResourceLoader.Reset",
                                               "Core.Reset",
                                               "Director",
                                               "Session",
                                               "Scheduler.Reset",
                                               "SdkInterface.Reset",
                                               "NotificationInterface.Reset",
                                               "RunTime.Reset",
                                               "LoadingWindow.Release",
                                               "LoadingAlertWindow.Release",
                                               "AutoRepairWindow.Release",
                                               "Core.Run",
                                               "ResModule.Run",
                                               "ResourceLoader",
                                               "Director",
                                               "Session",
                                               "Scheduler",
                                               "SdkInterface.Run",
                                               "Core.GenLoadingID"}));
    EXPECT_EQ(engine::Application::targetFrameRate, 30);
    EXPECT_EQ(engine::Screen::sleepTimeout, engine::Screen::NeverSleep);
    EXPECT_EQ(FrameOf("MigrateLegacyLazyKeys __lazy_download__"), 1);
    EXPECT_EQ(FrameOf("SetupFontNames en_us"), 2);
    // The SDK language was pushed by SdkInterface.Run.
    bool languageSet = false;
    for (auto& c : engine::JavaBridge::Desktop().calls())
        if (c.method == "setLanguage") languageSet = std::get<std::string>(c.args.at(0)) == "en_EN";
    EXPECT_TRUE(languageSet);
}

TEST_F(Startup, LaterStartsReportToTheConsoleOnly) {
    OpenPlayer();
    // Equal to the app version, so no migration runs and the value is still there at the end.
    engine::PlayerPrefs::SetString("__version__", "1.2.9");
    engine::PlayerPrefs::SetString("__u2022flag__", "1.2.9");
    Boot();
    Frames(4);
    EXPECT_EQ(ConsoleStages(), kFullStart);
    EXPECT_TRUE(SdkStages().empty());
    EXPECT_EQ(engine::PlayerPrefs::GetString("__version__"), "1.2.9");  // no migration
}

// Frame 1 shows the splash, frame 2 asks for the loading window, frame 3 only waits, and frame 4
// resets and runs the scripts. The named wait is active from frame 2 and gone once the scripts
// have started.
TEST_F(Startup, ScriptsStartTwoFramesAfterTheLoadingWindowWasRequested) {
    Boot();
    EXPECT_EQ(FrameOf("LoadingWindow.get"), -1);  // the splash frame
    Frames(1);
    int loading = FrameOf("LoadingWindow.get");
    EXPECT_EQ(loading, 2);
    EXPECT_TRUE(qel::Coroutines::IsWaitCoroutine("___LUA_START___"));
    Frames(1);
    EXPECT_EQ(FrameOf("LuaManager.Run"), -1);
    Frames(1);
    EXPECT_EQ(FrameOf("LuaManager.Reset"), loading + 2);
    EXPECT_EQ(FrameOf("LuaManager.Run"), loading + 2);
    EXPECT_FALSE(qel::Coroutines::IsWaitCoroutine("___LUA_START___"));
}

TEST_F(Startup, KoreanNoticeDelaysTheLoadingWindowByThreeSeconds) {
    packaged["config.json"] = R"({"langs": ["en_us", "ko_kr"]})";
    OpenPlayer();
    engine::PlayerPrefs::SetString("Borgo.Lang", "ko_kr");
    Boot();
    Frames(1);  // splash over
    EXPECT_TRUE(qel::Coroutines::IsWaitCoroutine("__QEL_KO_INFORM__"));
    // Taken after the frame in which the notice began, so the difference below measures the notice
    // alone.
    double noticeStart = engine::Time::timeAsDouble();
    while (FrameOf("LoadingWindow.get") < 0 && engine::Time::frameCount() < 200) Frames(1);
    // The small tolerance absorbs rounding from adding up many steps of 1/30 s.
    EXPECT_GE(engine::Time::timeAsDouble() - noticeStart, 3.0 - 1e-6);
    // The window may come at most one frame late, as the wait can only end on a frame boundary.
    EXPECT_LT(engine::Time::timeAsDouble() - noticeStart, 3.0 + 1.0 / 30 + 1e-6);
    EXPECT_EQ(FrameOf("SetupFontNames ko_kr"), FrameOf("LoadingWindow.get"));
    Frames(2);
    EXPECT_EQ(FrameOf("LuaManager.Run"), FrameOf("LoadingWindow.get") + 2);
}

TEST_F(Startup, RestartRequestedTwiceInOneFrameRestartsOnce) {
    Boot();
    Frames(4);
    // FrameOf returns the first match, so without clearing it would find the calls of the first
    // start.
    hookCalls.clear();
    {
        // Locked only for this block; the console hook takes the same lock when the next frame
        // logs.
        std::lock_guard g(consoleLock);
        console.clear();
    }
    AppEntry::Restart = true;
    AppEntry::Restart = true;
    Frames(1);
    AppEntry::Restart = false;  // nothing more asked
    int restartFrame = engine::Time::frameCount();
    Frames(4);
    EXPECT_EQ(CountOf("UIManager.CloseAll"), 1);
    EXPECT_EQ(CountOf("LuaManager.Run"), 1);
    // A restart shows no splash, so the window is requested in the very frame that handles the
    // flag.
    EXPECT_EQ(FrameOf("LoadingWindow.get"), restartFrame);
    EXPECT_EQ(FrameOf("LuaManager.Run"), restartFrame + 2);
    // Stage 51 takes the place of stage 1, and stages 6 and 7 do not occur in a restart.
    std::vector<std::string> want = {
        "51 RestartApp",           "2 Core.Run",          "3 Core.ReloadManifest", "4 Core.InitEngineConfig",
        "5 Core.RecordDeviceInfo", "71 Setup font names", "72 LoadingWindow.get",  "73 LuaManager will run",
        "8 LuaManager will run"};
    EXPECT_EQ(ConsoleStages(), want);
    EXPECT_FALSE(ConsoleHas("Start Game"));
    // Taken only now because ConsoleStages and ConsoleHas lock the same mutex, which is not
    // recursive.
    std::lock_guard g(consoleLock);
    EXPECT_EQ(std::count(console.begin(), console.end(), "Restart Game"), 1);
}

TEST_F(Startup, EngineErrorsReachTheScriptsTracebackOnTheMainThread) {
    Boot();
    std::vector<std::string> got;
    // Replaced after Boot, so that errors logged during the start cannot add entries to got.
    qel::ScriptHost::HasState = [] { return true; };
    qel::ScriptHost::CallGlobal = [&](const std::string& fn, const std::vector<qel::ScriptValue>& args,
                                      std::vector<qel::ScriptValue>*) {
        got.push_back(fn + " " + std::get<std::string>(args.at(0)));
        return true;
    };
    // The report arrives within this call; no frame is run before the check.
    engine::Console::LogError("engine_failure");
    std::thread([] { engine::Console::LogError("worker_failure"); }).join();
    // The hook refers to the local vector got, so it is removed before the test returns.
    qel::ScriptHost::HasState = nullptr;
    qel::ScriptHost::CallGlobal = nullptr;
    // One entry: the worker's error is not passed to the scripts.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].rfind("__G__TRACKBACK__ ", 0), 0u);
    EXPECT_NE(got[0].find("engine_failure"), std::string::npos);
}
