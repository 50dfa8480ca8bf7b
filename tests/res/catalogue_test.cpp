// The catalogue index: loading, lookups and their miss reports, path
// refusals, invalidation and the one-time legacy migration.
#include <gtest/gtest.h>

#include <mutex>

#include "common/ConsoleCapture.h"
#include "common/TempDir.h"
#include "core/QELDef.h"
#include "engine/console.h"
#include "engine/player.h"
#include "engine/prefs.h"
#include "res/index/BundleResIndex.h"

namespace fs = std::filesystem;

namespace {

// The error lines written while it lives.
struct Errors : qeltest::ConsoleCapture {
    // Captures the Error level alone, so a count of 0 says nothing about lines of other levels.
    Errors() : ConsoleCapture(engine::LogType::Error) {}
};

// Gives a test its own player over a temporary directory with separate persistent and packaged
// roots. A test writes version.json into one of them with Entry and Json, calls
// BundleResIndex::Load, and reads the outcome through Get or the captured error lines.
struct Catalogue : ::testing::Test {
    // Declared before the player, so it is destroyed after it and the directory outlives the
    // player.
    qeltest::TempDir dir{"catalogue"};
    std::unique_ptr<engine::Player> player;
    Catalogue() {
        engine::PlayerConfig cfg;
        cfg.persistentDataPath = (dir / "data").string();
        cfg.streamingAssetsPath = (dir / "pkg").string();
        fs::create_directories(cfg.streamingAssetsPath);
        fs::create_directories(cfg.persistentDataPath);
        player = std::make_unique<engine::Player>(cfg);
        // DataRes and AppRes are read only after this call, which itself follows the creation of
        // the player whose config names both roots.
        QELDef::InitResSetting();
    }
    fs::path DataRes() const { return QELDef::DataResPathNoFileProtocol(); }
    fs::path AppRes() const { return QELDef::AppResPathNoFileProtocol(); }
    // Pastes the strings in unescaped, so a caller who wants a backslash in the path must pass it
    // already escaped for JSON. The force value is what the index later returns as the entry's
    // type.
    static std::string Entry(const std::string& path, const std::string& res, const std::string& md5,
                             int size = 1, int force = 0) {
        return "{\"path\": \"" + path + "\", \"resource\": \"" + res + "\", \"md5\": \"" + md5 +
               "\", \"size\": " + std::to_string(size) + ", \"force\": " + std::to_string(force) + "}";
    }
    static std::string Json(const std::vector<std::string>& entries) {
        std::string s = "{\"resources\": [";
        // The comma goes before each entry but the first, so an empty list still gives a valid
        // empty array.
        for (size_t i = 0; i < entries.size(); ++i) s += (i ? "," : "") + entries[i];
        return s + "]}";
    }
    // An unknown path gives an empty optional, and using -> on that is undefined.
    static std::optional<BundleMeta> Get(const std::string& path) {
        return BundleResIndex::Meta().Find(path);
    }
};

}  // namespace

TEST_F(Catalogue, LoadPrefersThePersistentCopyAndLaterEntriesWin) {
    // With no persistent version.json yet, the packaged one is read.
    qeltest::WriteFile(AppRes() / "version.json", Json({Entry("a.bytes", "pkg", "p")}));
    BundleResIndex::Load();
    EXPECT_EQ(Get("a.bytes")->res, "pkg");
    // Five elements leave two entries: the second a.bytes replaces the first, the empty path and
    // the bare string are skipped, and b.bytes stays although its fields are unusable.
    qeltest::WriteFile(DataRes() / "version.json",
                       Json({Entry("a.bytes", "first", "1"), Entry("", "skipped", "x"),
                             R"({"path": "b.bytes", "resource": null, "size": "big"})",
                             Entry("a.bytes", "second", "2", 42, 3), R"("not an object")"}));
    BundleResIndex::Load();
    EXPECT_EQ(BundleResIndex::Meta().size(), 2u);
    auto a = Get("a.bytes");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->res, "second");
    EXPECT_EQ(a->md5, "2");
    EXPECT_EQ(a->size, 42);
    EXPECT_EQ(a->type, 3);
    auto b = Get("b.bytes");
    ASSERT_TRUE(b);
    // A null resource, an absent md5 and a size given as text fall back to an empty string or 0;
    // they do not cost the entry its place.
    EXPECT_EQ(b->res, "");
    EXPECT_EQ(b->md5, "");
    EXPECT_EQ(b->size, 0);
    EXPECT_FALSE(Get("A.bytes")) << "paths compare exactly";

    // EF BB BF is the UTF-8 byte-order mark, put in front of otherwise normal JSON.
    qeltest::WriteFile(DataRes() / "version.json", "\xEF\xBB\xBF" + Json({Entry("bom.bytes", "r", "m")}));
    BundleResIndex::Load();
    EXPECT_TRUE(Get("bom.bytes")) << "a byte-order mark is allowed";
}

TEST_F(Catalogue, FailedLoadKeepsThePreviousIndexAndMissingFileEmptiesIt) {
    qeltest::WriteFile(DataRes() / "version.json", Json({Entry("a.bytes", "r", "m")}));
    BundleResIndex::Load();
    ASSERT_TRUE(Get("a.bytes"));
    // In turn: cut-off JSON, an object without resources, an array at the top, and resources that
    // is not an array. The first fails in parsing, the others are valid JSON of the wrong shape.
    for (const char* bad : {"{\"resources\": [", "{\"other\": []}", "[1, 2]", "{\"resources\": {}}"}) {
        // Created inside the loop so that the counts start at 0 for each bad file.
        Errors errors;
        qeltest::WriteFile(DataRes() / "version.json", bad);
        BundleResIndex::Load();
        EXPECT_TRUE(Get("a.bytes")) << bad;
        EXPECT_EQ(errors.Count("Load failed cost="), 1) << bad;
        EXPECT_EQ(errors.Count("ms err="), 1) << bad;
    }
    // Neither root has a catalogue now. That counts as an empty catalogue and not as a failure, so
    // the index is cleared without an error line.
    fs::remove(DataRes() / "version.json");
    Errors errors;
    BundleResIndex::Load();
    EXPECT_EQ(BundleResIndex::Meta().size(), 0u);
    EXPECT_EQ(errors.Count(), 0);
}

TEST_F(Catalogue, TryGetPendingInfoAnswersAndReportsEachMiss) {
    qeltest::WriteFile(DataRes() / "version.json",
                       Json({Entry("ok.bytes", "ok", "abc", 7, 1), Entry("nomd5.bytes", "r1", "", 5, 2)}));
    BundleResIndex::Load();
    // Filled with junk so that the checks below show a miss overwriting the outputs instead of
    // leaving old values behind.
    std::string res = "stale", md5 = "stale";
    int32_t size = 9, type = 9;
    Errors errors;
    EXPECT_FALSE(BundleResIndex::TryGetPendingInfo("", res, md5, size, type));
    EXPECT_EQ(errors.Count(), 0) << "an empty path is not reported";
    EXPECT_EQ(res, "");
    EXPECT_EQ(size, 0);

    EXPECT_TRUE(BundleResIndex::TryGetPendingInfo("ok.bytes", res, md5, size, type));
    EXPECT_EQ(res + "/" + md5, "ok/abc");
    EXPECT_EQ(size, 7);
    EXPECT_EQ(type, 1);

    EXPECT_FALSE(BundleResIndex::TryGetPendingInfo("missing.bytes", res, md5, size, type));
    EXPECT_EQ(
        errors.Count(
            "[BundleResIndex] TryGetPendingInfo failed, path=[missing.bytes], reason: no entry in catalog"),
        1);
    // Held "ok" from the hit before; the miss has to clear it.
    EXPECT_EQ(res, "");

    // An empty md5 makes the entry incomplete. The call returns false yet fills the outputs, so
    // filled outputs are no sign of success.
    EXPECT_FALSE(BundleResIndex::TryGetPendingInfo("nomd5.bytes", res, md5, size, type));
    EXPECT_EQ(errors.Count("path=[nomd5.bytes], reason: incomplete entry res=[r1] md5=[] type=[2]"), 1);
    EXPECT_EQ(res, "r1") << "the incomplete values are still handed out";
    EXPECT_EQ(size, 5);
}

TEST_F(Catalogue, UnsafePathsNeverEnterTheIndex) {
    // Four backslashes in the source are two in the JSON text and one after parsing, so the fourth
    // path reaches the index as ..\win.bytes.
    const char* unsafe[] = {"../outside.bytes", "a/../../x",          "/etc/passwd",
                            "..\\\\win.bytes",  "a\\\\..\\\\..\\\\b", "C:/x.bytes"};
    // Two dots inside a name are no step to the parent directory, so this entry must be kept.
    std::vector<std::string> entries = {Entry("fine/a..b.bytes", "ok", "m")};
    for (auto* p : unsafe) entries.push_back(Entry(p, "evil", "m"));
    qeltest::WriteFile(DataRes() / "version.json", Json(entries));
    Errors errors;
    BundleResIndex::Load();
    EXPECT_EQ(BundleResIndex::Meta().size(), 1u);
    EXPECT_TRUE(Get("fine/a..b.bytes"));
    EXPECT_EQ(errors.Count("refused unsafe path"), 6);

    // The same through the direct setters, and a NUL inside a path.
    qeltest::WriteFile(dir / "data/Bundles/victim.txt", "keep me");
    // Invalidate also deletes the local copy, so a ../ that got through could remove a file
    // outside the resource directory.
    BundleResIndex::Invalidate("../victim.txt", "r", "m", 1, 0);
    EXPECT_TRUE(fs::exists(dir / "data/Bundles/victim.txt"));
    // The explicit length keeps the NUL; built from the bare literal, the string would end after
    // "a".
    BundleResIndex::RegisterPath(std::string("a\0b", 3), "r", "m", 1, 0);
    BundleResIndex::RegisterPath("/abs", "r", "m", 1, 0);
    EXPECT_EQ(BundleResIndex::Meta().size(), 1u);
    // The count runs on from the load: 6 refused entries plus 3 refused setter calls make 9.
    EXPECT_EQ(errors.Count("refused unsafe path"), 9);
}

TEST_F(Catalogue, RegisterAndInvalidateSetEntriesAndInvalidateDeletesTheLocalCopy) {
    BundleResIndex::RegisterPath("", "r", "m", 1, 0);
    EXPECT_EQ(BundleResIndex::Meta().size(), 0u);
    BundleResIndex::RegisterPath("x.bytes", "r1", "m1", 1, 0);
    // Registering a known path replaces its values. The resource goes from short to longer and
    // then to a single letter, so the stored text has to both grow and shrink.
    BundleResIndex::RegisterPath("x.bytes", "longer-resource", "m2", 2, 3);
    EXPECT_EQ(Get("x.bytes")->res, "longer-resource");
    BundleResIndex::RegisterPath("x.bytes", "s", "", 3, 1);
    auto x = Get("x.bytes");
    // Joined with a bar, so one comparison also shows that the empty md5 replaced "m2".
    EXPECT_EQ(x->res + "|" + x->md5, "s|");
    EXPECT_EQ(x->type, 1);
    // A resource name equal to the path's end, then replaced by a shorter one:
    // the path must survive the rewrite.
    BundleResIndex::RegisterPath("ui/name.bytes", "name.bytes", "m", 1, 0);
    BundleResIndex::RegisterPath("ui/name.bytes", "zz", "m", 1, 0);
    ASSERT_TRUE(Get("ui/name.bytes"));
    EXPECT_EQ(Get("ui/name.bytes")->res, "zz");

    qeltest::WriteFile(DataRes() / "ui/y.bytes", "old");
    // Does two things at once: removes the outdated file from the persistent directory and stores
    // the new values.
    BundleResIndex::Invalidate("ui/y.bytes", "y", "m", 3, 0);
    EXPECT_FALSE(fs::exists(DataRes() / "ui/y.bytes"));
    EXPECT_EQ(Get("ui/y.bytes")->res, "y");
    BundleResIndex::Invalidate("never/there.bytes", "z", "m", 3, 0);
    EXPECT_EQ(Get("never/there.bytes")->res, "z") << "a missing file still updates the entry";
}

TEST_F(Catalogue, MigrationInvalidatesLegacyLazyEntriesOfTypeZeroAndThreeOnce) {
    qeltest::WriteFile(DataRes() / "version.json",
                       Json({Entry("t0.bytes", "r0", "m0", 1, 0), Entry("t1.bytes", "r1", "m1", 1, 1),
                             Entry("t2.bytes", "r2", "m2", 1, 2), Entry("t3.bytes", "r3", "m3", 1, 3),
                             Entry("t0b.bytes", "r4", "m4", 1, 0)}));
    BundleResIndex::Load();
    for (const char* p : {"t0.bytes", "t1.bytes", "t2.bytes", "t3.bytes", "t0b.bytes"})
        qeltest::WriteFile(DataRes() / p, "local");
    // Old flags are keyed by prefix plus path. t0b.bytes gets none, so although it is of type 0
    // its file must stay.
    for (const char* p : {"t0.bytes", "t1.bytes", "t2.bytes", "t3.bytes"})
        engine::PlayerPrefs::SetInt(std::string("__lazy_download__") + p, 1);

    Errors errors;
    // Refused before any work and without setting the marker, so the proper call below still runs.
    BundleResIndex::MigrateLegacyLazyKeys("");
    EXPECT_EQ(errors.Count("MigrateLegacyLazyKeys skipped: empty prefix"), 1);
    EXPECT_FALSE(engine::PlayerPrefs::HasKey(BundleResIndex::LegacyMigrationSentinelKey));

    BundleResIndex::MigrateLegacyLazyKeys("__lazy_download__");
    EXPECT_EQ(engine::PlayerPrefs::GetString(BundleResIndex::LegacyMigrationSentinelKey), "1");
    // Of the flagged paths, types 0 and 3 lose both file and flag, while types 1 and 2 keep both.
    // t0b.bytes keeps its file and never had a flag, which is why the key check names it
    // separately.
    for (auto [p, gone] : {std::pair{"t0.bytes", true},
                           {"t3.bytes", true},
                           {"t1.bytes", false},
                           {"t2.bytes", false},
                           {"t0b.bytes", false}}) {
        EXPECT_EQ(fs::exists(DataRes() / p), !gone) << p;
        EXPECT_EQ(engine::PlayerPrefs::HasKey(std::string("__lazy_download__") + p),
                  !gone && std::string(p) != "t0b.bytes")
            << p;
    }
    EXPECT_EQ(Get("t0.bytes")->res, "r0") << "entries stay as they were";
    EXPECT_EQ(BundleResIndex::Meta().size(), 5u);

    // Done once: with the marker set nothing happens, not even the prefix check.
    qeltest::WriteFile(DataRes() / "t0.bytes", "again");
    // File and flag are both back, so a second run of the migration would delete the file again;
    // its survival shows that the marker stops the work.
    engine::PlayerPrefs::SetInt("__lazy_download__t0.bytes", 1);
    BundleResIndex::MigrateLegacyLazyKeys("__lazy_download__");
    BundleResIndex::MigrateLegacyLazyKeys("");
    EXPECT_TRUE(fs::exists(DataRes() / "t0.bytes"));
    // Still the one line from the first empty prefix: the marker is checked before the prefix.
    EXPECT_EQ(errors.Count("skipped"), 1);
}

TEST_F(Catalogue, MigrationFailureLeavesTheMarkerUnset) {
    qeltest::WriteFile(DataRes() / "version.json", Json({Entry("dir.bytes", "r", "m", 1, 0)}));
    BundleResIndex::Load();
    // A directory where the file should be: deleting it fails.
    qeltest::WriteFile(DataRes() / "dir.bytes/inner", "x");
    engine::PlayerPrefs::SetInt("__lazy_download__dir.bytes", 1);
    Errors errors;
    BundleResIndex::MigrateLegacyLazyKeys("__lazy_download__");
    EXPECT_EQ(errors.Count("MigrateLegacyLazyKeys failed cost="), 1);
    // With the marker unset, a later call does not take the early exit and tries the migration
    // again. Setting it before the deletions had succeeded would leave outdated files in place for
    // good.
    EXPECT_FALSE(engine::PlayerPrefs::HasKey(BundleResIndex::LegacyMigrationSentinelKey));
}
