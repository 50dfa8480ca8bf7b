#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <vector>

#include "common/ConsoleCapture.h"
#include "common/Package.h"
#include "common/TempDir.h"
#include "core/AppEntry.h"
#include "core/QELDef.h"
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
    qeltest::ConsoleCapture console;
    {
        engine::PlayerConfig cfg;
        cfg.dataPath = cfg.streamingAssetsPath = (tmp / "pkg").string();
        cfg.persistentDataPath = (tmp / "data").string();
        engine::Player player(cfg);
        auto* entry = engine::GameObject::Create("AppEntry")->AddComponent<qel::AppEntry>();
        EXPECT_EQ(QELDef::RelativeResPath(), "");
        player.RunFrames(1);
        EXPECT_EQ(QELDef::RelativeResPath(), "Bundles/Linux/");
        EXPECT_EQ(QELDef::AppResPathNoFileProtocol(), (tmp / "pkg").string() + "/Bundles/Linux/");
        EXPECT_TRUE(QELLog::IsLogFile());
        EXPECT_EQ(qel::AppEntry::Instance(), entry);

        qel::AppEntry::Restart = true;
        player.RunFrames(1);
        EXPECT_FALSE(qel::AppEntry::Restart);
    }
    std::vector<std::string> lines = console.Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Start Game"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Restart Game"), lines.end());
}

struct PlayerRun {
    int status;
    std::string output;
};

PlayerRun RunPlayer(const std::string& args) {
    std::string cmd = std::string(QEL_BINARY_DIR) + "/bin/qel-player " + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return {-1, ""};
    std::string out;
    char buf[4096];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    int rc = pclose(p);
    return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, out};
}

TEST(PlayerBinary, RunsDirectoryAndApkPackagesAndRejectsTheWrongForm) {
    qeltest::TempDir tmp("player");
    const fs::path dir = tmp / "pkg", apk = tmp / "game.apk", data = tmp / "data";
    qeltest::WriteDirPackage(dir, kHello);
    qeltest::WriteZipPackage(apk,
                             {{"Bundles/Android/config.json", "{}"}, {"src/main.lua", "print('hello')"}});
    qeltest::WriteFile(tmp / "fake.apk", "not a zip");
    const std::string d = " --data " + data.string();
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
        if (c.status == 0) {
            EXPECT_NE(r.output.find("Start Game"), std::string::npos) << r.output;
        }
    }
    EXPECT_TRUE(fs::exists(data / "prefs.sqlite"));
}

TEST(PlayerBinary, StartsTheScriptsTwoFramesAfterTheLoadingWindowInBothModes) {
    qeltest::TempDir tmp("player-lua");
    const fs::path dir = tmp / "pkg", apk = tmp / "game.apk";
    const std::string script = "print('main ran at frame ' .. tostring(Time.frameCount))";
    qeltest::WriteDirPackage(dir, {{"Bundles/Linux/config.json", "{}"}, {"src/main.lua", script}});
    qeltest::WriteZipPackage(apk, {{"Bundles/Android/config.json", "{}"}, {"src/main.lua", script}});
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
        ASSERT_NE(stage72, std::string::npos) << r.output;
        ASSERT_NE(ran, std::string::npos) << r.output;
        EXPECT_LT(stage72, ran);
        EXPECT_EQ(r.output.find("Can't find lua file"), std::string::npos) << r.output;
    }
}

}  // namespace

namespace {

TEST(PlayerBinary, DumpsTheScriptApiWithoutAPackage) {
    qeltest::TempDir tmp("player-api");
    const fs::path dir = tmp / "api";
    PlayerRun r = RunPlayer("--dump-lua-api " + dir.string());
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string page = qeltest::ReadFile(dir / "lua-api.md");
    const std::string stubs = qeltest::ReadFile(dir / "qel-api.lua");
    for (const char* cls :
         {"QELDef", "qel.Const", "qel.AppEntry", "FileUtils", "BidiInterface", "GameObject"}) {
        SCOPED_TRACE(cls);
        EXPECT_NE(page.find(std::string("### ") + cls + "\n"), std::string::npos);
        EXPECT_NE(stubs.find(std::string("---@class ") + cls), std::string::npos);
    }
    EXPECT_NE(stubs.find("function BidiInterface.GetDisplay(inputStr, baseLevel) end"), std::string::npos);
    // Callback fields name their script-facing delegate type.
    EXPECT_NE(page.find("| `OnSocketMessage` | `SocketConnection.SocketMessage` |"), std::string::npos);

    qeltest::WriteFile(tmp / "file", "not a directory");
    r = RunPlayer("--dump-lua-api " + (tmp / "file" / "api").string());
    EXPECT_EQ(r.status, 2) << r.output;
    EXPECT_NE(r.output.find("cannot write the script API"), std::string::npos) << r.output;
}

}  // namespace
