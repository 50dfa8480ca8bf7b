/*
 * Checks the paths QELDef derives from the engine's application settings, and the platform,
 * language and preference state around them. The path tests write the settings first, call
 * InitResSetting where packaged paths are wanted, and then compare the getters with strings built
 * by hand. Much of this state is process-wide, so what a test sees can depend on what ran before
 * it in the same process.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "common/TempDir.h"
#include "core/Const.h"
#include "core/Platform.h"
#include "core/QELDef.h"
#include "core/RunTime.h"
#include "engine/device.h"
#include "engine/prefs.h"

namespace fs = std::filesystem;
using engine::Application;
using engine::RuntimePlatform;
using qel::Platform;

namespace {

// The three settings are statics that outlive a test, so SetUp points them into a new temporary
// directory each time. The platform is not reset here.
class PathsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Application::persistentDataPath = (tmp / "persist").string();
        Application::streamingAssetsPath = (tmp / "pkg").string();
        Application::dataPath = (tmp / "app").string();
    }
    qeltest::TempDir tmp{"paths"};
};

// One engine platform with its expected folder name and URL prefix; row picks the rule by which
// the test builds the packaged paths.
struct PlatformCase {
    RuntimePlatform platform;
    const char* name;
    const char* protocol;
    enum Row { Editor, Player, Android, Unset } row;
};

const PlatformCase kPlatforms[] = {
    {RuntimePlatform::WindowsEditor, "Windows", "file:///", PlatformCase::Editor},
    {RuntimePlatform::OSXEditor, "Windows", "file://", PlatformCase::Editor},
    {RuntimePlatform::WindowsPlayer, "Windows", "file:///", PlatformCase::Player},
    {RuntimePlatform::OSXPlayer, "OSX", "file://", PlatformCase::Player},
    {RuntimePlatform::IPhonePlayer, "iOS", "file://", PlatformCase::Player},
    {RuntimePlatform::LinuxPlayer, "Linux", "file://", PlatformCase::Player},
    {RuntimePlatform::Android, "Android", "file://", PlatformCase::Android},
    {RuntimePlatform::LinuxEditor, "Windows", "file://", PlatformCase::Unset},
};

TEST_F(PathsTest, EachPlatformGetsItsNameProtocolAndPackagedPaths) {
    const std::string persist = Application::persistentDataPath;
    const std::string pkg = Application::streamingAssetsPath;
    const std::string product = fs::absolute("Product").lexically_normal().string();
    for (const auto& c : kPlatforms) {
        SCOPED_TRACE(engine::RuntimePlatformName(c.platform));
        Application::platform = c.platform;
        // On Android the packaged paths are built from the archive file, not from
        // streamingAssetsPath. This stays set for the row after it, which expects no packaged path
        // at all.
        if (c.platform == RuntimePlatform::Android) Application::dataPath = (tmp / "game.apk").string();
        QELDef::InitResSetting();
        const std::string name = c.name;
        EXPECT_EQ(QELDef::GetBuildPlatformName(), name);
        EXPECT_EQ(QELDef::GetFileProtocol(), c.protocol);
        EXPECT_EQ(QELDef::RelativeResPath(), "Bundles/" + name + "/");
        EXPECT_EQ(QELDef::DataResPathNoFileProtocol(), persist + "/Bundles/" + name + "/");
        EXPECT_EQ(QELDef::DataResPath(), c.protocol + persist + "/Bundles/" + name + "/");
        // All three stay empty for Unset, although the relative and data paths checked above are
        // still filled in.
        std::string raw, url, path;
        switch (c.row) {
            case PlatformCase::Editor:
                raw = product + "/";
                path = product + "/Bundles/" + name + "/";
                url = c.protocol + path;
                break;
            case PlatformCase::Player:
                raw = pkg + "/";
                path = pkg + "/Bundles/" + name + "/";
                url = c.protocol + path;
                break;
            case PlatformCase::Android: {
                const std::string apk = Application::dataPath;
                raw = apk + "!/assets/";
                // The part after "!" is a path inside the archive. Only the URL form gets the jar:
                // prefix; the plain path starts directly with the archive's file name and
                // directory.
                path = apk + "!/assets/Bundles/Android/";
                url = "jar:file://" + path;
                break;
            }
            case PlatformCase::Unset:
                break;
        }
        EXPECT_EQ(QELDef::AppRawPath(), raw);
        EXPECT_EQ(QELDef::AppResPath(), url);
        EXPECT_EQ(QELDef::AppResPathNoFileProtocol(), path);
    }
}

// The empty checks need a process in which InitResSetting has not run yet. The second call shows
// that repeating it replaces the path and does not append to it.
TEST_F(PathsTest, PackageDependentPathsAreEmptyUntilInitResSetting) {
    EXPECT_EQ(QELDef::RelativeResPath(), "");
    EXPECT_EQ(QELDef::DataResPath(), "");
    EXPECT_EQ(QELDef::AppRawPath(), "");
    EXPECT_EQ(QELDef::AppResPath(), "");
    EXPECT_EQ(QELDef::AppResPathNoFileProtocol(), "");
    QELDef::InitResSetting();
    const std::string first = QELDef::AppResPath();
    QELDef::InitResSetting();
    EXPECT_EQ(QELDef::AppResPath(), first);
    EXPECT_FALSE(first.empty());
}

// InitResSetting is not called here, yet CrashPath already contains the platform name, so these
// getters follow the platform setting without it.
TEST_F(PathsTest, DirectoryGettersRecreateTheirDirectoryOnEveryRead) {
    Application::platform = RuntimePlatform::LinuxPlayer;
    const fs::path persist = Application::persistentDataPath;
    EXPECT_EQ(QELDef::LogPath(), (persist / "logs/").string());
    EXPECT_EQ(QELDef::CrashPath(), (persist / "Bundles/Linux/__crash__/").string());
    EXPECT_EQ(QELDef::DatabasePath(), persist.string() + "/");
    for (int round = 0; round < 2; ++round) {
        // Deleting the tree in both rounds shows that the directory is created on each call, not
        // just on the first.
        fs::remove_all(persist);
        EXPECT_TRUE(fs::is_directory(QELDef::LogPath()));
        EXPECT_TRUE(fs::is_directory(QELDef::CrashPath()));
        // The database directory is the root itself, which the two calls above have just
        // recreated; without this second removal the next check would prove nothing.
        fs::remove_all(persist);
        EXPECT_TRUE(fs::is_directory(QELDef::DatabasePath()));
    }
}

TEST_F(PathsTest, DataPathHasNoTrailingSlash) {
    // Gives a root ending in two slashes, "persist//"; both must go, or the joined path below
    // would contain a doubled slash.
    Application::persistentDataPath = (tmp / "persist/").string() + "/";
    EXPECT_EQ(QELDef::DataPath(), (tmp / "persist").string());
    EXPECT_EQ(QELDef::DataResPathNoFileProtocol(), (tmp / "persist").string() + "/Bundles/Linux/");
}

TEST(RunPlatform, EngineKindsMapToRunPlatforms) {
    const std::pair<RuntimePlatform, Platform> cases[] = {
        {RuntimePlatform::OSXPlayer, Platform::OSX_PLAYER},
        {RuntimePlatform::WindowsPlayer, Platform::WIN_PLAYER},
        {RuntimePlatform::IPhonePlayer, Platform::IOS},
        {RuntimePlatform::Android, Platform::ANDROID},
        {RuntimePlatform::LinuxPlayer, Platform::LINUX_PLAYER},
        {RuntimePlatform::WindowsEditor, Platform::UNKNOWN},
        {RuntimePlatform::OSXEditor, Platform::UNKNOWN},
        {RuntimePlatform::LinuxEditor, Platform::UNKNOWN},
    };
    for (auto [engineKind, expected] : cases) EXPECT_EQ(qel::PlatformOf(engineKind), expected);
    // Pins the number itself, so that inserting or reordering enum values is noticed.
    EXPECT_EQ(static_cast<int32_t>(Platform::LINUX_PLAYER), 11);
}

TEST(RunTimeState, ResetClearsLanguageAndPlatform) {
    auto& rt = qel::RunTime::Instance();
    rt.gameLanguage = "en_us";
    rt.runPlatform = Platform::ANDROID;
    // Reset works on the existing object: the reference taken above stays valid, as the address
    // check at the end confirms.
    rt.Reset();
    EXPECT_EQ(rt.gameLanguage, "");
    EXPECT_EQ(rt.runPlatform, Platform::UNKNOWN);
    EXPECT_EQ(&rt, &qel::RunTime::Instance());
}

// The preference-based constants read the store at first use, not at
// static initialisation, so values stored before that use are seen.
TEST(ConstPrefs, PreferenceFieldsReadTheStoreAtFirstUse) {
    qeltest::TempDir dir("const");
    engine::PlayerPrefs::Open(dir.str());
    engine::PlayerPrefs::SetInt("is_arabic_model", 1);
    engine::PlayerPrefs::SetFloat("__wide_screen_max_aspect__", 2.25f);
    // This read must come after the two Set calls, because the first use is what loads the value.
    EXPECT_TRUE(qel::Const::IS_ARABIC);
    EXPECT_FLOAT_EQ(qel::Const::MAX_ASPECT, 2.25f);
    // An assignment wins over the store, which still holds 1 at this point.
    qel::Const::IS_ARABIC = false;  // recomputed later by the engine configuration
    EXPECT_FALSE(qel::Const::IS_ARABIC);
    engine::PlayerPrefs::Close();
}

// Both constants must be unread so far in this process, or they would keep their earlier values. A
// stored 2 gives false, so the flag is not a plain nonzero test.
TEST(ConstPrefs, MissingPreferencesGiveFalseAndNoLimit) {
    engine::PlayerPrefs::SetInt("is_arabic_model", 2);
    EXPECT_FALSE(qel::Const::IS_ARABIC);
    EXPECT_FLOAT_EQ(qel::Const::MAX_ASPECT, 0.0f);
}

}  // namespace
