/*
 * Holds the framework's settings in one shared object that starts from built-in defaults and is
 * filled from JSON text. InitConfig goes through the known keys and writes a field only when the
 * value has the expected type, so repeated readings overlay one another. Lists and maps are built
 * aside and then replace the old ones whole. CustomConf takes its bundle patterns and new-beauty
 * settings from here.
 */
#include "core/EngineConfig.h"

#include "core/Const.h"
#include "qel_build_settings.h"
#include "support/QELUtils.h"

namespace qel {

namespace {

using rapidjson::Value;

void ReadString(const Value& root, const char* key, std::string& field) {
    if (const Value* v = JsonMember(root, key); v && v->IsString())
        field.assign(v->GetString(), v->GetStringLength());
}
// The optional form lets readers tell a key that was never given from an empty string; the plain
// form above keeps its default instead.
void ReadString(const Value& root, const char* key, std::optional<std::string>& field) {
    if (const Value* v = JsonMember(root, key); v && v->IsString())
        field.emplace(v->GetString(), v->GetStringLength());
}
void ReadBool(const Value& root, const char* key, bool& field) {
    if (const Value* v = JsonMember(root, key); v && v->IsBool()) field = v->GetBool();
}

// The string values of an array; nothing when the key is not an array.
template <class Out>
void ReadStrings(const Value& root, const char* key, std::optional<Out>& field) {
    const Value* v = JsonMember(root, key);
    if (!v || !v->IsArray()) return;
    // Filled aside and moved in at the end, so a new array replaces the earlier contents and never
    // merges with them. An empty array gives an empty container, which differs from an unset
    // field.
    Out out;
    for (auto& e : v->GetArray()) {
        if (!e.IsString()) continue;
        // A set folds duplicates together and loses the order; a vector keeps both.
        if constexpr (std::is_same_v<Out, StringSet>)
            out.insert(e.GetString());
        else
            out.emplace_back(e.GetString(), e.GetStringLength());
    }
    field = std::move(out);
}

}  // namespace

EngineConfig::EngineConfig() {
    // Shares the reset code because the three URL fields have no initialiser in the class and get
    // their build-time defaults there.
    ResetForTests();
}

EngineConfig* EngineConfig::Instance() {
    static EngineConfig instance;
    return &instance;
}

void EngineConfig::ResetForTests() {
    IsInited = false;
    Root = nullptr;
    Name.reset();
    Version.reset();
    AbDirs.reset();
    CacheAbs.reset();
    PreloadAbs.reset();
    DefaultLang.reset();
    Langs.reset();
    SpecialLangs.reset();
    HeroAb.reset();
    BeautyAb.reset();
    DressAb.reset();
    CivilizationAb.reset();
    NewBeautyLoadConf = nullptr;
    NewBeautyLoadingBundle.reset();
    NewBeautyLoadingTemplate.reset();
    LoaderDisposeThreshold.reset();
    LAZY_DOWNLOAD_PREFIX = "__lazy_download__";
    ABTEST_LOADING_PREFIX = "__abtest_loading__";
    ABTEST_LOADING_MUSIC_PREFIX = "__abtest_loading_music__";
    CUSTOM_LOADING_INFO = "__custom_loading_info__";
    VERSION_CHECK_URL = QEL_DEFAULT_VC_URL;
    CDN_URL = QEL_DEFAULT_RES_URL;
    AVATAR_URL = QEL_DEFAULT_AVATAR_URL;
    DEBUG = TEST = UseResCache = false;
    ABTEST_LOADINGS.reset();
}

void EngineConfig::InitConfig(const std::string& str) {
    JsonNode root = ParseJson(str);
    if (!root) throw JsonRootNullError();
    // Keeps the whole document, so keys without a field of their own can still be reached.
    Root = root;
    const Value& r = *root;
    ReadString(r, "name", Name);
    ReadString(r, "lazy_download_prefix", LAZY_DOWNLOAD_PREFIX);
    ReadBool(r, "debug", DEBUG);
    ReadBool(r, "test", TEST);
    ReadString(r, "vc_url", VERSION_CHECK_URL);
    ReadString(r, "cdn_url", CDN_URL);
    ReadString(r, "avatar_url", AVATAR_URL);
    ReadString(r, "version", Version);
    ReadStrings(r, "ab_dirs", AbDirs);
    ReadStrings(r, "preload_abs", PreloadAbs);
    ReadString(r, "default_lang", DefaultLang);
    ReadStrings(r, "langs", Langs);
    if (const Value* v = JsonMember(r, "special_langs"); v && v->IsObject()) {
        std::unordered_map<std::string, std::string> map;
        // emplace keeps the first of two equal names; entries whose value is not a string are
        // skipped.
        for (auto& m : v->GetObject())
            if (m.value.IsString()) map.emplace(m.name.GetString(), m.value.GetString());
        SpecialLangs = std::move(map);
    }
    ReadStrings(r, "abtest_loadings", ABTEST_LOADINGS);
    if (const Value* v = JsonMember(r, "custom_loading"); v && v->IsObject()) {
        ReadString(*v, "beauty_ab", BeautyAb);
        ReadString(*v, "dress_ab", DressAb);
        ReadString(*v, "hero_ab", HeroAb);
        ReadString(*v, "civilization_ab", CivilizationAb);
    }
    // Must come before the next line, which picks its key by this flag: true reads "cache_abs2",
    // false reads "cache_abs". When the flag is absent from the text, its earlier value decides.
    ReadBool(r, "use_rescache2", UseResCache);
    ReadStrings(r, UseResCache ? "cache_abs2" : "cache_abs", CacheAbs);
    if (const Value* v = JsonMember(r, "new_beauty_loading_conf"); v && v->IsObject()) {
        // The whole object is copied as well, because CustomConf looks up "special_beauty_conf"
        // and "other_dependence" in it.
        NewBeautyLoadConf = CopyJson(*v);
        ReadString(*v, "loading_bundle", NewBeautyLoadingBundle);
        ReadString(*v, "loading_prefab", NewBeautyLoadingTemplate);
    }
    // Rows that are not arrays and numbers that are not integers are dropped: [[10, 2.5, 30], 7,
    // []] becomes {{10, 30}, {}}.
    if (const Value* v = JsonMember(r, "loader_dispose_threshold"); v && v->IsArray()) {
        std::vector<std::vector<int32_t>> rows;
        for (auto& row : v->GetArray()) {
            if (!row.IsArray()) continue;
            std::vector<int32_t> out;
            for (auto& n : row.GetArray())
                if (n.IsInt()) out.push_back(n.GetInt());
            rows.push_back(std::move(out));
        }
        LoaderDisposeThreshold = std::move(rows);
    }
}

std::string EngineConfig::ResDownloadUrl() const {
    // No separator is added, so CDN_URL has to end with "/".
    return CDN_URL + "Android_2022/";
}

// Decided by the package alone; the DefaultLang read from the JSON plays no part.
std::string EngineConfig::getDefaultLang() {
    if (QELUtils::IsTWPkg()) return Const::GAME_LANGUAGE_TW;
    if (QELUtils::IsKRPkg()) return Const::GAME_LANGUAGE_KR;
    return Const::GAME_LANGUAGE_EN;
}

}  // namespace qel
