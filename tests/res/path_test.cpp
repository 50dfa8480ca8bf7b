// Resource path resolution, bundle naming and the case-mismatch checks.
#include <gtest/gtest.h>

#include <mutex>

#include "common/ConsoleCapture.h"
#include "common/TempDir.h"
#include "core/QELDef.h"
#include "engine/console.h"
#include "engine/player.h"
#include "res/module/ResModule.h"
#include "res/path/ResEnv.h"
#include "res/path/ResPath.h"

namespace fs = std::filesystem;

// Follows a resource path from its bundle name to the file it resolves to. The name tests call
// static functions; the two that map assets to bundles first set the global list of top
// directories, since the result depends on it. The Resolve tests run a player over a temporary
// directory and check the lookup order: persistent copy, packaged copy, nothing. The last ones
// cover paths that leave the root and names that differ from the disk only in case.
TEST(ResPathNames, GetABUrlFollowsTheConfiguredTopDirectories) {
    qel::resenv::SetAbDirs(std::set<std::string>{"ui", "scene"});
    struct Case {
        const char* url;
        bool isAB;
        const char* bundle;
    } cases[] = {
        {"ui/atlas/common/icon.png", false, "ui/atlas/common.bytes"},
        {"ui/atlas/icon.png", false, "ui/atlas.bytes"},
        {"ui/icon.png", false, "ui/icon.png.bytes"},
        {"UI/Atlas/Common/icon.png", false, "ui/atlas/common/icon.png.bytes"},
        {"effects/fire.png", false, "effects/fire.png.bytes"},
        {"scene/Map/Big/Tiles/t.png", false, "scene/map/big/tiles.bytes"},
        {"icon.png", false, "icon.png.bytes"},
        {"Any/Name.Bytes", true, "Any/Name.Bytes"},
        {"", false, ".bytes"},
    };
    // Below a configured top directory the bundle is the asset's folder: ui/atlas/common/icon.png
    // gives ui/atlas/common.bytes. A file directly in the top directory, or outside the list,
    // keeps its full name plus .bytes. The list is matched by exact case, so
    // UI/Atlas/Common/icon.png misses "ui", although the result is lower-cased. Names flagged as
    // bundles come back unchanged.
    for (auto& c : cases) EXPECT_EQ(ResModule::GetABUrl(c.url, c.isAB), c.bundle) << c.url;
    qel::resenv::SetAbDirs(std::nullopt);
    EXPECT_EQ(ResModule::GetABUrl("ui/atlas/common/icon.png"), "ui/atlas/common/icon.png.bytes")
        << "without the configuration every asset is a bundle of its own";
}

TEST(ResPathNames, GetABUrlsAndGetResName) {
    qel::resenv::SetAbDirs(std::set<std::string>{"ui"});
    // x.png and y.png share a folder and so a bundle, which is listed once, in the place where it
    // first appeared.
    EXPECT_EQ(ResModule::GetABUrls({"ui/a/b/x.png", "ui/a/b/y.png", "fx/z.png", "ui/a/b/x.png"}),
              (std::vector<std::string>{"ui/a/b.bytes", "fx/z.png.bytes"}));
    // With true the inputs already are bundle names, so only the repeats are dropped and the case
    // is kept.
    EXPECT_EQ(ResModule::GetABUrls({"A.bytes", "A.bytes", "b.bytes"}, true),
              (std::vector<std::string>{"A.bytes", "b.bytes"}));
    EXPECT_EQ(ResModule::GetResName("UI/Icons/Gold_Coin.PNG"), "gold_coin");
    EXPECT_EQ(ResModule::GetResName("noext"), "noext");
    // Only the last extension is cut, and the dot in the directory name plays no part.
    EXPECT_EQ(ResModule::GetResName("dir.v2/file.tar.gz"), "file.tar");
}

TEST(ResPathNames, SafeResPaths) {
    // Dots are refused only where a whole segment is "..", so a..b, a leading ./ and hidden names
    // pass.
    for (const char* p : {"a.bytes", "ui/atlas/common.bytes", "a..b/c", "./a", "src/main.lua", "x/.hidden"})
        EXPECT_TRUE(qel::IsSafeResPath(p)) << p;
    // Both separators count, and a drive letter is refused even without a slash after it. The
    // empty path is refused as well.
    for (const char* p :
         {"", "..", "../a", "a/..", "a/../b", "a\\..\\b", "..\\a", "/abs", "\\\\server\\x", "C:x", "c:/x"})
        EXPECT_FALSE(qel::IsSafeResPath(p)) << p;
    EXPECT_FALSE(qel::IsSafeResPath(std::string("a\0b", 3)));
}

namespace {

struct Resolve : ::testing::Test {
    qeltest::TempDir dir{"resolve"};
    // The error capture is declared after the player and is therefore destroyed before it.
    std::unique_ptr<engine::Player> player;
    std::unique_ptr<qeltest::ConsoleCapture> errors;  // error lines, from the end of set-up on
    Resolve() {
        engine::PlayerConfig cfg;
        cfg.openPrefs = false;
        cfg.persistentDataPath = (dir / "data").string();
        cfg.streamingAssetsPath = (dir / "pkg").string();
        fs::create_directories(cfg.streamingAssetsPath);
        player = std::make_unique<engine::Player>(cfg);
        QELDef::InitResSetting();
        errors = std::make_unique<qeltest::ConsoleCapture>(engine::LogType::Error);
    }
    // Tests append file names straight to this string, so it has to end with a separator.
    std::string Data() const { return QELDef::DataResPathNoFileProtocol(); }
    std::string App() const { return QELDef::AppResPathNoFileProtocol(); }
};

}  // namespace

TEST_F(Resolve, PersistentCopyWinsThenPackagedThenNothing) {
    qeltest::WriteFile(Data() + "both.bytes", "d");
    qeltest::WriteFile(App() + "both.bytes", "a");
    qeltest::WriteFile(App() + "app.bytes", "a");
    // Lies under src and not in the bundle directory, so it is found only when the last argument
    // asks for a script.
    qeltest::WriteFile(dir / "pkg/src/main.lua", "-- script");

    auto both = ResModule::GetResInfo("both.bytes", false, false);
    ASSERT_TRUE(both);
    EXPECT_EQ(both->GetPathType(), PathType::InData);
    EXPECT_EQ(both->Url(), Data() + "both.bytes");
    auto withProtocol = ResModule::GetResInfo("both.bytes", true, false);
    EXPECT_EQ(withProtocol->Url(), "file://" + Data() + "both.bytes");

    auto app = ResModule::GetResInfo("app.bytes", false, false);
    ASSERT_TRUE(app);
    EXPECT_EQ(app->GetPathType(), PathType::InApp);
    EXPECT_EQ(app->Url(), App() + "app.bytes");
    EXPECT_EQ(ResModule::GetResInfo("app.bytes", true, false)->Url(), "file://" + App() + "app.bytes");

    auto script = ResModule::GetResInfo("main.lua", false, true);
    ASSERT_TRUE(script);
    EXPECT_EQ(script->GetPathType(), PathType::InApp);
    EXPECT_FALSE(ResModule::GetResInfo("main.lua", false, false)) << "scripts are found by script path only";

    EXPECT_FALSE(ResModule::GetResInfo("nowhere.bytes", false, false));
    EXPECT_EQ(ResModule::GetInDataResInfo("nowhere.bytes", false).GetPathType(), PathType::Invalid);
    // Even an Invalid result carries the place where the file would be.
    EXPECT_EQ(ResModule::GetInDataResInfo("nowhere.bytes", false).Url(), Data() + "nowhere.bytes");
    EXPECT_EQ(errors->Count(), 0) << "a path found nowhere is not an error";

    // An empty path is reported as an error, unlike a path that merely resolves to nothing.
    EXPECT_FALSE(ResModule::GetResInfo("", false, false));
    ASSERT_EQ(errors->Count(), 1);
    EXPECT_TRUE(errors->Contains("GetResInfo Url is Null."));
}

TEST_F(Resolve, PathsLeavingTheRootAreRefused) {
    // Real files sit at the places these paths aim for, so an Invalid result cannot come from a
    // missing file.
    qeltest::WriteFile(dir / "data/Bundles/secret.bytes", "s");
    qeltest::WriteFile(dir / "pkg/Bundles/secret.bytes", "s");
    for (const char* p : {"../secret.bytes", "a/../../secret.bytes", "..\\secret.bytes"}) {
        EXPECT_FALSE(ResModule::GetResInfo(p, false, false)) << p;
        EXPECT_EQ(ResModule::GetInDataResInfo(p, false).GetPathType(), PathType::Invalid) << p;
        EXPECT_EQ(ResModule::GetInAppResInfo(p, false, false).GetPathType(), PathType::Invalid) << p;
    }
    std::string abs = (dir / "data/Bundles/secret.bytes").string();
    EXPECT_FALSE(ResModule::GetResInfo(abs, false, false));
    // Ten calls on four refused paths leave four lines: one for each path, not one for each
    // function tried.
    EXPECT_EQ(errors->Count(), 4);
}

TEST_F(Resolve, CaseMismatchChecks) {
    qeltest::WriteFile(dir / "tree/Icons/Gold.png", "x");
    // Asked for below as src, where a mismatch would be expected but false is the answer. Sub,
    // asked for as sub, shows the usual result.
    fs::create_directories(dir / "tree/Src");
    fs::create_directories(dir / "tree/Sub");
    std::string root = (dir / "tree").string();
    struct Case {
        std::string path;
        bool file;
        bool differs;
    } cases[] = {
        {root + "/Icons/Gold.png", true, false},
        {root + "/Icons/gold.png", true, true},
        {root + "/icons", false, true},
        {root + "/Icons", false, false},
        {root + "/Icons/", false, false},
        {root + "/src", false, false},  // skipped by name
        {root + "/sub", false, true},
        {root + "/Icons/none.png", true, false},
        {root + "/missing/x.png", true, false},
        {root + "\\Icons\\Gold.png", true, false},
    };
    // True means that the name exists only in another case: gold.png against Gold.png on disk. An
    // exact match and a name that is absent altogether both give false, so false does not prove
    // that the file exists.
    for (auto& c : cases) {
        bool got = c.file ? ResModule::IsFileExistsWithDifferentCase(c.path)
                          : ResModule::IsDirExistsWithDifferentCase(c.path);
        EXPECT_EQ(got, c.differs) << c.path;
    }
    EXPECT_FALSE(ResModule::IsDirExistsWithDifferentCase(root + "/BundleResources"));
}
