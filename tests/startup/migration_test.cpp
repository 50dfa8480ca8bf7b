/*
 * Covers what start-up does to persistent data when the app version has moved on, and then the
 * loading variants, the configuration, the device facts and the merging of silent downloads. The
 * migration tests build an old and a new catalogue, fill the resource directory and preferences
 * through Prepare, boot one frame, and compare the files and preferences left behind. The packaged
 * catalogue has to be in the packaged map before Prepare, because Prepare opens the player. The
 * later tests use the plain fixture and call Core directly after the boot.
 */
#include <rapidjson/document.h>

#include "StartupFixture.h"
#include "core/Const.h"
#include "core/Core.h"
#include "support/QELUtils.h"

using namespace startup;

namespace {

// Builds catalogue JSON from path, md5 and force; {"a.bytes", "A", 0} gives an entry with those
// values, resource "r" and size 1. Nothing is escaped, so the strings must not contain quotes or
// backslashes.
std::string Catalogue(const std::vector<std::tuple<std::string, std::string, int>>& entries) {
    std::string s = R"({"version": "x", "resources": [)";
    for (size_t i = 0; i < entries.size(); ++i) {
        auto& [path, md5, force] = entries[i];
        if (i) s += ",";
        s += R"({"path": ")" + path + R"(", "resource": "r", "md5": ")" + md5 + R"(", "size": 1, "force": )" +
             std::to_string(force) + "}";
    }
    return s + "]}";
}

struct Migration : Startup {
    // Files in the persistent resource directory before the start.
    std::vector<std::string> present = {"a.bytes", "b.bytes", "c.bytes", "d.bytes", "e.bytes"};
    // Stored under "__version__" and "__u2022flag__" by Prepare. Both are older than the fixture's
    // app version 1.2.9, so the migration runs unless a test changes them.
    std::string stored = "1.2.8", flag = "1.2.8";

    // Opens the player first, since that also opens the preferences written at the end. A null
    // catalogue leaves version.json out of the resource directory.
    void Prepare(const std::string* oldCatalogue) {
        OpenPlayer();
        for (auto& f : present) qeltest::WriteFile(Res() / f, "data of " + f);
        if (oldCatalogue) qeltest::WriteFile(Res() / "version.json", *oldCatalogue);
        // Leftovers outside the catalogues that a migration is expected to remove, including two
        // files inside subdirectories.
        for (auto& f :
             {"downloads.info", "downloads_web.info", "config.json", "src/main.lua", "__tmp__res__/x.bytes"})
            qeltest::WriteFile(Res() / f, "stale");
        // These lie in the data directory itself, above the resource directory.
        for (auto& f : {"download2020.db", "download_tmpres2022.db-journal"})
            qeltest::WriteFile(Data() / f, "db");
        engine::PlayerPrefs::SetString("__version__", stored);
        engine::PlayerPrefs::SetString("__u2022flag__", flag);
        // This and the next preference start with values that differ from what the migration
        // writes, so the reset can be seen.
        engine::PlayerPrefs::SetString("__tmp__res__version__", "1.2.8");
        engine::PlayerPrefs::SetInt("__IOS__FIRST__UPDATE__", 1);
    }
    bool Has(const std::string& f) const { return fs::exists(Res() / f); }
    // Keeps the order of present, so expected lists have to be written in that order.
    std::vector<std::string> Remaining() const {
        std::vector<std::string> out;
        for (auto& f : present)
            if (Has(f)) out.push_back(f);
        return out;
    }
    std::string LazyFile() const {
        fs::path p = Res() / ("__lazy_del_infos_" + appVersion + ".json");
        return fs::exists(p) ? qeltest::ReadFile(p) : std::string("<none>");
    }
};

// Against kNew, a differs only in letter case, b and c have new md5 values, d disappears and e is
// added.
const std::string kOld =
    Catalogue({{"a.bytes", "A", 0}, {"b.bytes", "B", 0}, {"c.bytes", "C", 1}, {"d.bytes", "D", 0}});
const std::string kNew = Catalogue({{"a.bytes", "a", 0},  // same md5, other case
                                    {"b.bytes", "B2", 0},
                                    {"c.bytes", "C2", 1},
                                    {"e.bytes", "E", 0}});

}  // namespace

TEST_F(Migration, StoredOlderThanTheAppRemovesChangedFilesAndListsTheLazyOnes) {
    packaged["version.json"] = kNew;
    Prepare(&kOld);
    Boot();
    // a unchanged; b changed (listed); c changed with force 1 (not listed);
    // d gone from the catalogue; e new (listed).
    EXPECT_EQ(Remaining(), (std::vector<std::string>{"a.bytes"}));
    // Compared as exact text, so spacing and order count: the paths follow the new catalogue.
    EXPECT_EQ(LazyFile(), R"({"version":"1.2.9", "files":["b.bytes","e.bytes"]})");
    for (auto& f : {"version.json", "version_old.json", "downloads.info", "downloads_web.info", "config.json",
                    "src", "__tmp__res__"})
        EXPECT_FALSE(Has(f)) << f;
    EXPECT_FALSE(fs::exists(Data() / "download2020.db"));
    EXPECT_FALSE(fs::exists(Data() / "download_tmpres2022.db-journal"));
    // The default "?" would come back for a missing key, so this proves that an empty string was
    // stored.
    EXPECT_EQ(engine::PlayerPrefs::GetString("__version__", "?"), "");
    EXPECT_EQ(engine::PlayerPrefs::GetString("__tmp__res__version__", "?"), "");
    EXPECT_EQ(engine::PlayerPrefs::GetInt("__IOS__FIRST__UPDATE__", -1), 0);
    EXPECT_EQ(engine::PlayerPrefs::GetString("__u2022flag__"), "1.2.8");  // set only when empty
    // The last value is the app version; the first two are the stored version and the flag, which
    // are equal here.
    EXPECT_TRUE(ConsoleHas("[Core]: Run=======================:1.2.8, 1.2.8, 1.2.9"));
    // The stage reports went on after the migration.
    EXPECT_EQ(ConsoleStages().back(), "6 AppEntry Run");
}

TEST_F(Migration, WhenItRunsDependsOnTheVersionsAndTheFlag) {
    struct Case {
        const char* stored;
        const char* flag;
        bool migrates;
    };
    // An empty stored version means no migration, even without a flag. After that an empty flag
    // forces one, and otherwise the stored version has to be lower than the app's. Parts compare
    // as numbers: 1.2.10 is newer than 1.2.9, though as text it would sort before it.
    const Case cases[] = {
        {"1.2.10", "1.2.9", false},  // newer than the app
        {"1.2.9", "1.2.9", false},   // equal
        {"1.2", "1.2.9", true},      // 1.2 < 1.2.9
        {"1.2.10", "", true},        // no flag: always
        {"", "", false},             // first start
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.stored) + " / " + k.flag);
        // Ends the previous player before its directories are deleted. Without this, the
        // assignment in OpenPlayer would construct the new player while the old one still existed.
        player.reset();
        fs::remove_all(tmp.path());
        packaged["version.json"] = kNew;
        stored = k.stored;
        flag = k.flag;
        Prepare(&kOld);
        Boot();
        EXPECT_EQ(Has("downloads.info"), !k.migrates);
        // The md5 of b differs between the catalogues, so its file survives only if no migration
        // ran.
        EXPECT_EQ(Has("b.bytes"), !k.migrates);
        // An empty flag is filled with the app version even on a first start, where nothing
        // migrates; a flag already set stays as it was.
        EXPECT_EQ(engine::PlayerPrefs::GetString("__u2022flag__"), k.flag[0] ? k.flag : "1.2.9");
    }
}

TEST_F(Migration, WithoutAPersistentCatalogueNothingIsListedButChangesAreRemoved) {
    packaged["version.json"] = kNew;
    Prepare(nullptr);
    Boot();
    // No file at all, unlike the empty "files" list written when an old catalogue exists but
    // nothing changed.
    EXPECT_EQ(LazyFile(), "<none>");
    // Every catalogue path is new: all present catalogue files go; d is not
    // in the catalogue and stays.
    EXPECT_EQ(Remaining(), (std::vector<std::string>{"d.bytes"}));
}

// If the later md5 "Z" won, a.bytes would count as changed against the new "A", and would be
// deleted and listed.
TEST_F(Migration, APathTwiceInTheOldCatalogueKeepsItsFirstMd5) {
    const std::string old = Catalogue({{"a.bytes", "A", 0}, {"a.bytes", "Z", 0}, {"b.bytes", "B", 0}});
    // The new catalogue repeats b.bytes with the same md5, which must not make it look changed
    // either.
    packaged["version.json"] = Catalogue({{"a.bytes", "A", 0}, {"b.bytes", "B", 0}, {"b.bytes", "B", 0}});
    present = {"a.bytes", "b.bytes"};
    Prepare(&old);
    Boot();
    EXPECT_EQ(Remaining(), (std::vector<std::string>{"a.bytes", "b.bytes"}));
    EXPECT_EQ(LazyFile(), R"({"version":"1.2.9", "files":[]})");
}

// From data/Bundles/Linux, "../../outside.txt" resolves to data/outside.txt, the file written
// below. An absolute path would replace the base directory when joined with std::filesystem. The
// entry for e.bytes comes last and shows that the migration still handles the paths after the
// skipped ones.
TEST_F(Migration, CataloguePathsLeavingTheResourceDirectoryAreNotTouched) {
    packaged["version.json"] =
        Catalogue({{"../../outside.txt", "X", 0}, {"/etc/absolute", "Y", 0}, {"e.bytes", "E", 0}});
    Prepare(&kOld);
    qeltest::WriteFile(Data() / "outside.txt", "keep me");
    Boot();
    EXPECT_TRUE(fs::exists(Data() / "outside.txt"));
    EXPECT_FALSE(Has("e.bytes"));
}

TEST_F(Migration, MissingPackagedCatalogueStopsTheStartAtTheMigration) {
    Prepare(&kOld);  // no packaged version.json
    Boot();
    EXPECT_TRUE(ConsoleHas("Assert Failed! This File version.json Is Null!"));
    // Stage 3 is missing: the failed assertion ends the start inside Core.Run, before the manifest
    // is reloaded.
    EXPECT_EQ(ConsoleStages(), (std::vector<std::string>{"1 AppEntry Reset", "2 Core.Run"}));
}

TEST_F(Migration, EditionInstallWithoutTheFlagWipesFirstAndTheValuesReadBeforeStillDecide) {
    // Set before Prepare, because OpenPlayer copies the identifier into the player's
    // configuration.
    identifier = qel::Const::PACKAGE_KR;
    packaged["version.json"] = kNew;
    packaged["config.json"] = R"({"langs": ["ko_kr", "en_us"]})";
    Prepare(&kOld);
    // An unrelated key, to show that the wipe takes all preferences and not just the version ones.
    engine::PlayerPrefs::SetString("Borgo.Other", "gone");
    Boot();
    EXPECT_EQ(engine::PlayerPrefs::GetString("__amazonflag__"), "1.2.9");
    // Prepare stored 1.2.8; the wipe emptied the flag, so the app version was written in its
    // place.
    EXPECT_EQ(engine::PlayerPrefs::GetString("__u2022flag__"), "1.2.9");
    EXPECT_FALSE(engine::PlayerPrefs::HasKey("Borgo.Other"));
    // The migration still ran (stored 1.2.8 < 1.2.9, read before the wipe)
    // on the wiped directory: no old catalogue, so nothing listed.
    EXPECT_TRUE(ConsoleHas("Run=======================:1.2.8, 1.2.8, 1.2.9"));
    EXPECT_EQ(engine::PlayerPrefs::GetString("__version__", "?"), "");
    EXPECT_EQ(LazyFile(), "<none>");
    // Even d.bytes is gone, which a migration without an old catalogue would have left, so the
    // wipe removed it.
    EXPECT_TRUE(Remaining().empty());
    // A second start of the edition does not wipe again.
    EXPECT_EQ(engine::PlayerPrefs::GetInt("__IOS__FIRST__UPDATE__", -1), 0);
}

// ---- loading variants --------------------------------------------------------

TEST_F(Startup, LoadingVariantFromTheDeviceIdAndAShrinkingList) {
    // Three entries make 0 to 2 the valid indexes.
    packaged["config.json"] = R"({"abtest_loadings": ["l0", "l1", "l2"]})";
    Boot();
    // MD5("device-123") starts with bytes giving -742631834; |-742631834 mod 3| = 2.
    EXPECT_EQ(qel::Core::Instance()->GetLoadingID(), 2);
    EXPECT_EQ(engine::PlayerPrefs::GetInt("__abtest_loading__", -1), 2);
    EXPECT_EQ(qel::Core::Instance()->GetLoadingMusicID(), 1);  // |h mod 2| = 0 -> 1
    EXPECT_EQ(engine::PlayerPrefs::GetInt("__abtest_loading_music__", -1), 1);

    // The list shrinks below the stored index: back to 0, written back.
    qel::EngineConfig::Instance()->InitConfig(R"({"abtest_loadings": ["l0", "l1"]})");
    // The stored index is 2, but two entries allow only 0 and 1.
    qel::Core::Instance()->GenLoadingID();
    EXPECT_EQ(qel::Core::Instance()->GetLoadingID(), 0);
    EXPECT_EQ(engine::PlayerPrefs::GetInt("__abtest_loading__", -1), 0);
    // A stored index inside the list is kept, also for music.
    engine::PlayerPrefs::SetInt("__abtest_loading__", 1);
    engine::PlayerPrefs::SetInt("__abtest_loading_music__", 7);
    qel::Core::Instance()->GenLoadingID();
    EXPECT_EQ(qel::Core::Instance()->GetLoadingID(), 1);
    // The music id has no such upper check: 7 is kept as stored.
    EXPECT_EQ(qel::Core::Instance()->GetLoadingMusicID(), 7);
}

TEST_F(Startup, LoadingVariantWithoutVariantsIsZero) {
    Boot();
    EXPECT_EQ(qel::Core::Instance()->GetLoadingID(), 0);
    // The default -1 would show a missing key, so the 0 was really written.
    EXPECT_EQ(engine::PlayerPrefs::GetInt("__abtest_loading__", -1), 0);
}

// ---- configuration and device facts -------------------------------------------

TEST_F(Startup, ConfigurationArabicLayoutAndDeviceFacts) {
    packaged["config.json"] = R"({"version": "3.1", "langs": ["ar_ae", "en_us"]})";
    qeltest::WriteFile(Res() / "config.json", R"({"version": "3.2", "langs": ["ar_ae", "en_us"]})");
    OpenPlayer();
    // "ar_eg" is not among the configured languages, and the start is expected to settle on
    // "ar_ae".
    engine::PlayerPrefs::SetString("Borgo.Lang", "ar_eg");
    // Has to happen before Boot, because the device facts are recorded during the first frame.
    engine::SystemInfo::Get().textureFormats.insert(
        {"ASTC_4x4", "ASTC_5x5", "ASTC_6x6", "ASTC_8x8", "ASTC_10x10"});
    Boot();
    EXPECT_EQ(qel::Core::Instance()->Version(), "3.2");  // the persistent copy wins
    EXPECT_EQ(qel::QELUtils::Lang(), "ar_ae");
    EXPECT_TRUE(qel::Const::IS_ARABIC.get());
    // Once the preference exists it decides over the Arabic language, and only the value 1 turns
    // the layout on.
    for (auto [pref, want] : {std::pair{1, true}, std::pair{0, false}, std::pair{2, false}}) {
        engine::PlayerPrefs::SetInt("is_arabic_model", pref);
        qel::Core::Instance()->InitEngineConfig();
        EXPECT_EQ(qel::Const::IS_ARABIC.get(), want) << pref;
    }

    rapidjson::Document d;
    d.Parse(qel::QELUtils::DeviceInfo.c_str());
    ASSERT_TRUE(d.IsObject());
    std::vector<std::string> keys;
    // rapidjson keeps members in the order of the text, so the checks by position below test the
    // order of writing.
    for (auto& m : d.GetObject()) keys.push_back(m.name.GetString());
    ASSERT_EQ(keys.size(), 87u);
    EXPECT_EQ(keys.front(), "batteryLevel");
    EXPECT_EQ(keys[6], "deviceUniqueIdentifier");
    EXPECT_EQ(keys[keys.size() - 4], "supportsAstc");
    EXPECT_EQ(keys.back(), "screenDpi");
    // rapidjson reads a number without fraction or exponent as an integer, so this requires the
    // value to be written as a floating-point number, even when it is whole.
    EXPECT_TRUE(d["batteryLevel"].IsDouble());
    EXPECT_TRUE(d["graphicsDeviceID"].IsInt());
    EXPECT_TRUE(d["supportsMultisampledTextures"].IsInt());
    EXPECT_TRUE(d["graphicsMultiThreaded"].IsBool());
    EXPECT_STREQ(d["unsupportedIdentifier"].GetString(), "n/a");
    EXPECT_FALSE(d["supportsAstc"].GetBool());  // 12x12 missing
    EXPECT_TRUE(d["screenDpi"].IsDouble());
    EXPECT_EQ(d["screenWidth"].GetInt(), engine::Screen::width);
    EXPECT_TRUE(ConsoleHas("=============================== DEVICE INFO ==============================="));
    engine::SystemInfo::Get().textureFormats.insert("ASTC_12x12");
    // Support needs all the ASTC block sizes, and it is worked out again on this call instead of
    // being taken from the recorded facts.
    EXPECT_TRUE(qel::Core::Instance()->IsSupportASTC());
}

TEST_F(Startup, SilentDownloadsMergeIntoTheResourceDirectory) {
    Boot();
    qeltest::WriteFile(Res() / "a.bytes", "old");
    qeltest::WriteFile(Res() / "keep.bytes", "keep");
    // a.bytes exists on both sides and must be replaced, while dir/b.bytes needs a directory that
    // the target does not have yet.
    qeltest::WriteFile(Res() / "__tmp__" / "a.bytes", "new");
    qeltest::WriteFile(Res() / "__tmp__" / "dir" / "b.bytes", "b");
    qel::Core::Instance()->OnSilenceDownloaded();
    EXPECT_EQ(qeltest::ReadFile(Res() / "a.bytes"), "new");
    EXPECT_EQ(qeltest::ReadFile(Res() / "dir" / "b.bytes"), "b");
    EXPECT_EQ(qeltest::ReadFile(Res() / "keep.bytes"), "keep");
    EXPECT_FALSE(fs::exists(Res() / "__tmp__"));
}
