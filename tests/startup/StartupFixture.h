// A player with a package directory and a persistent data directory, the
// hooks of later subsystems recording what start-up asks of them, and the
// console and Java bridge traffic.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/TempDir.h"
#include "core/AppEntry.h"
#include "core/EngineConfig.h"
#include "core/StartupHooks.h"
#include "engine/console.h"
#include "engine/java.h"
#include "engine/player.h"
#include "engine/prefs.h"

namespace startup {

namespace fs = std::filesystem;

// Boots an engine player against temporary directories and collects three traces for a test to
// compare: hook calls with their frame, console lines, and calls to the Java bridge. A test first
// changes packaged, identifier or appVersion, because OpenPlayer copies them to disk and into the
// player's configuration. Preferences can be set between OpenPlayer and Boot. Boot runs the first
// frame, and Frames runs the later ones.
struct Startup : ::testing::Test {
    qeltest::TempDir tmp{"startup"};
    std::unique_ptr<engine::Player> player;
    std::string appVersion = "1.2.9";
    std::string identifier = "com.quelmora.test";
    std::map<std::string, std::string> packaged = {{"config.json", "{}"}};

    // Guards console, since the console hook also runs for lines logged on worker threads.
    std::mutex consoleLock;
    std::vector<std::string> console;
    engine::Console::HookId hookId = 0;
    // Hook calls with the frame they happened in.
    std::vector<std::pair<std::string, int>> hookCalls;

    fs::path Pkg() const { return tmp / "pkg"; }
    fs::path Data() const { return tmp / "data"; }
    fs::path Res() const { return tmp / "data" / "Bundles" / "Linux"; }

    // The configuration, the restart flag, the bridge and the hooks are shared by the whole
    // process, so values from an earlier test are replaced here, before anything boots.
    void SetUp() override {
        engine::Console::SetEcho(false);
        qel::EngineConfig::Instance()->ResetForTests();
        qel::AppEntry::Restart = false;
        engine::JavaBridge::Desktop().ClearCalls();
        engine::JavaBridge::Desktop().SetResponder([](const engine::JavaCall& c) -> engine::JavaValue {
            // A fixed device id keeps the loading variant derived from it the same in each run.
            if (c.method == "getDeviceID") return std::string("device-123");
            return std::monostate{};
        });
        hookId = engine::Console::AddHook([this](const std::string& t, const std::string&, engine::LogType) {
            std::lock_guard g(consoleLock);
            console.push_back(t);
        });
        using H = qel::StartupHooks;
        H::ShowLoadingWindow = Recorder("LoadingWindow.get");
        H::LuaManagerReset = Recorder("LuaManager.Reset");
        H::LuaManagerRun = Recorder("LuaManager.Run");
        H::CloseAllWindows = Recorder("UIManager.CloseAll");
        H::ReloadManifest = Recorder("AssetBundleLoader.ReloadManifest");
        H::LoadResIndex = Recorder("BundleResIndex.Load");
        H::MigrateLegacyLazyKeys = [this](const std::string& p) { Record("MigrateLegacyLazyKeys " + p); };
        H::SetupFontNames = [this](const std::string& lang) { Record("SetupFontNames " + lang); };
    }

    void TearDown() override {
        // A test may point OnStep at its own local vector, which no longer exists once the test
        // body has returned.
        qel::StartupHooks::OnStep = nullptr;
        engine::Console::RemoveHook(hookId);
        engine::JavaBridge::Desktop().SetResponder(nullptr);
    }

    void Record(const std::string& what) { hookCalls.emplace_back(what, engine::Time::frameCount()); }
    std::function<void()> Recorder(const std::string& what) {
        // Captures the text by value, because the string passed in SetUp is a temporary that is
        // gone when the hook runs.
        return [this, what] { Record(what); };
    }
    // Gives the frame of the first matching call, or -1 if there was none. A test interested in a
    // later repeat has to clear hookCalls first.
    int FrameOf(const std::string& what) const {
        for (auto& [w, f] : hookCalls)
            if (w == what) return f;
        return -1;
    }
    int CountOf(const std::string& what) const {
        return static_cast<int>(
            std::count_if(hookCalls.begin(), hookCalls.end(), [&](auto& c) { return c.first == what; }));
    }

    // Opens the player (and its preferences) without starting the app.
    void OpenPlayer() {
        // Writes the packaged files before the player exists; entries added to the map afterwards
        // do not reach the disk.
        for (auto& [name, content] : packaged)
            qeltest::WriteFile(Pkg() / "Bundles" / "Linux" / name, content);
        fs::create_directories(Data());
        engine::PlayerConfig cfg;
        cfg.dataPath = cfg.streamingAssetsPath = Pkg().string();
        cfg.persistentDataPath = Data().string();
        cfg.identifier = identifier;
        cfg.version = appVersion;
        player = std::make_unique<engine::Player>(cfg);
    }

    // The root object with AppEntry; its start runs in the first frame.
    qel::AppEntry* Boot() {
        if (!player) OpenPlayer();
        auto* entry = engine::GameObject::Create("AppEntry")->AddComponent<qel::AppEntry>();
        // One step is 1/30 s, so a wait of three seconds takes about 90 frames.
        player->Step(1.0 / 30);
        return entry;
    }

    void Frames(int n) {
        for (int i = 0; i < n; ++i) player->Step(1.0 / 30);
    }

    std::vector<std::string> ConsoleStages() {
        std::lock_guard g(consoleLock);
        // The prefix with its space is 18 characters long, so "LogGameLoginEvent 2 Core.Run"
        // becomes "2 Core.Run".
        std::vector<std::string> out;
        for (auto& l : console)
            if (l.rfind("LogGameLoginEvent ", 0) == 0) out.push_back(l.substr(18));
        return out;
    }
    bool ConsoleHas(const std::string& needle) {
        std::lock_guard g(consoleLock);
        return std::any_of(console.begin(), console.end(),
                           [&](const std::string& l) { return l.find(needle) != std::string::npos; });
    }
    std::vector<std::string> SdkStages() const {
        std::vector<std::string> out;
        for (auto& c : engine::JavaBridge::Desktop().calls())
            if (c.method == "logGameLoginEvent")
                out.push_back(std::to_string(std::get<int32_t>(c.args.at(1))) + " " +
                              std::get<std::string>(c.args.at(0)) + " @" +
                              std::get<std::string>(c.args.at(2)));
        return out;
    }
};

}  // namespace startup
