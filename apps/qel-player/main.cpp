// qel-player: runs a game package headless. Creates the root scene object
// with AppEntry and runs frames on the wall clock until the given number of
// frames ran or the game asked to quit. Can emulate Android, where the
// package is an .apk zip and the application data path is that file.
#include <CLI/CLI.hpp>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>

#include "core/AppEntry.h"
#include "engine/device.h"
#include "engine/java_scripted.h"
#include "engine/player.h"
#include "engine/render/screenshots.h"
#include "engine/scene.h"
#include "platform/AndroidLayerContract.h"
#include "script/LuaManager.h"
#include "script/bind/Registry.h"
#include "wiring/ConnectSubsystems.h"

namespace fs = std::filesystem;

namespace {

// Looks for the signature of a zip's first local file header, "PK" followed by bytes 3 and 4. A
// file that cannot be opened or is shorter than four bytes fails the count test. An archive
// without entries starts with a different signature and is refused too.
bool IsZip(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    char magic[4] = {};
    in.read(magic, 4);
    return in.gcount() == 4 && magic[0] == 'P' && magic[1] == 'K' && magic[2] == 3 && magic[3] == 4;
}

}  // namespace

// Checks the command line and paths, sets up the player, then hooks, then the root object, and
// runs frames. Status 2 means the set-up was refused, 1 that the game's start failed, 0 a normal
// end.
int main(int argc, char** argv) {
    CLI::App cli{"Runs a game package headless."};
    // Runs while parsing, before the required options are checked, so it
    // needs no package.
    cli.add_option_function<std::string>(
        "--dump-lua-api",
        [](const std::string& dir) {
            try {
                qel::lua::DumpApi(dir);
            } catch (const std::exception& e) {
                std::cerr << "qel-player: cannot write the script API to " << dir << ": " << e.what() << "\n";
                // CLI11 reports this exception by its exit code, so CLI11_PARSE makes main return
                // 2.
                throw CLI::RuntimeError(2);
            }
            std::cout << "qel-player: script API written to " << dir << std::endl;
            // Success unwinds the parser with exit code 0, which skips the checks for --package
            // and --data.
            throw CLI::Success();
        },
        "write the script API reference (lua-api.md) and editor stubs (qel-api.lua) into DIR and exit");
    std::string package, data, platform = "linux";
    // An fps of -1 marks the option as absent. The range check refuses negative input, so a given
    // 0 stays distinct from no option at all.
    int frames = 0, fps = -1, screenshotEvery = 0;
    std::string screenshots;
    cli.add_option("--package", package,
                   "game package: an assets directory, or an .apk zip with --platform android")
        ->required();
    cli.add_option("--data", data, "persistent data directory (created when missing)")->required();
    cli.add_option("--platform", platform, "platform to run as")->check(CLI::IsMember({"linux", "android"}));
    cli.add_option("--frames", frames, "stop after this many frames (0: until the game quits)")
        ->check(CLI::NonNegativeNumber);
    cli.add_option("--fps", fps, "pin the frame rate (0: as fast as possible; default: the game's)")
        ->check(CLI::NonNegativeNumber);
    double watchdog = 10;
    cli.add_option("--watchdog", watchdog,
                   "stop scripts that keep one frame running longer than this many seconds (0: off)")
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str();
    cli.add_option("--screenshot-every", screenshotEvery,
                   "write the screen image every N frames (needs --screenshots)")
        ->check(CLI::PositiveNumber);
    cli.add_option("--screenshots", screenshots, "directory for the PNG screenshots (frame_000030.png, ...)");
    std::string androidLayer;
    cli.add_option("--android-layer", androidLayer,
                   "play against a scripted Android layer (JSON; see docs/android-layer.md)")
        ->check(CLI::ExistingFile);
    CLI11_PARSE(cli, argc, argv);
    // The reverse case, --screenshots alone, is accepted and writes no images, because the
    // interval stays 0.
    if (screenshotEvery > 0 && screenshots.empty()) {
        std::cerr << "qel-player: --screenshot-every needs --screenshots DIR\n";
        return 2;
    }

    if (!androidLayer.empty()) {
        auto layer = std::make_shared<engine::ScriptedJavaLayer>(
            engine::JavaContract::Parse(qel::AndroidLayerContract(), "AndroidLayer.contract"));
        try {
            layer->LoadScript(androidLayer);
        } catch (const std::exception& e) {
            std::cerr << "qel-player: " << e.what() << "\n";
            return 2;
        }
        // Installed before the player and AppEntry exist, so calls they make through the bridge
        // during start-up already meet the scripted layer.
        engine::JavaBridge::SetBackend(layer);
        std::cout << "qel-player: Android layer scripted by " << androidLayer << std::endl;
    }

    engine::PlayerConfig cfg;
    // The path is made absolute and its "." and ".." parts are folded as text, without following
    // links: "./a/../demo" run from /games becomes /games/demo.
    const fs::path pkg = fs::absolute(package).lexically_normal();
    std::error_code ec;
    // An existing directory is not an error here. This must come before fs::canonical, which
    // throws when the path does not exist.
    fs::create_directories(data, ec);
    if (ec) {
        std::cerr << "qel-player: cannot create the data directory " << data << ": " << ec.message() << "\n";
        return 2;
    }
    cfg.persistentDataPath = fs::canonical(data).string();
    if (platform == "android") {
        // The extension is compared exactly, so "demo.APK" is refused even when its content is a
        // zip.
        if (pkg.extension() != ".apk" || !fs::is_regular_file(pkg) || !IsZip(pkg)) {
            std::cerr << "qel-player: with --platform android the package must be an .apk zip: " << pkg
                      << "\n";
            return 2;
        }
        cfg.platform = engine::RuntimePlatform::Android;
        cfg.dataPath = pkg.string();
        cfg.streamingAssetsPath = "jar:file://" + pkg.string() + "!/assets";
    } else {
        if (!fs::is_directory(pkg)) {
            std::cerr << "qel-player: the package must be a directory: " << pkg << "\n";
            return 2;
        }
        cfg.platform = engine::RuntimePlatform::LinuxPlayer;
        cfg.dataPath = pkg.string();
        cfg.streamingAssetsPath = pkg.string();
    }

    // The optional lets the constructor run inside the try block while the player lives until the
    // end of main.
    std::optional<engine::Player> opened;
    try {
        opened.emplace(cfg);  // opens the preferences in the data directory
    } catch (const std::exception& e) {
        std::cerr << "qel-player: cannot open the preferences in the data directory " << data << ": "
                  << e.what() << "\n";
        return 2;
    }
    engine::Player& player = *opened;
    if (fps >= 0) {
        // The player's choice wins over the frame rate the game sets.
        const int target = fps > 0 ? fps : -1;
        engine::Application::targetFrameRate = target;
        // Setting the rate once would last until the game assigns its own. The hook puts it back
        // at the end of every frame, so with --fps 30 a game that sets 60 is back at 30 when that
        // frame ends.
        player.AddHook(engine::FramePhase::EndOfFrame,
                       [target] { engine::Application::targetFrameRate = target; });
    }
    qel::LuaManager::frameWatchdogSeconds = watchdog;
    std::unique_ptr<engine::Screenshots> shots;
    // Declared after the player, so it is destroyed first, while the player it was given still
    // exists.
    if (screenshotEvery > 0)
        shots = std::make_unique<engine::Screenshots>(player, screenshots, screenshotEvery);
    qel::ConnectSubsystems();
    // A start that cannot go on ends the run, with a status that says so.
    std::string failure;
    // Looks for a failed start at the end of each frame. A failed start-up step is reported ahead
    // of a failed main script, and having no current LuaManager does not count as a failure.
    player.AddHook(engine::FramePhase::EndOfFrame, [&] {
        // The first failure is kept; later frames neither replace its text nor ask to quit again.
        if (!failure.empty()) return;
        if (!qel::AppEntry::FailedStep().empty())
            failure = "start-up step " + qel::AppEntry::FailedStep() + " failed";
        else if (qel::LuaManager* m = qel::LuaManager::Current(); m && m->mainFailed())
            failure = "\"main.lua\" failed to run";
        if (!failure.empty()) player.RequestQuit();
    });
    // Created after the hooks are in place, so a failure in the very first frame is noticed at its
    // end.
    engine::GameObject::Create("AppEntry")->AddComponent<qel::AppEntry>();
    int ran = player.Run(frames);
    // When the frame limit ended the run, nothing may have asked to quit yet.
    player.RequestQuit();  // quit callbacks run when the player closes
    std::cout << "qel-player: ran " << ran << " frames" << std::endl;
    if (!failure.empty()) {
        std::cerr << "qel-player: " << failure << " (see the log above)\n";
        return 1;
    }
    return 0;
}
