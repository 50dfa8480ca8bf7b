/*
 * Brings up the application's singletons in a fixed order and then starts the scripts, at launch
 * and again on a restart. Start attaches the components and calls StartApp, which works through
 * the reset table and the run table, then reaches the loading window and the script host through
 * delayed callbacks. RestartApp repeats both tables but goes straight to the loading window. The
 * phases share failedStep_: a step that throws leaves its name there, and the later phases do not
 * go ahead while it is set.
 */
#include "core/AppEntry.h"

#include <filesystem>

#include "core/ComponentSingleton.h"
#include "core/Core.h"
#include "core/Coroutines.h"
#include "core/Director.h"
#include "core/PlatformHooks.h"
#include "core/QELDef.h"
#include "core/QELException.h"
#include "core/RunTime.h"
#include "core/Scheduler.h"
#include "core/Session.h"
#include "core/StartupHooks.h"
#include "engine/console.h"
#include "engine/device.h"
#include "support/QELLog.h"
#include "support/QELUtils.h"

namespace qel {

ENGINE_DEFINE_TYPE(AppEntry, engine::MonoBehaviour)

namespace {

using Hooks = StartupHooks;

// run is a plain function pointer, so the table lambdas cannot capture anything and must fetch
// their singletons when called.
struct Step {
    const char* name;
    void (*run)();
};

// The reset and run orders of every singleton, in one place. Singletons of
// other subsystems take part through their StartupHooks entry; when one
// lands, its line here may call it directly instead.
const Step kResetOrder[] = {
    {"ResModule.Reset", [] { Hooks::Run(Hooks::ResModuleReset); }},
    {"ResourceLoader.Reset", [] { Hooks::Run(Hooks::ResourceLoaderReset); }},
    {"Core.Reset", [] { Core::Instance()->Reset(); }},
    {"Director", [] { Director::Instance(); }},
    {"Session", [] { Session::Instance(); }},
    {"Scheduler.Reset", [] { Scheduler::Instance()->Reset(); }},
    {"SdkInterface.Reset", [] { PlatformHooks::Ask(PlatformHooks::SdkInterfaceReset); }},
    {"NotificationInterface.Reset", [] { PlatformHooks::Ask(PlatformHooks::NotificationInterfaceReset); }},
    {"RunTime.Reset", [] { RunTime::Instance().Reset(); }},
    {"LoadingWindow.Release", [] { Hooks::Run(Hooks::ReleaseLoadingWindow); }},
    {"LoadingAlertWindow.Release", [] { Hooks::Run(Hooks::ReleaseLoadingAlertWindow); }},
    {"AutoRepairWindow.Release", [] { Hooks::Run(Hooks::ReleaseAutoRepairWindow); }},
};

// Used only after the reset table has completed. Entries that merely call Instance() discard the
// result; such a step fails only if obtaining the instance throws.
const Step kRunOrder[] = {
    {"Core.Run", [] { Core::Instance()->Run(); }},
    {"ResModule.Run", [] { Hooks::Run(Hooks::ResModuleRun); }},
    {"ResourceLoader", [] { Hooks::Run(Hooks::ObtainResourceLoader); }},
    {"Director", [] { Director::Instance(); }},
    {"Session", [] { Session::Instance(); }},
    {"Scheduler", [] { Scheduler::Instance(); }},
    {"SdkInterface.Run", [] { PlatformHooks::Ask(PlatformHooks::SdkInterfaceRun); }},
    {"Core.GenLoadingID", [] { Core::Instance()->GenLoadingID(); }},
};

// False when a step failed: the failure is logged with the step's name and
// the rest of the sequence does not run.
template <size_t N>
bool RunSteps(const Step (&steps)[N], std::string& failedStep) {
    // Steps already done are not undone when a later one throws. OnStep is called outside the try,
    // so an exception from it passes to the caller instead of being recorded as a failed step.
    for (const Step& s : steps) {
        if (Hooks::OnStep) Hooks::OnStep(s.name);
        try {
            s.run();
        } catch (const std::exception& e) {
            failedStep = s.name;
            QELLog::Error("AppEntry", "Start-up step {0} failed: {1}", s.name, e.what());
            return false;
        }
    }
    return true;
}

// A launch reports 1, 6, 7, 71, 72, 73, 8 in that order; a restart begins at 51 and continues from
// 71. The start-up benchmark searches the player's output for stages 6 and 7 to detect the Korean
// notice, so renumbering them would break that.
void Report(const char* desc, int32_t stage) {
    QELUtils::LogGameLoginEvent(desc, stage, engine::Application::version);
}

void AddHooked(const Hooks::AddComponent& add, engine::GameObject& root) {
    if (add) add(root);
}

}  // namespace

AppEntry* AppEntry::Instance() {
    // Searches the scene only while nothing is cached and a player exists; later calls return the
    // cached reference.
    if (!instance_ && engine::Player::Current())
        instance_ = engine::GameObject::FindObjectOfType<AppEntry>(true);
    Debuger::Assert(instance_.get() != nullptr, "AppEntry Is Null");
    return instance_.get();
}

void AppEntry::Start() {
    engine::Console::Log("Start Game");
    QELException::SetMainThread();
    // Engine errors reach the scripts' trace-back handler (main thread only).
    QELLog::SetEngineErrorRoute(&QELException::ERROR);
    engine::Screen::fullScreen = false;
    ShowFps = false;
    QELDef::InitResSetting();
    QELLog::SetIsLogFile(true);

    engine::GameObject& root = *gameObject();
    // The components go on before StartApp because its step tables ask for Core, Director, Session
    // and Scheduler through Instance().
    root.AddComponent<Core>();
    root.AddComponent<Director>();
    AddHooked(Hooks::AddResModule, root);
    AddHooked(Hooks::AddResourceLoader, root);
    root.AddComponent<Session>();
    root.AddComponent<Scheduler>();
    AddHooked(Hooks::AddLuaManager, root);
    AddHooked(Hooks::AddCrashReporter, root);

    PlatformHooks::Ask(PlatformHooks::CreateSdkObject, root);

    StartApp();
}

void AppEntry::Update() {
    if (!Restart) return;
    // Cleared before the restart, so a request made while RestartApp runs is kept for the next
    // frame.
    Restart = false;
    RestartApp();
}

void AppEntry::OnNativeCrash(int64_t /*context*/, bool /*success*/, const char* path) {
    QELException::QEL_LUA_CRASH(path ? path : "");
}

void AppEntry::StartApp() {
    std::filesystem::create_directories(QELDef::CrashPath());
    // Installed after its dump directory exists and before the first step, so that crashes during
    // the reset and run steps are covered.
    NativeCrash::initBreakpad(QELDef::CrashPath(), &AppEntry::OnNativeCrash);
    Reset();
    if (!failedStep_.empty()) return;
    Report("AppEntry Reset", 1);
    Run();
    if (!failedStep_.empty()) return;
    Report("AppEntry Run", 6);

    // The splash calls back one frame later; without a splash screen the
    // same keyed frame wait keeps the timing.
    auto afterSplash = [] {
        // Runs after StartApp has returned, so it captures nothing and looks the instance up at
        // call time.
        auto startScripts = [] {
            Report("will startLua", 7);
            AppEntry* self = AppEntry::Instance();
            self->ShowLoading();
            self->StartLua();
        };
        if (QELUtils::Lang() == "ko_kr") {
            auto afterNotice = [startScripts] {
                startScripts();
                Hooks::Run(Hooks::ReleaseKoInform);
            };
            // The three-second wait stands in when no notice hook is set. The start-up benchmark
            // subtracts the same 3000 ms, so the two must change together.
            if (Hooks::StartKoInform)
                Hooks::StartKoInform(afterNotice);
            else
                Coroutines::WaitForTime(3.0f, afterNotice, "__QEL_KO_INFORM__");
        } else {
            startScripts();
        }
        Hooks::Run(Hooks::ReleaseSplash);
    };
    if (Hooks::StartSplash)
        Hooks::StartSplash(afterSplash);
    else
        Coroutines::WaitForFrame(1, afterSplash, "__QEL_SPLASH__");
}

void AppEntry::Reset() {
    // Without this, one failed launch would block every later restart, since Run does nothing
    // while a name is set.
    failedStep_.clear();
    RunSteps(kResetOrder, failedStep_);
}

void AppEntry::Run() {
    if (failedStep_.empty()) RunSteps(kRunOrder, failedStep_);
}

void AppEntry::ShowLoading() {
    Report("Setup font names", 71);
    if (Hooks::SetupFontNames) Hooks::SetupFontNames(QELUtils::Lang());
    Report("LoadingWindow.get", 72);
    Hooks::Run(Hooks::ShowLoadingWindow);
}

void AppEntry::StartLua() {
    Report("LuaManager will run", 73);
    // Returns at once; the script host is reset and run two frames later, after ShowLoading has
    // already been called.
    Coroutines::WaitForFrame(
        2,
        [] {
            Report("LuaManager will run", 8);
            Hooks::Run(Hooks::LuaManagerReset);
            Hooks::Run(Hooks::LuaManagerRun);
        },
        "___LUA_START___");
}

void AppEntry::RestartApp() {
    engine::Console::Log("Restart Game");
    Report("RestartApp", 51);
    // Run checks the outcome of Reset itself, so one test after both is enough. On failure the
    // open windows are left alone and the scripts are not started again.
    Reset();
    Run();
    if (!failedStep_.empty()) return;
    Hooks::Run(Hooks::CloseAllWindows);
    ShowLoading();
    StartLua();
}

void AppEntry::ToggleFPS() {
    ShowFps = !ShowFps;
    Hooks::Run(Hooks::ToggleFpsLabel);
}

void AppEntry::TestCrash() {
    NativeCrash::Crash();
}

}  // namespace qel
