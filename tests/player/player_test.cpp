/*
 * Runs the start of the game once inside the test process and otherwise through the built
 * qel-player program. The tests of the program write a small package into a temporary directory,
 * start the player through a shell and judge it by its exit status, its printed output and the
 * files it leaves in the data directory. RunShell does the starting and reading, and RunPlayer
 * puts the program's path in front and merges the error output. A refused argument or package and
 * a script that fails have different exit statuses, which the tests tell apart. Nothing is shared
 * between tests except the constant package kHello.
 */
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <vector>

#include "common/ConsoleCapture.h"
#include "common/GoldenImage.h"
#include "common/Package.h"
#include "common/TempDir.h"
#include "core/AppEntry.h"
#include "core/QELDef.h"
#include "engine/assets/png.h"
#include "engine/console.h"
#include "engine/player.h"
#include "qel_build_settings.h"
#include "support/QELLog.h"

namespace fs = std::filesystem;

namespace {

const qeltest::PackageFiles kHello = {
    {"Bundles/Linux/config.json", "{}"},
    {"src/main.lua", "print('hello')"},
};

TEST(AppEntryStart, ComputesThePathsAndSwitchesFileLoggingOn) {
    qeltest::TempDir tmp("appentry");
    qeltest::WriteDirPackage(tmp / "pkg", kHello);
    // Created before the player and destroyed after it, so it sees the start-up lines and can
    // still be read once the player is gone.
    qeltest::ConsoleCapture console;
    {
        engine::PlayerConfig cfg;
        cfg.dataPath = cfg.streamingAssetsPath = (tmp / "pkg").string();
        cfg.persistentDataPath = (tmp / "data").string();
        engine::Player player(cfg);
        auto* entry = engine::GameObject::Create("AppEntry")->AddComponent<qel::AppEntry>();
        // Adding the component computes nothing yet; the paths are filled in during the first
        // frame.
        EXPECT_EQ(QELDef::RelativeResPath(), "");
        player.RunFrames(1);
        EXPECT_EQ(QELDef::RelativeResPath(), "Bundles/Linux/");
        EXPECT_EQ(QELDef::AppResPathNoFileProtocol(), (tmp / "pkg").string() + "/Bundles/Linux/");
        EXPECT_TRUE(QELLog::IsLogFile());
        EXPECT_EQ(qel::AppEntry::Instance(), entry);

        // Restart is a static flag that serves as a request. The next frame acts on it and clears
        // it, so one request causes one restart.
        qel::AppEntry::Restart = true;
        player.RunFrames(1);
        EXPECT_FALSE(qel::AppEntry::Restart);
    }
    std::vector<std::string> lines = console.Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Start Game"), lines.end());
    // "Restart Game" comes from the second frame only, which shows that the flag was acted on and
    // not merely cleared.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Restart Game"), lines.end());
}

struct PlayerRun {
    int status;
    std::string output;
};

// Runs a command through the shell and waits for its end. popen reads standard output only, so
// callers that want error messages add 2>&1 to the command.
PlayerRun RunShell(const std::string& cmd) {
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return {-1, ""};
    std::string out;
    char buf[4096];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    // Called after the output was read to its end. Closing earlier could break the pipe under a
    // child that is still writing.
    int rc = pclose(p);
    // A shell ended by a signal has no exit status. It gets -1, which no test expects, so a crash
    // cannot pass for a proper refusal.
    return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, out};
}

PlayerRun RunPlayer(const std::string& args) {
    // The arguments are pasted into a shell command as they are, so the paths in them must contain
    // no spaces.
    return RunShell(std::string(QEL_BINARY_DIR) + "/bin/qel-player " + args + " 2>&1");
}

TEST(PlayerBinary, RunsDirectoryAndApkPackagesAndRejectsTheWrongForm) {
    qeltest::TempDir tmp("player");
    const fs::path dir = tmp / "pkg", apk = tmp / "game.apk", data = tmp / "data";
    qeltest::WriteDirPackage(dir, kHello);
    // The zip carries its configuration under Bundles/Android, because the resource directory
    // follows the chosen platform; kHello has the Linux one.
    qeltest::WriteZipPackage(apk,
                             {{"Bundles/Android/config.json", "{}"}, {"src/main.lua", "print('hello')"}});
    qeltest::WriteFile(tmp / "fake.apk", "not a zip");
    const std::string d = " --data " + data.string();
    // Both package forms are tried with both platforms: a directory belongs to the default
    // platform and a real zip to android. The wrong form ends with 2, while an unknown platform
    // and a missing --data end with statuses of their own.
    const struct {
        std::string args;
        int status;
        const char* output;
    } cases[] = {
        {"--package " + dir.string() + d + " --frames 3", 0, "ran 3 frames"},
        {"--package " + apk.string() + d + " --platform android --frames 2 --fps 0", 0, "ran 2 frames"},
        {"--package " + dir.string() + d + " --platform android --frames 1", 2, "must be an .apk zip"},
        {"--package " + (tmp / "fake.apk").string() + d + " --platform android --frames 1", 2,
         "must be an .apk"},
        {"--package " + apk.string() + d + " --frames 1", 2, "must be a directory"},
        {"--package " + dir.string() + d + " --platform ios", 105, "ios"},
        {"--package " + dir.string(), 106, "--data"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        PlayerRun r = RunPlayer(c.args);
        EXPECT_EQ(r.status, c.status) << r.output;
        EXPECT_NE(r.output.find(c.output), std::string::npos) << r.output;
        // Refused runs need not get as far as starting the game, so this line is asked of the
        // successful ones only.
        if (c.status == 0) {
            EXPECT_NE(r.output.find("Start Game"), std::string::npos) << r.output;
        }
    }
    // The cases share one data directory, and the successful runs leave the preference store
    // there.
    EXPECT_TRUE(fs::exists(data / "prefs.sqlite"));
}

TEST(PlayerBinary, StartsTheScriptsTwoFramesAfterTheLoadingWindowInBothModes) {
    qeltest::TempDir tmp("player-lua");
    const fs::path dir = tmp / "pkg", apk = tmp / "game.apk";
    const std::string script = "print('main ran at frame ' .. tostring(Time.frameCount))";
    qeltest::WriteDirPackage(dir, {{"Bundles/Linux/config.json", "{}"}, {"src/main.lua", script}});
    qeltest::WriteZipPackage(apk, {{"Bundles/Android/config.json", "{}"}, {"src/main.lua", script}});
    // One run per package form, each with its own data directory, so the second cannot pick up
    // anything the first one stored.
    const std::string runs[] = {
        "--package " + dir.string() + " --data " + (tmp / "d1").string() + " --frames 8 --fps 0",
        "--package " + apk.string() + " --data " + (tmp / "d2").string() +
            " --platform android --frames 8 --fps 0",
    };
    for (const auto& args : runs) {
        SCOPED_TRACE(args);
        PlayerRun r = RunPlayer(args);
        EXPECT_EQ(r.status, 0) << r.output;
        auto stage72 = r.output.find("LogGameLoginEvent 72 LoadingWindow.get");
        auto ran = r.output.find("main ran at frame");
        // Both texts must be present before their positions are compared: npos is the largest
        // value, so a missing second text would otherwise pass.
        ASSERT_NE(stage72, std::string::npos) << r.output;
        ASSERT_NE(ran, std::string::npos) << r.output;
        // Positions in the merged output stand for order in time. The scripts must not run before
        // the loading window's stage was logged.
        EXPECT_LT(stage72, ran);
        EXPECT_EQ(r.output.find("Can't find lua file"), std::string::npos) << r.output;
    }
}

}  // namespace

namespace {

TEST(PlayerBinary, DumpsTheScriptApiWithoutAPackage) {
    qeltest::TempDir tmp("player-api");
    const fs::path dir = tmp / "api";
    // Neither --package nor --data is given; the dump has to work without them.
    PlayerRun r = RunPlayer("--dump-lua-api " + dir.string());
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string page = qeltest::ReadFile(dir / "lua-api.md");
    const std::string stubs = qeltest::ReadFile(dir / "qel-api.lua");
    for (const char* cls :
         {"QELDef", "qel.Const", "qel.AppEntry", "FileUtils", "BidiInterface", "GameObject"}) {
        SCOPED_TRACE(cls);
        // The line break at the end makes this match a whole heading, so a longer class name with
        // the same beginning does not count.
        EXPECT_NE(page.find(std::string("### ") + cls + "\n"), std::string::npos);
        EXPECT_NE(stubs.find(std::string("---@class ") + cls), std::string::npos);
    }
    EXPECT_NE(stubs.find("function BidiInterface.GetDisplay(inputStr, baseLevel) end"), std::string::npos);
    // Callback fields name their script-facing delegate type.
    EXPECT_NE(page.find("| `OnSocketMessage` | `SocketConnection.SocketMessage` |"), std::string::npos);

    // A plain file stands where a parent directory is needed, so the output directory cannot be
    // created whatever rights the test runs with.
    qeltest::WriteFile(tmp / "file", "not a directory");
    r = RunPlayer("--dump-lua-api " + (tmp / "file" / "api").string());
    EXPECT_EQ(r.status, 2) << r.output;
    EXPECT_NE(r.output.find("cannot write the script API"), std::string::npos) << r.output;
}

}  // namespace

namespace {

// The whole log of a data directory (every day file).
std::string LogText(const fs::path& data) {
    // Stays empty when there is no log directory. The order in which the day files are joined is
    // unspecified, so callers should only search the text.
    std::string all;
    if (fs::is_directory(data / "logs"))
        for (auto& e : fs::directory_iterator(data / "logs")) all += qeltest::ReadFile(e.path());
    return all;
}

TEST(PlayerBinary, AMainScriptThatFailsIsReportedEverywhereAndExitsNonZero) {
    struct Case {
        const char* fault;
        // A string with an explicit length, because the garbage row has raw bytes: 3 odd bytes, 8
        // characters and, as the twelfth, the literal's closing zero.
        std::string script;
        const char* message;
        // Put in front of the command in the same shell, so the limit also binds the player.
        // 700000 KiB is about 684 MiB, while the script tries to keep 100000 strings of 1 MiB
        // each.
        const char* shellPrefix;
    } cases[] = {
        {"syntax_error", "x = = 1", "LUA ERROR: main.lua:1: unexpected symbol near '='", ""},
        {"runtime_error_at_top", "local function f()\n  error('top level boom')\nend\nf()\n",
         "LUA ERROR: main.lua:2: top level boom", ""},
        {"garbage_bytes", std::string("\x01\x02\xff garbage", 12), "LUA ERROR: main.lua:1: ", ""},
        {"lua_out_of_memory",
         "local t, s = {}, string.rep('x', 1048576)\nfor i = 1, 100000 do t[i] = s .. i end\n",
         "LUA ERROR: not enough memory", "ulimit -v 700000; "},
    };
    for (auto& c : cases) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        if (*c.shellPrefix) continue;  // sanitizers need more address space than the limit
#endif
        SCOPED_TRACE(c.fault);
        // A new directory for each case, so the log searched below cannot contain the message of
        // an earlier one.
        qeltest::TempDir tmp("player-main");
        qeltest::WriteDirPackage(tmp / "pkg",
                                 {{"Bundles/Linux/config.json", "{}"}, {"src/main.lua", c.script}});
        // Built by hand instead of with RunPlayer, since the shell prefix has to stand before the
        // program's path.
        std::string cmd = std::string(c.shellPrefix) + QEL_BINARY_DIR + "/bin/qel-player --package " +
                          (tmp / "pkg").string() + " --data " + (tmp / "data").string() +
                          " --frames 5 --watchdog 0 2>&1";
        PlayerRun r = RunShell(cmd);
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("qel-player: \"main.lua\" failed to run"), std::string::npos) << r.output;
        std::string log = LogText(tmp / "data");
        // The error must be in the log file as well as in the printed output, and the traceback is
        // looked for there.
        EXPECT_NE(log.find(c.message), std::string::npos) << log;
        EXPECT_NE(log.find("stack traceback"), std::string::npos) << log;
    }
}

TEST(PlayerBinary, AScriptErrorWithoutAHandlerIsPrintedAndLoggedAndTheGameGoesOn) {
    qeltest::TempDir tmp("player-later");
    // The script counts its own updates and fails on the second only, so the frames after it show
    // whether the game goes on.
    qeltest::WriteDirPackage(tmp / "pkg", {{"Bundles/Linux/config.json", "{}"},
                                           {"src/main.lua",
                                            "local n = 0\nUpdateBeat:Add(function()\n  n = n + 1\n"
                                            "  if n == 2 then error('boom in update') end\nend)\n"}});
    PlayerRun r = RunPlayer("--package " + (tmp / "pkg").string() + " --data " + (tmp / "data").string() +
                            " --frames 8");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("LUA ERROR: main.lua:4: boom in update"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("main.lua:4: in function <main.lua:2>"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("qel-player: ran 8 frames"), std::string::npos) << r.output;
    std::string log = LogText(tmp / "data");
    EXPECT_NE(log.find("LUA ERROR: main.lua:4: boom in update"), std::string::npos) << log;
    EXPECT_NE(log.find("main.lua:4: in function <main.lua:2>"), std::string::npos) << log;
}

TEST(PlayerBinary, TheWatchdogStopsAFrameThatNeverEndsAndShowsWhere) {
    qeltest::TempDir tmp("player-watchdog");
    qeltest::WriteDirPackage(tmp / "pkg", {{"Bundles/Linux/config.json", "{}"},
                                           {"src/main.lua",
                                            "local function spin_forever()\n  local i = 0\n"
                                            "  while true do i = i + 1 end\nend\n"
                                            "spin_forever()\n"}});
    // RunShell reads until the program ends, so without a watchdog that fires this test would hang
    // instead of failing.
    PlayerRun r = RunPlayer("--package " + (tmp / "pkg").string() + " --data " + (tmp / "data").string() +
                            " --frames 5 --watchdog 0.5");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("Lua watchdog: a frame ran longer than 0.5"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("main.lua:3: in function 'spin_forever'"), std::string::npos) << r.output;
}

TEST(PlayerBinary, AFailedStartUpStepOrUnopenablePreferencesExitNonZero) {
    qeltest::TempDir tmp("player-startup");
    // The configuration is cut off in the middle, so parsing it fails in a start-up step before
    // the script matters. That ends with 1, while the preference faults below end with 2.
    qeltest::WriteDirPackage(
        tmp / "pkg", {{"Bundles/Linux/config.json", "{\"broken\": "}, {"src/main.lua", "print('x')"}});
    PlayerRun r = RunPlayer("--package " + (tmp / "pkg").string() + " --data " + (tmp / "data").string() +
                            " --frames 5");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("Start-up step Core.Run failed: "), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("qel-player: start-up step Core.Run failed"), std::string::npos) << r.output;
    EXPECT_NE(LogText(tmp / "data").find("Start-up step Core.Run failed: "), std::string::npos);

    // The preference store cannot be created in the data directory.
    qeltest::WriteDirPackage(tmp / "good", kHello);
    struct Case {
        const char* fault;
        const char* mountOptions;  // a small tmpfs as the data directory; null: none
    } cases[] = {
        {"prefs_path_taken_by_a_directory", nullptr},
        {"read_only_data_directory", "ro,size=1m"},
        {"full_disk", "size=8k"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.fault);
        const fs::path data = tmp / c.fault;
        fs::create_directories(data);
        bool mounted = false;
        if (c.mountOptions) {
            // Mounting a small file system gives a real read-only or full disk, where file
            // permissions alone would not stop a test run as root.
            mounted = ::mount("tmpfs", data.c_str(), "tmpfs", 0, c.mountOptions) == 0;
            if (!mounted) continue;  // needs CAP_SYS_ADMIN
            if (std::string(c.fault) == "full_disk") {
                std::ofstream fill(data / "filler", std::ios::binary);
                std::string block(1024, 'x');
                // Writes blocks of 1 KiB until the stream reports a failure; the stream itself is
                // the loop's condition. On 8 KiB of space this takes only a few rounds.
                while (fill.write(block.data(), static_cast<std::streamsize>(block.size()))) {
                }
            }
        } else {
            // A directory takes the place of the database file. With something inside it, it
            // cannot simply be removed as an empty one could.
            fs::create_directories(data / "prefs.sqlite" / "in-the-way");
        }
        r = RunPlayer("--package " + (tmp / "good").string() + " --data " + data.string() + " --frames 2");
        // Undone before the checks and before the temporary directory is deleted. A lazy unmount
        // succeeds even if something still has the directory in use.
        if (mounted) ::umount2(data.c_str(), MNT_DETACH);
        EXPECT_EQ(r.status, 2) << r.output;
        EXPECT_NE(r.output.find("qel-player: cannot open the preferences in the data directory"),
                  std::string::npos)
            << r.output;
    }
}

TEST(PlayerBinary, ACorruptDownloadedScriptGivesWayToThePackagedOne) {
    qeltest::TempDir tmp("player-copy");
    qeltest::WriteDirPackage(
        tmp / "pkg", {{"Bundles/Linux/config.json", "{}"}, {"src/main.lua", "print('packaged main ran')"}});
    // Bytes that descramble to no valid chunk.
    qeltest::WriteFile(tmp / "data/Bundles/Linux/src/main.lua",
                       std::string("return \x01\x02\x03 not lua", 18));
    PlayerRun r = RunPlayer("--package " + (tmp / "pkg").string() + " --data " + (tmp / "data").string() +
                            " --frames 5");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("Downloaded script [src/main.lua] does not load: "), std::string::npos)
        << r.output;
    // Exit status 0 and this text together show that the bad copy was reported and skipped instead
    // of ending the game.
    EXPECT_NE(r.output.find("packaged main ran"), std::string::npos) << r.output;
}

TEST(PlayerBinary, WritesScreenshotsEveryNFrames) {
    qeltest::TempDir tmp("shots");
    const fs::path dir = tmp / "pkg", shots = tmp / "shots";
    qeltest::WriteDirPackage(dir, kHello);
    // With an interval of 2, five frames give pictures at frames 2 and 4. The numbers in the file
    // names are frame numbers, not a running count.
    PlayerRun r = RunPlayer("--package " + dir.string() + " --data " + (tmp / "data").string() +
                            " --frames 5 --fps 0 --screenshot-every 2 --screenshots " + shots.string());
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("screenshot " + (shots / "frame_000002.png").string()), std::string::npos)
        << r.output;
    for (const char* name : {"frame_000002.png", "frame_000004.png"}) {
        std::ifstream in(shots / name, std::ios::binary);
        std::string png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        int w = 0, h = 0;
        std::vector<uint8_t> px;
        EXPECT_TRUE(engine::DecodePng(png, &w, &h, &px)) << name;
        // No size is passed on the command line, so this is the player's default screen.
        EXPECT_EQ(w, 1280);
        EXPECT_EQ(h, 720);
    }
    EXPECT_FALSE(fs::exists(shots / "frame_000003.png"));

    // A script's camera, drawn into the lower-left quarter of the screen.
    const fs::path scene = tmp / "scene";
    // The camera clears to one colour, and its rectangle is half the width and half the height,
    // 640 by 360 of 1280 by 720. The rest of the picture shows whether drawing stays inside it.
    qeltest::WriteDirPackage(scene, {{"Bundles/Linux/config.json", "{}"},
                                     {"src/main.lua",
                                      "local cam = qel.QELUtils.CreateCamera('Main', 'MainCamera')\n"
                                      "cam.clearFlags = 2\n"
                                      "cam.backgroundColor = Color(0.25, 0.5, 0.75, 1)\n"
                                      "cam.rect = Rect(0, 0, 0.5, 0.5)\n"}});
    // A single picture at the tenth and last frame leaves the script time to start, which it does
    // not do in the first frame.
    PlayerRun drawn =
        RunPlayer("--package " + scene.string() + " --data " + (tmp / "data2").string() +
                  " --frames 10 --fps 0 --screenshot-every 10 --screenshots " + (tmp / "shots2").string());
    ASSERT_EQ(drawn.status, 0) << drawn.output;
    {
        std::ifstream in(tmp / "shots2" / "frame_000010.png", std::ios::binary);
        std::string png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        int w = 0, h = 0;
        std::vector<uint8_t> px;
        // Ends the test if the picture cannot be decoded, because the comparison needs the size
        // and the pixels.
        ASSERT_TRUE(engine::DecodePng(png, &w, &h, &px));
        EXPECT_TRUE(qeltest::MatchesGolden(QEL_PLAYER_GOLDEN_DIR, "script_camera_quarter", w, h, px));
    }
    // An interval without a target directory is refused as a usage error instead of running
    // without pictures.
    PlayerRun bad = RunPlayer("--package " + dir.string() + " --data " + (tmp / "data").string() +
                              " --frames 1 --screenshot-every 2");
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.output.find("needs --screenshots"), std::string::npos) << bad.output;
}

}  // namespace
