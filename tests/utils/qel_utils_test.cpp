/*
 * Checks the QELUtils helpers: language choice, edition and platform tests, version comparison,
 * digests, time texts, tablet detection, object-tree helpers and damping. Many tests share a
 * fixture that builds a Player on a temporary directory and answers Java calls from a map. A test
 * sets the map, the preferences or the engine's static fields, then reads what a helper returns.
 * Language and platform are cached in RunTime, so a changed input shows up only after RunTime is
 * reset.
 */
#include <gtest/gtest.h>

#include "common/TempDir.h"
#include "core/Const.h"
#include "core/EngineConfig.h"
#include "core/RunTime.h"
#include "engine/console.h"
#include "engine/java.h"
#include "engine/player.h"
#include "engine/prefs.h"
#include "platform/SdkInterface.h"
#include "support/Debuger.h"
#include "support/QELUtils.h"
#include "support/ScriptHost.h"

using namespace qel;
namespace fs = std::filesystem;

namespace {

// A player with the SDK object, its Java side answering from a table.
struct Utils : ::testing::Test {
    // Declared before the player, so it is destroyed after it: the directory still exists while
    // the player shuts down.
    qeltest::TempDir dir{"utils"};
    std::unique_ptr<engine::Player> player;
    // Keyed by Java method name alone; the responder ignores a call's arguments.
    std::map<std::string, std::string> javaAnswers;

    // EngineConfig and RunTime are process-wide, so whatever an earlier test loaded or cached has
    // to be dropped first.
    void SetUp() override {
        engine::Console::SetEcho(false);
        EngineConfig::Instance()->ResetForTests();
        RunTime::Instance().Reset();
        engine::PlayerConfig cfg;
        cfg.persistentDataPath = dir.str();
        player = std::make_unique<engine::Player>(cfg);
        engine::GameObject::Create("SdkInterface")->AddComponent<SdkInterface>();
        engine::JavaBridge::Desktop().SetResponder([this](const engine::JavaCall& c) -> engine::JavaValue {
            auto it = javaAnswers.find(c.method);
            // A method without an entry answers with no value, whatever type the call expects.
            if (it == javaAnswers.end()) return std::monostate{};
            // The declared return type picks the variant's alternative: for Bool the exact text
            // "true" gives true and any other text, even an empty one, gives false.
            if (c.returns == engine::JavaType::Bool) return it->second == "true";
            return it->second;
        });
    }
    // The responder captures this fixture by pointer while the bridge outlives it, so it has to go
    // before the fixture is destroyed.
    void TearDown() override { engine::JavaBridge::Desktop().SetResponder(nullptr); }

    // Computes the language from a fresh start, so calls do not influence each other. An empty
    // config leaves EngineConfig in its reset state, without a language list.
    std::string LangWith(const std::string& config, const std::string& deviceLang,
                         const std::string& pref = "") {
        EngineConfig::Instance()->ResetForTests();
        if (!config.empty()) EngineConfig::Instance()->InitConfig(config);
        // Lang() caches its result in RunTime; without this reset a second call would return the
        // language of the first.
        RunTime::Instance().Reset();
        javaAnswers["getLang"] = deviceLang;
        // An empty pref means that the key is absent, not that it holds an empty text.
        if (pref.empty())
            engine::PlayerPrefs::DeleteKey("Borgo.Lang");
        else
            engine::PlayerPrefs::SetString("Borgo.Lang", pref);
        return QELUtils::Lang();
    }
};

}  // namespace

// The rows fix the order of the decision: the stored setting, then the alias table, then the
// supported list, then the default. "pt_xx" shows that the alias comes before the list: by its
// prefix "pt_" it would become pt_br, but special_langs turns it into zh_tw.
TEST_F(Utils, LanguageDecision) {
    const std::string langs =
        R"({"langs": ["en_us", "zh_tw", "pt_br"], "special_langs": {"pt_xx": "zh_tw"}})";
    // The two lists differ in their Arabic code. ar_eg gives ar_ae when that is listed; the list
    // with ar_sa forces the search by prefix.
    const std::string withAr = R"({"langs": ["en_us", "ar_ae"]})";
    const std::string withAr2 = R"({"langs": ["en_us", "ar_sa"]})";
    struct Case {
        std::string config, device, pref, want;
    };
    const Case cases[] = {
        {langs, "pt_pt", "", "pt_br"},  // first supported code containing "pt_"
        {langs, "PT_PT", "", "pt_br"},  // the SDK answer is lower-cased
        {langs, "zh_tw", "", "zh_tw"},      {langs, "pt_xx", "", "zh_tw"},  // alias first
        {langs, "fr_fr", "", "en_us"},       // nothing fits: the edition default
        {langs, "fr_fr", "zh_tw", "zh_tw"},  // the setting wins over the device
        {withAr, "ar_eg", "", "ar_ae"},      // any Arabic becomes ar_ae
        {withAr2, "ar_eg", "", "ar_sa"},     // else the first code containing "ar_"
        {langs, "ar_eg", "", "en_us"},       // else the default
        {"", "pt_pt", "", "en_us"},          // no language list
        {langs, "", "", "en_us"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LangWith(c.config, c.device, c.pref), c.want) << c.device << "/" << c.pref;
}

TEST_F(Utils, LanguageIsCachedUntilTheRunTimeIsReset) {
    EXPECT_EQ(LangWith(R"({"langs": ["en_us", "zh_tw"]})", "", "zh_tw"), "zh_tw");
    engine::PlayerPrefs::SetString("Borgo.Lang", "en_us");
    // The preference already says en_us; zh_tw can only come from the cache.
    EXPECT_EQ(QELUtils::Lang(), "zh_tw");
    RunTime::Instance().Reset();
    EXPECT_EQ(QELUtils::Lang(), "en_us");
    // The external-storage file of the package goes before the preference.
    javaAnswers["readSdcardFile"] = "zh_tw";
    // Lang() has cached en_us by now, yet this returns zh_tw: the setting is read from its sources
    // again, not from the cache.
    EXPECT_EQ(QELUtils::GetSettingLanguage(), "zh_tw");
    // Plain auto makes a local copy of the recorded calls, so the iterator found below stays valid
    // if more calls are recorded.
    auto calls = engine::JavaBridge::Desktop().calls();
    auto read =
        std::find_if(calls.begin(), calls.end(), [](auto& c) { return c.method == "readSdcardFile"; });
    // Stops the test here, since the next line would dereference the end iterator.
    ASSERT_NE(read, calls.end());
    EXPECT_EQ(std::get<std::string>(read->args.at(0)), "__com.quelmora.player__language__");
}

TEST_F(Utils, SdkCodesAndSupportTests) {
    // Pairs of game language and SDK code. The region need not survive the mapping: ar_ae becomes
    // ar_SA and pt_pt becomes pt_BR.
    const std::pair<const char*, const char*> table[] = {
        {"zh_tw", "zh_TW"}, {"zh_cn", "zh_CN"}, {"de_de", "de_DE"}, {"fr_fr", "fr_FR"}, {"ja_jp", "ja_JP"},
        {"ko_kr", "ko_KR"}, {"ru_ru", "ru_RU"}, {"es_es", "es_ES"}, {"tr_tr", "tr_TR"}, {"it_it", "it_IT"},
        {"ar_ae", "ar_SA"}, {"th_th", "th_TH"}, {"pt_pt", "pt_BR"}, {"en_us", "en_EN"}, {"pt_br", "en_EN"}};
    std::string all = R"({"langs": [)";
    // The bindings are references into the table, so the address of l equals that of the first
    // element in the first round only, and that round adds no comma. With copied bindings the
    // comparison would never match.
    for (auto& [l, s] : table) all += std::string(&l != &table[0].first ? "," : "") + "\"" + l + "\"";
    all += "]}";
    for (auto& [lang, sdk] : table) {
        // Called for its effect on the cached language. The config lists each code of the table,
        // so the device language is taken as it is.
        LangWith(all, lang);
        EXPECT_EQ(QELUtils::SdkLang(), sdk) << lang;
    }
    LangWith(all, "ja_jp");
    EXPECT_TRUE(QELUtils::IsJa());
    EXPECT_FALSE(QELUtils::IsKo());
    EXPECT_TRUE(QELUtils::SupportLang("ko_kr"));
    // ko_xx is not in the list; it counts as supported because ko_kr shares its language part.
    EXPECT_TRUE(QELUtils::SupportLang("ko_xx"));
    EXPECT_FALSE(QELUtils::SupportLang("xx_yy"));
    EXPECT_FALSE(QELUtils::SupportLang(""));
    // No reset is needed here: the device language is asked for again, although ja_jp is still the
    // cached language.
    javaAnswers["getLang"] = "";
    EXPECT_FALSE(QELUtils::SupportDeviceLang());
    // Without a loaded configuration there is no list to search, so even en_us is unsupported.
    EngineConfig::Instance()->ResetForTests();
    EXPECT_FALSE(QELUtils::SupportLang("en_us"));
}

TEST_F(Utils, EditionsAndTheirDefaultLanguage) {
    struct Case {
        std::string pkg;
        bool tw, en, kr, az;
        const char* lang;
    };
    // The flags overlap: the KR and AZ packages also count as EN. The default language is a
    // separate choice: KR has ko_kr although it is an EN package. An unknown package sets no flag
    // and falls back to en_us.
    const Case cases[] = {
        {Const::PACKAGE_TW, true, false, false, false, "zh_tw"},
        {Const::PACKAGE_TW_3RD, true, false, false, false, "zh_tw"},
        {Const::PACKAGE_EN, false, true, false, false, "en_us"},
        {Const::PACKAGE_KR, false, true, true, false, "ko_kr"},
        {Const::PACKAGE_AZ, false, true, false, true, "en_us"},
        {Const::PACKAGE_EPIC, false, true, false, false, "en_us"},
        {"com.other", false, false, false, false, "en_us"},
    };
    for (const auto& c : cases) {
        // RunTime is not reset between the rows, yet the answers change: the edition is worked out
        // from the identifier at each call.
        engine::Application::identifier = c.pkg;
        EXPECT_EQ(QELUtils::IsTWPkg(), c.tw) << c.pkg;
        EXPECT_EQ(QELUtils::IsENPkg(), c.en) << c.pkg;
        EXPECT_EQ(QELUtils::IsKRPkg(), c.kr) << c.pkg;
        EXPECT_EQ(QELUtils::IsAZPkg(), c.az) << c.pkg;
        EXPECT_EQ(EngineConfig::getDefaultLang(), c.lang) << c.pkg;
        EXPECT_EQ(QELUtils::GetBundleIdentifier(), c.pkg);
    }
}

TEST_F(Utils, RunPlatformIsResolvedOnceAndUnknownPlatformsFail) {
    EXPECT_EQ(QELUtils::RunPlatform(), Platform::LINUX_PLAYER);
    engine::Application::platform = engine::RuntimePlatform::LinuxEditor;
    EXPECT_EQ(QELUtils::RunPlatform(), Platform::LINUX_PLAYER);  // cached
    RunTime::Instance().Reset();
    // LinuxEditor has no matching Platform value. The call before passed only because the cached
    // LINUX_PLAYER hid the new platform.
    EXPECT_THROW(QELUtils::RunPlatform(), AssertionError);
    engine::Application::platform = engine::RuntimePlatform::Android;
    // There is no reset after the exception, so this also shows that a failed lookup leaves
    // nothing in the cache.
    EXPECT_EQ(QELUtils::RunPlatform(), Platform::ANDROID);
}

TEST(CompareVersion, RulesAndBadParts) {
    struct Case {
        const char *a, *b;
        int sign;
    };
    // Parts are compared as numbers, so 10 is above 9. When the shared parts are equal, the longer
    // version is greater: "1.2" is below "1.2.0". An empty part counts as 0, which makes "1..3"
    // equal to "1.0.3" and "" equal to "0". A sign is accepted, so -1 is below 0.
    const Case cases[] = {
        {"1.2.10", "1.2.9", 1}, {"1.2.9", "1.2.10", -1}, {"1.2", "1.2.0", -1}, {"1.2.0", "1.2", 1},
        {"1.2.3", "1.2.3", 0},  {"1..3", "1.0.3", 0},    {"", "0", 0},         {"2", "10", -1},
        {"01.2", "1.2", 0},     {"1.-1", "1.0", -1},
    };
    for (const auto& c : cases) {
        int r = QELUtils::CompareVersion(c.a, c.b);
        // Callers may rely on the sign only, so the result is reduced to -1, 0 or 1: a result of 7
        // gives 1 - 0 = 1.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
    }
    // Each text starts with the same 1 as "1.2.3"; otherwise the first part would decide and the
    // bad one would never be parsed. 99999999999 is a number, but does not fit into 32 bits.
    for (const char* bad : {"1.x.3", "1.2b", "1.99999999999", "1. .2"}) {
        EXPECT_THROW(QELUtils::CompareVersion(bad, "1.2.3"), VersionFormatError) << bad;
        EXPECT_THROW(QELUtils::CompareVersion("1.2.3", bad), std::invalid_argument) << bad;
    }
    // The first difference decides before a bad later part is reached.
    EXPECT_LT(QELUtils::CompareVersion("1.2.x", "1.3.0"), 0);
}

TEST(Digests, Md5OfBytesTextAndFiles) {
    qeltest::TempDir dir("md5");
    EXPECT_EQ(QELUtils::GetMd5Hash(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(QELUtils::GetMd5Hash("device-123"), "6656bcd3d7dd961504da4fdaad797106");
    std::vector<uint8_t> bytes = {'a', 'b', 'c'};
    EXPECT_EQ(QELUtils::CalcMD5(bytes), "900150983cd24fb0d6963f7d28e17f72");
    // A file larger than the read buffer.
    std::string big(200000, 'q');
    qeltest::WriteFile(dir / "big.bin", big);
    // The file is read in pieces, and its digest must equal that of the same bytes hashed from
    // memory.
    EXPECT_EQ(QELUtils::CalcMD5(dir / "big.bin"), QELUtils::GetMd5Hash(big));
    // A missing file is an error, not the digest of empty content.
    EXPECT_THROW(QELUtils::CalcMD5(dir / "missing.bin"), fs::filesystem_error);
    // One '?' stands for each UTF-16 unit outside ASCII, not for each byte or character: the
    // two-byte letter gives one, the emoji, a surrogate pair, gives two.
    EXPECT_EQ(QELUtils::Str2Byte("a\xC3\xA9z\xF0\x9F\x98\x80"),
              (std::vector<uint8_t>{'a', '?', 'z', '?', '?'}));
}

TEST(TimeTexts, SecondsToTimeString) {
    // 90061 = 86400 + 3600 + 60 + 1, hence 1d:01:01:01. The day part appears from one full day on;
    // below that the text starts with the hours.
    const std::pair<int64_t, const char*> cases[] = {{90061, "1d:01:01:01"},
                                                     {59, "00:00:59"},
                                                     {3600, "01:00:00"},
                                                     {0, "00:00:00"},
                                                     {86400 * 12 + 10, "12d:00:00:10"}};
    for (auto& [s, want] : cases) EXPECT_EQ(QELUtils::SecondsToTimeString(s), want) << s;
    EXPECT_GT(QELUtils::TimeStamp(), 1600000000);
    // The tick text is in milliseconds and the stamp in seconds. The clock is read twice, so one
    // second of slack covers a second boundary between the reads.
    EXPECT_GE(std::stoll(QELUtils::GetNowTicks()) / 1000, QELUtils::TimeStamp() - 1);
}

TEST_F(Utils, PadDecision) {
    struct Case {
        engine::RuntimePlatform platform;
        int w, h;
        std::string pcAnswer, padAnswer, model;
        bool want;
    };
    using P = engine::RuntimePlatform;
    // The ratio is height to width. In the editor 1.574 is a tablet and 1.6 is not. 2048/1536 is
    // about 1.33 and 1920/1080 about 1.78. On Android the "1" from getSdkResult lets the ratio
    // overrule isPad; iOS goes by the device model, and the Linux player is no tablet even at
    // 1.33.
    const Case cases[] = {
        {P::WindowsEditor, 1000, 1574, "", "", "", true},
        {P::WindowsEditor, 1000, 1600, "", "", "", false},
        {P::Android, 1080, 1920, "1", "true", "", false},  // 16:9 is never a tablet
        {P::Android, 1536, 2048, "1", "false", "", true},  // on a PC: by the ratio
        {P::Android, 1536, 2048, "", "true", "", true},    // else the SDK's answer
        {P::Android, 1536, 2048, "", "false", "", false},
        {P::IPhonePlayer, 1536, 2048, "", "", "iPad8,1", true},
        {P::IPhonePlayer, 1536, 2048, "", "", "iPhone12,1", false},
        {P::LinuxPlayer, 1536, 2048, "", "", "", false},
    };
    // SystemInfo is shared by the whole process, so the real model is kept and put back after the
    // loop.
    std::string model = engine::SystemInfo::Get().deviceModel;
    for (const auto& c : cases) {
        engine::Application::platform = c.platform;
        engine::Screen::width = c.w;
        engine::Screen::height = c.h;
        javaAnswers["getSdkResult"] = c.pcAnswer;
        javaAnswers["isPad"] = c.padAnswer;
        engine::SystemInfo::Get().deviceModel = c.model;
        EXPECT_EQ(QELUtils::IsPad(), c.want) << static_cast<int>(c.platform) << " " << c.w << "x" << c.h;
    }
    engine::SystemInfo::Get().deviceModel = model;
}

TEST_F(Utils, LowDeviceAsksTheScriptsOnceTheyCanAnswer) {
    // This false must not be cached, or the calls after the host is ready could not return true.
    EXPECT_FALSE(QELUtils::IsLowDevice());  // no Lua host: "Run LuaManager first!"
    int asked = 0;
    ScriptHost::HasLuaManager = [] { return true; };
    ScriptHost::HasState = [] { return true; };
    ScriptHost::CallGlobal = [&](const std::string& path, const std::vector<ScriptValue>& args,
                                 std::vector<ScriptValue>* results) {
        ++asked;
        EXPECT_EQ(path, "qel.Global.isLowDevice");
        EXPECT_EQ(std::get<double>(args.at(0)), 1.0);
        // The caller may pass no result vector, so the pointer is checked first.
        if (results) results->assign(1, ScriptValue(true));
        return true;
    };
    EXPECT_TRUE(QELUtils::IsLowDevice());
    EXPECT_TRUE(QELUtils::IsLowDevice());
    // Two calls but one question: once the scripts have answered, the answer is kept.
    EXPECT_EQ(asked, 1);
    // The hooks are process-wide and CallGlobal refers to the local counter, so they must be
    // cleared before this function returns.
    ScriptHost::HasLuaManager = nullptr;
    ScriptHost::HasState = nullptr;
    ScriptHost::CallGlobal = nullptr;
}

TEST_F(Utils, FirstStartIsDecidedOnceAndGatesTheSdkReports) {
    // An empty stored version makes this a first start. The login report takes that decision, so
    // the version stored afterwards no longer changes it.
    engine::PlayerPrefs::SetString("__version__", "");
    QELUtils::LogGameLoginEvent("Core.Run", 2, "1.0.0");
    engine::PlayerPrefs::SetString("__version__", "1.0.0");
    EXPECT_TRUE(QELUtils::IsFirstStart());  // cached for the process
    auto calls = engine::JavaBridge::Desktop().calls();
    // back() on an empty list is undefined, so the test has to stop here if nothing was reported.
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().method, "logGameLoginEvent");
    EXPECT_EQ(std::get<std::string>(calls.back().args.at(0)), "Core.Run");
    EXPECT_EQ(std::get<int32_t>(calls.back().args.at(1)), 2);
    EXPECT_EQ(std::get<std::string>(calls.back().args.at(2)), "1.0.0");
}

TEST_F(Utils, SceneObjectHelpers) {
    using engine::GameObject;
    GameObject* layer = GameObject::Create("WindowLayer_Top");
    GameObject* win = GameObject::Create("win", layer->transform());
    GameObject* panel = GameObject::Create("panel", win->transform());
    GameObject* leaf = GameObject::Create("leaf", panel->transform());
    GameObject* deep = GameObject::Create("target", leaf->transform());
    // The path runs from the object up to its ancestors and ends below the window layer, whose own
    // name is left out.
    EXPECT_EQ(QELUtils::GetFullPath(deep), "target/leaf/panel/win");
    EXPECT_EQ(QELUtils::GetFullPath(nullptr), "");
    // Up to ten ancestors.
    GameObject* g = GameObject::Create("g0");
    GameObject* top = g;
    for (int i = 1; i <= 12; ++i) g = GameObject::Create("g" + std::to_string(i), g->transform());
    // The object and ten ancestors make eleven names, g12 to g2; g1 and g0 are cut off.
    EXPECT_EQ(QELUtils::GetFullPath(g), "g12/g11/g10/g9/g8/g7/g6/g5/g4/g3/g2");
    (void)top;

    EXPECT_EQ(QELUtils::FindChild(win, "panel"), panel);
    // FindChild looks at direct children only, while FindDeepChild below goes down the tree and
    // also accepts a path with slashes.
    EXPECT_EQ(QELUtils::FindChild(win, "leaf"), nullptr);
    EXPECT_EQ(QELUtils::FindDeepChild(win->transform(), "target"), deep->transform());
    EXPECT_EQ(QELUtils::FindDeepChild(win->transform(), "panel/leaf"), leaf->transform());
    EXPECT_EQ(QELUtils::FindDeepChild(win->transform(), "nothing"), nullptr);

    GameObject* root = GameObject::Create("root");
    GameObject* a = GameObject::Create("a", root->transform());
    GameObject* a1 = GameObject::Create("a1", a->transform());
    GameObject* a2 = GameObject::Create("a2", a->transform());
    GameObject* b = GameObject::Create("b", root->transform());
    // Everything starts inactive, so an object found active later was switched on by ActiveAll.
    // The call skips the last child on each level: a is switched on and then a1 beneath it, while
    // a2 and b are last and stay off.
    for (GameObject* o : {a, a1, a2, b}) o->SetActive(false);
    QELUtils::ActiveAll(root);
    EXPECT_TRUE(a->activeSelf());
    EXPECT_TRUE(a1->activeSelf());
    EXPECT_FALSE(a2->activeSelf());  // the last child stays as it is
    EXPECT_FALSE(b->activeSelf());
    QELUtils::ActiveAll(a2);  // no children: nothing

    GameObject* parent = GameObject::Create("parent");
    parent->SetLayer(5);
    GameObject* child = GameObject::Create("child");
    child->transform()->SetLocalPosition({1, 2, 3});
    child->transform()->SetLocalScale({2, 2, 2});
    // Attaching clears the child's own position and scale and gives it the parent's layer, so the
    // values set above must be gone.
    EXPECT_EQ(QELUtils::AddChild(parent, child), child);
    EXPECT_EQ(child->transform()->parent(), parent->transform());
    EXPECT_EQ(child->transform()->localPosition(), engine::Vector3::zero());
    EXPECT_EQ(child->transform()->localScale(), engine::Vector3::one());
    EXPECT_EQ(child->layer(), 5);
    EXPECT_EQ(QELUtils::AddChild(nullptr, child), child);
}

TEST_F(Utils, SmoothDampApproachesWithoutOvershoot) {
    // Gives the frame a length of 0.1 s. The loops below do not step again, so their calls all run
    // within this same frame.
    player->Step(0.1);
    // Lives outside the loop because the damping carries its velocity from one call to the next.
    float speed = 0;
    float v = 0;
    for (int i = 0; i < 50; ++i) {
        v = QELUtils::SmoothDamp1(v, 10, speed, 0.3f);
        EXPECT_LE(v, 10.0f);
    }
    EXPECT_NEAR(v, 10.0f, 1e-2);
    engine::Vector3 sp{}, cur{};
    for (int i = 0; i < 50; ++i) cur = QELUtils::SmoothDamp3(cur, {1, -1, 2}, sp, 0.3f);
    EXPECT_NEAR(cur.z, 2.0f, 1e-2);
}
