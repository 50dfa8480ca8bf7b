/*
 * Checks how EngineConfig fills its fields from JSON text and how CustomConf does so from a text
 * stored in PlayerPrefs. Both are singletons that keep their state between tests, so the
 * EngineConfig tests begin with Fresh and the CustomConf fixture resets both in SetUp. Much of the
 * input is deliberately incomplete or of the wrong type, to pin down which values are dropped,
 * kept or reset.
 */
#include <gtest/gtest.h>

#include "common/TempDir.h"
#include "core/CustomConf.h"
#include "core/EngineConfig.h"
#include "engine/console.h"
#include "engine/player.h"
#include "engine/prefs.h"

using namespace qel;

namespace {

// The reference is to the shared instance, so several InitConfig calls in one test build on each
// other until the next reset.
EngineConfig& Fresh() {
    EngineConfig* c = EngineConfig::Instance();
    c->ResetForTests();
    return *c;
}

}  // namespace

TEST(EngineConfigRead, EveryKeyFillsItsField) {
    EngineConfig& c = Fresh();
    // Some entries are wrong on purpose: a second "ui" and the number 7 in "ab_dirs", and a number
    // as the value of "x" in "special_langs".
    c.InitConfig(R"({
        "name": "borgo", "lazy_download_prefix": "__lazy2__", "debug": true, "test": true,
        "vc_url": "https://vc.example/api/v1", "cdn_url": "https://cdn.example/res/",
        "avatar_url": "https://img.example/avatars/", "version": "1.2.9",
        "ab_dirs": ["ui", "fbx", "ui", 7], "preload_abs": ["b.bytes", "a.bytes", "b.bytes"],
        "default_lang": "en_us", "langs": ["en_us", "zh_tw", "pt_br"], "special_langs": {"pt_pt": "pt_br", "x": 1},
        "abtest_loadings": ["l1", "l2", "l3"],
        "custom_loading": {"beauty_ab": "beauty_{0}.bytes", "dress_ab": "dress_{0}.bytes",
                           "hero_ab": "hero_{0}.bytes", "civilization_ab": "civ.bytes"},
        "use_rescache2": false, "cache_abs": ["c1", "c2"], "cache_abs2": ["z"],
        "new_beauty_loading_conf": {"loading_bundle": "nb.bytes", "loading_prefab": "nb_prefab"},
        "loader_dispose_threshold": [[2048, 100, 15], [0, 50, 8]]
    })");
    EXPECT_EQ(c.Name, "borgo");
    EXPECT_EQ(c.LAZY_DOWNLOAD_PREFIX, "__lazy2__");
    EXPECT_TRUE(c.DEBUG);
    EXPECT_TRUE(c.TEST);
    EXPECT_EQ(c.VERSION_CHECK_URL, "https://vc.example/api/v1");
    // The download address is "cdn_url" with the folder "Android_2022/" appended, so the
    // configured address has to end in a slash.
    EXPECT_EQ(c.ResDownloadUrl(), "https://cdn.example/res/Android_2022/");
    EXPECT_EQ(c.AVATAR_URL, "https://img.example/avatars/");
    EXPECT_EQ(c.Version, "1.2.9");
    ASSERT_TRUE(c.AbDirs);
    EXPECT_EQ(c.AbDirs->size(), 2u);  // a repeated entry and a non-string are dropped
    // Unlike AbDirs, this list keeps its order and its repeated entry.
    EXPECT_EQ(*c.PreloadAbs, (std::vector<std::string>{"b.bytes", "a.bytes", "b.bytes"}));
    EXPECT_EQ(c.DefaultLang, "en_us");
    // The languages come out in the order of the text; sorted, "pt_br" would stand before "zh_tw".
    EXPECT_EQ(std::vector<std::string>(c.Langs->begin(), c.Langs->end()),
              (std::vector<std::string>{"en_us", "zh_tw", "pt_br"}));
    EXPECT_EQ(c.SpecialLangs->at("pt_pt"), "pt_br");
    // A pair whose value is not a string is left out, while its valid neighbour stays.
    EXPECT_EQ(c.SpecialLangs->count("x"), 0u);
    EXPECT_EQ(*c.ABTEST_LOADINGS, (std::vector<std::string>{"l1", "l2", "l3"}));
    EXPECT_EQ(c.BeautyAb, "beauty_{0}.bytes");
    EXPECT_EQ(c.CivilizationAb, "civ.bytes");
    // "use_rescache2" is false, so the list comes from "cache_abs" and the "z" of "cache_abs2"
    // does not appear.
    EXPECT_TRUE(c.CacheAbs->contains("c1"));
    EXPECT_FALSE(c.CacheAbs->contains("z"));
    EXPECT_EQ(c.NewBeautyLoadingBundle, "nb.bytes");
    EXPECT_EQ(c.NewBeautyLoadingTemplate, "nb_prefab");
    EXPECT_EQ(*c.LoaderDisposeThreshold, (std::vector<std::vector<int32_t>>{{2048, 100, 15}, {0, 50, 8}}));
    // Reading a configuration does not by itself mark the engine configuration as initialised.
    EXPECT_FALSE(c.IsInited);
    ASSERT_TRUE(c.Root);
    EXPECT_TRUE(c.Root->HasMember("name"));
}

TEST(EngineConfigRead, DefaultsAndALaterReadingKeepsFieldsOfAbsentKeys) {
    EngineConfig& c = Fresh();
    c.InitConfig(R"({"name": "first", "langs": ["en_us"], "debug": true})");
    // Without "cdn_url" the built-in base address stays.
    EXPECT_EQ(c.ResDownloadUrl(), c.CDN_URL + "Android_2022/");
    EXPECT_NE(c.CDN_URL.find("/res/"), std::string::npos);
    // An optional field whose key never came stays without a value, which differs from an empty
    // list.
    EXPECT_FALSE(c.ABTEST_LOADINGS.has_value());
    c.InitConfig(R"({"version": "2.0"})");
    EXPECT_EQ(c.Name, "first");
    EXPECT_TRUE(c.DEBUG);
    EXPECT_TRUE(c.Langs->contains("en_us"));
    EXPECT_EQ(c.Version, "2.0");
    // Root holds only the latest document, whereas the fields accumulate: "name" is gone from Root
    // although c.Name is still "first".
    EXPECT_FALSE(c.Root->HasMember("name"));
}

TEST(EngineConfigRead, WrongJsonTypesLeaveFieldsUnchanged) {
    EngineConfig& c = Fresh();
    c.InitConfig(R"({"langs": ["en_us"], "ab_dirs": ["ui"], "special_langs": {"a": "b"}, "name": "n"})");
    // Each key now has the wrong JSON type. The first four must keep the values of the reading
    // before, the last three what the reset left.
    c.InitConfig(R"({"langs": "en_us", "ab_dirs": {"ui": 1}, "special_langs": ["a"], "name": 5,
                     "debug": "yes", "loader_dispose_threshold": 3, "custom_loading": "x"})");
    EXPECT_TRUE(c.Langs->contains("en_us"));
    EXPECT_TRUE(c.AbDirs->contains("ui"));
    EXPECT_EQ(c.SpecialLangs->at("a"), "b");
    EXPECT_EQ(c.Name, "n");
    // The string "yes" is not taken as a boolean, so the flag stays false.
    EXPECT_FALSE(c.DEBUG);
    EXPECT_FALSE(c.LoaderDisposeThreshold.has_value());
}

TEST(EngineConfigRead, ResCacheSwitchChoosesTheCacheList) {
    EngineConfig& c = Fresh();
    // Both lists are present, so the result shows that the switch selects one and does not merge
    // them.
    c.InitConfig(R"({"use_rescache2": true, "cache_abs": ["old"], "cache_abs2": ["new"]})");
    EXPECT_TRUE(c.UseResCache);
    EXPECT_TRUE(c.CacheAbs->contains("new"));
    EXPECT_FALSE(c.CacheAbs->contains("old"));
    // The switch kept from the earlier reading still decides.
    c.InitConfig(R"({"cache_abs": ["old2"], "cache_abs2": ["new2"]})");
    EXPECT_TRUE(c.CacheAbs->contains("new2"));
}

TEST(EngineConfigRead, NoNodeRaisesAndKeepsTheEarlierConfiguration) {
    EngineConfig& c = Fresh();
    c.InitConfig(R"({"name": "kept"})");
    // "null" is valid JSON but gives no usable root, so it must raise the same error as empty,
    // blank or broken text.
    for (const char* bad : {"", "   ", "null", "{\"name\": ", "not json"}) {
        try {
            c.InitConfig(bad);
            // ADD_FAILURE records the failure without leaving the test, so the remaining texts are
            // still tried.
            ADD_FAILURE() << "no error for '" << bad << "'";
        } catch (const JsonRootNullError& e) {
            EXPECT_STREQ(e.what(), "Json root is null");
        }
    }
    EXPECT_EQ(c.Name, "kept");
    // The document of the successful reading also survives the failed ones.
    ASSERT_TRUE(c.Root);
}

// ---- loading customisation -----------------------------------------------------

struct CustomConfTest : ::testing::Test {
    // Declared before the player and so destroyed after it: the data directory still exists while
    // the player shuts down.
    qeltest::TempDir dir;
    std::unique_ptr<engine::Player> player;
    void SetUp() override {
        engine::Console::SetEcho(false);
        engine::PlayerConfig cfg;
        // Each test gets its own data directory, separate from those of other tests.
        cfg.persistentDataPath = dir.str();
        player = std::make_unique<engine::Player>(cfg);
        // The singletons outlive the player of the previous test, so both are put back to their
        // initial state here.
        Fresh();
        *CustomConf::get() = CustomConf();
    }
    // Takes the route through the stored preference that ParseConf reads. The returned reference
    // is to the singleton, so a later Parse changes what an earlier reference shows.
    CustomConf& Parse(const std::string& text) {
        engine::PlayerPrefs::SetString("__custom_loading_info__", text);
        CustomConf::get()->ParseConf();
        return *CustomConf::get();
    }
};

TEST_F(CustomConfTest, KeysFillTheFieldsAndTheTests) {
    CustomConf& c = Parse(R"({"beauty_id": 7, "is_new_beauty": true, "loading_3d": "girl", "dress_id": 3,
        "hero_id": 4, "civilization_id": 5, "loading_3d_bundle": "FBX/Hero_4", "scale_x": 2, "scale_y": 3,
        "scale_z": 4.5, "custom_loading_version": 2, "custom_loading_conf": {"k": 1},
        "use_skybox_ambient_mode": true, "no_cube_map": true, "loading_bg_index": 3,
        "personal_loading_conf": [1, 2]})");
    EXPECT_EQ(c.GetBeautyID(), 7);
    EXPECT_TRUE(c.IsNewBeauty());
    EXPECT_EQ(c.GetLoading3D(), "girl");
    EXPECT_EQ(c.GetDressID(), 3);
    EXPECT_EQ(c.GetHeroID(), 4);
    EXPECT_EQ(c.GetCivilizationID(), 5);
    EXPECT_EQ(c.GetLoading3DBundlePath(), "FBX/Hero_4");
    // The bundle name is the path in lower case with ".bytes" appended: "FBX/Hero_4" becomes
    // "fbx/hero_4.bytes".
    EXPECT_EQ(c.GetLoading3DBundle(), "fbx/hero_4.bytes");
    EXPECT_EQ(c.GetLocalScale(), (engine::Vector3{2, 3, 4.5f}));
    EXPECT_TRUE(c.IsBeautyLoadingVersion2());
    ASSERT_TRUE(c.GetCustomLoadingConf());
    EXPECT_TRUE(c.UseSkyBoxAmbientMode());
    EXPECT_TRUE(c.NoUseCubeMap());
    EXPECT_EQ(c.GetLoadingBgIndex(), 3);
    EXPECT_TRUE(c.IsPersonalLoading());
    EXPECT_TRUE(c.IsValidNewBeautyCustom());
    EXPECT_TRUE(c.IsValidBeautyCustom());
    EXPECT_TRUE(c.IsValidHeroCustom());
    EXPECT_TRUE(c.IsValidCivilizationCustom());
}

TEST_F(CustomConfTest, PartialPairsAndBadTextKeepTheResetValues) {
    CustomConf& c = Parse(R"({"scale_x": 2, "scale_y": 3, "custom_loading_conf": {}, "beauty_id": 2})");
    // The scale counts only when complete: without "scale_z" it stays at one in all axes and does
    // not become (2, 3, 1).
    EXPECT_EQ(c.GetLocalScale(), engine::Vector3::one());
    // An empty object is treated like an absent one.
    EXPECT_FALSE(c.GetCustomLoadingConf());
    EXPECT_EQ(c.GetBeautyID(), 2);
    EXPECT_FALSE(c.IsValidBeautyCustom());  // no loading_3d
    for (const char* bad : {"", "{oops", "null"}) {
        // The beauty id 2 from above must not survive a text that cannot be used: c sees the new
        // state, with beauty 0 and with dress and background index 1.
        Parse(bad);
        EXPECT_EQ(c.GetBeautyID(), 0) << bad;
        EXPECT_EQ(c.GetDressID(), 1);
        EXPECT_EQ(c.GetLoadingBgIndex(), 1);
    }
}

TEST_F(CustomConfTest, ResetKeepsHeroCivilizationBundleAndLightingFields) {
    CustomConf& c = Parse(R"({"hero_id": 4, "civilization_id": 5, "loading_3d_bundle": "b",
                             "use_skybox_ambient_mode": true, "no_cube_map": true, "beauty_id": 9})");
    // Called directly, without a new text, so what remains afterwards is exactly what Reset leaves
    // alone; only the beauty id goes from 9 back to 0.
    c.Reset();
    EXPECT_EQ(c.GetHeroID(), 4);
    EXPECT_EQ(c.GetCivilizationID(), 5);
    EXPECT_EQ(c.GetLoading3DBundle(), "b.bytes");
    EXPECT_TRUE(c.UseSkyBoxAmbientMode());
    EXPECT_TRUE(c.NoUseCubeMap());
    EXPECT_EQ(c.GetBeautyID(), 0);
}

TEST_F(CustomConfTest, BundlePathsFromTheConfiguredPatterns) {
    // Supplies the patterns in which "{0}" stands for an id. SetUp has cleared the configuration,
    // so without this call there would be none.
    EngineConfig::Instance()->InitConfig(R"({"custom_loading": {"beauty_ab": "beauty_{0}.bytes",
        "dress_ab": "dress_{0}.bytes", "hero_ab": "hero_{0}.bytes", "civilization_ab": "civ_{0}.bytes"}})");
    CustomConf& c = Parse(R"({"beauty_id": 7, "dress_id": 12, "hero_id": 3})");
    // The beauty id replaces "{0}": 7 turns "beauty_{0}.bytes" into "beauty_7.bytes". Dress and
    // hero work the same way with their own ids.
    EXPECT_EQ(c.GetBeautyAbPath(), "beauty_7.bytes");
    EXPECT_EQ(c.GetBeautyDressAbPath(), "dress_12.bytes");
    EXPECT_EQ(c.GetHeroAbPath(), "hero_3.bytes");
    EXPECT_EQ(c.GetCivilizationAbPath(), "civ_{0}.bytes");  // used unchanged
}

TEST_F(CustomConfTest, NewBeautyBundlesLightAndDependencies) {
    // Without configuration: the single default path.
    EXPECT_EQ(CustomConf::GetNewBeautyAB(7, 2),
              (std::vector<std::string>{"fbx/beautygirl/beauty_1000007_web.bytes"}));
    EXPECT_EQ(CustomConf::GetNewBeautyLight(7), "light_7");
    EXPECT_TRUE(CustomConf::GetNewBeautyOtherDependence().empty());

    // The special entries are keyed by beauty id and then by dress number, with "light" beside the
    // dress numbers. The number 3 among the dependencies is there to be dropped.
    EngineConfig::Instance()->InitConfig(R"({"new_beauty_loading_conf": {
        "special_beauty_conf": {"7": {"1": ["a.bytes", "b.bytes"], "104": ["c.bytes"], "light": "light_special"}},
        "other_dependence": ["dep1.bytes", 3, "dep2.bytes"]}})");
    struct Case {
        int beauty, dress;
        std::vector<std::string> want;
    };
    // Beauty 7 has entries for dresses 1 and 104 only. Without an entry, dress 2 falls back to the
    // beauty's default bundle but dress 5 to a bundle of its own. Beauty 8 has no entries, so
    // dresses 1 and 203 both give its default, 1000008.
    const Case cases[] = {
        {7, 101, {"a.bytes", "b.bytes"}},  // 101 mod 100 = 1
        {7, 1, {"a.bytes", "b.bytes"}},
        {7, 104, {"c.bytes"}},  // 104 mod 100 = 4 stays 104
        {7, 2, {"fbx/beautygirl/beauty_1000007_web.bytes"}},
        {7, 5, {"fbx/beautygirl/dress_5_web.bytes"}},
        {8, 1, {"fbx/beautygirl/beauty_1000008_web.bytes"}},
        {8, 203, {"fbx/beautygirl/beauty_1000008_web.bytes"}},
    };
    // All cases share one line of code, so the message adds the beauty and dress that failed.
    for (const auto& k : cases)
        EXPECT_EQ(CustomConf::GetNewBeautyAB(k.beauty, k.dress), k.want) << k.beauty << "/" << k.dress;
    // A configured "light" replaces the default name, which is "light_" plus the beauty id and
    // still applies to beauty 8.
    EXPECT_EQ(CustomConf::GetNewBeautyLight(7), "light_special");
    EXPECT_EQ(CustomConf::GetNewBeautyLight(8), "light_8");
    // The two strings keep their order, and the number between them is skipped without ending the
    // list.
    EXPECT_EQ(CustomConf::GetNewBeautyOtherDependence(),
              (std::vector<std::string>{"dep1.bytes", "dep2.bytes"}));
}
