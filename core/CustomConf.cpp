/*
 * Turns the stored loading-page text into the fields of one shared CustomConf and builds bundle
 * names from ids. ParseConf resets and then overlays the keys it finds; a number, flag or string
 * of the wrong JSON type counts as missing. The path getters put the parsed ids into
 * EngineConfig's patterns, while the static functions read NewBeautyLoadConf instead. Until
 * EngineConfig has been filled, the patterns are absent and the fallbacks apply.
 */
#include "core/CustomConf.h"

#include "core/EngineConfig.h"
#include "engine/prefs.h"
#include "support/StringFormat.h"

namespace qel {

namespace {

using rapidjson::Value;

void ReadInt(const Value& root, const char* key, int32_t& field) {
    if (const Value* v = JsonMember(root, key); v && v->IsInt()) field = v->GetInt();
}
void ReadBool(const Value& root, const char* key, bool& field) {
    if (const Value* v = JsonMember(root, key); v && v->IsBool()) field = v->GetBool();
}
// Returns the value as well as filling the field, so that ParseConf can derive a further field
// only when a string was really read.
const Value* ReadString(const Value& root, const char* key, std::string& field) {
    const Value* v = JsonMember(root, key);
    if (!v || !v->IsString()) return nullptr;
    field.assign(v->GetString(), v->GetStringLength());
    return v;
}

// Changes only A to Z, so the bytes of non-ASCII UTF-8 text pass unchanged.
std::string AsciiLower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// NewBeautyLoadConf."special_beauty_conf", or null.
const Value* SpecialBeautyConf() {
    // The result points into the node EngineConfig holds, so use it at once and don't keep it
    // across an InitConfig.
    const JsonNode& conf = EngineConfig::Instance()->NewBeautyLoadConf;
    return conf ? JsonMember(*conf, "special_beauty_conf") : nullptr;
}

// Drops elements that are not strings and keeps the order of the rest; null or a non-array gives
// an empty list.
std::vector<std::string> StringValues(const Value* arr) {
    std::vector<std::string> out;
    if (!arr || !arr->IsArray()) return out;
    for (auto& e : arr->GetArray())
        if (e.IsString()) out.emplace_back(e.GetString(), e.GetStringLength());
    return out;
}

std::string FormatPattern(const std::optional<std::string>& pattern, int32_t id) {
    return pattern ? FormatWith(*pattern, id) : std::string();
}

}  // namespace

CustomConf* CustomConf::get() {
    static CustomConf instance;
    return &instance;
}

void CustomConf::Reset() {
    beautyID = 0;
    loading3D.clear();
    isNewBeauty = false;
    dressID = 1;
    customLoadingVersion = 0;
    localScale = engine::Vector3::one();
    customLoadingConf = nullptr;
    personalLoadingConf = nullptr;
    loadingBgIndex = 1;
}

void CustomConf::ParseConf() {
    Reset();
    std::string text = engine::PlayerPrefs::GetString(EngineConfig::Instance()->CUSTOM_LOADING_INFO, "");
    if (text.empty()) return;
    JsonNode node = ParseJson(text);
    if (!node) return;
    const Value& r = *node;
    ReadInt(r, "beauty_id", beautyID);
    ReadBool(r, "is_new_beauty", isNewBeauty);
    ReadString(r, "loading_3d", loading3D);
    ReadInt(r, "dress_id", dressID);
    ReadInt(r, "hero_id", heroID);
    ReadInt(r, "civilization_id", civilizationID);
    // For example "Fbx/Hero_7" keeps its case in loading3DBundlePath and gives "fbx/hero_7.bytes"
    // in loading3DBundle.
    if (ReadString(r, "loading_3d_bundle", loading3DBundlePath))
        loading3DBundle = FormatWith("{0}.bytes", AsciiLower(loading3DBundlePath));
    // The scale is taken only when all three axes are numbers; one bad axis leaves the whole
    // vector at its reset value.
    const Value *sx = JsonMember(r, "scale_x"), *sy = JsonMember(r, "scale_y"),
                *sz = JsonMember(r, "scale_z");
    if (sx && sy && sz && sx->IsNumber() && sy->IsNumber() && sz->IsNumber())
        localScale = {static_cast<float>(sx->GetDouble()), static_cast<float>(sy->GetDouble()),
                      static_cast<float>(sz->GetDouble())};
    // Version and conf are stored as a pair, so a version without its conf leaves
    // customLoadingVersion at 0.
    const Value *ver = JsonMember(r, "custom_loading_version"), *conf = JsonMember(r, "custom_loading_conf");
    if (ver && conf && ver->IsInt()) {
        customLoadingVersion = ver->GetInt();
        customLoadingConf = CopyJson(*conf);
    }
    ReadBool(r, "use_skybox_ambient_mode", useSkyBoxAmbientMode);
    ReadBool(r, "no_cube_map", noUseCubeMap);
    ReadInt(r, "loading_bg_index", loadingBgIndex);
    if (const Value* p = JsonMember(r, "personal_loading_conf")) personalLoadingConf = CopyJson(*p);
}

std::string CustomConf::GetHeroAbPath() const {
    return FormatPattern(EngineConfig::Instance()->HeroAb, heroID);
}
std::string CustomConf::GetBeautyAbPath() const {
    return FormatPattern(EngineConfig::Instance()->BeautyAb, beautyID);
}
std::string CustomConf::GetBeautyDressAbPath() const {
    return FormatPattern(EngineConfig::Instance()->DressAb, dressID);
}
std::string CustomConf::GetCivilizationAbPath() const {
    return EngineConfig::Instance()->CivilizationAb.value_or(std::string());
}

std::vector<std::string> CustomConf::GetNewBeautyAB(int32_t beautyID, int32_t dressID) {
    const Value* special = SpecialBeautyConf();
    // Dress ids ending in 00 to 03 shrink to that ending: 1203 is looked up as "3", while 1204
    // stays "1204".
    if (dressID % 100 <= 3) dressID = dressID % 100;
    if (special) {
        if (const Value* beauty = JsonMember(*special, std::to_string(beautyID).c_str())) {
            // An array wins even when it is empty; any other type falls through to the built
            // names.
            if (const Value* dress = JsonMember(*beauty, std::to_string(dressID).c_str());
                dress && dress->IsArray())
                return StringValues(dress);
        }
    }
    // Without a special entry, beauty 12 in dress 3 gives "beauty_1000012_web.bytes" and dress
    // 1204 gives "dress_1204_web.bytes". The sum is made in 64 bits so that a large id can't
    // overflow.
    if (dressID < 4)
        return {FormatWith("fbx/beautygirl/beauty_{0}_web.bytes", static_cast<int64_t>(beautyID) + 1000000)};
    return {FormatWith("fbx/beautygirl/dress_{0}_web.bytes", dressID)};
}

std::string CustomConf::GetNewBeautyLight(int32_t beautyID) {
    if (const Value* special = SpecialBeautyConf()) {
        if (const Value* beauty = JsonMember(*special, std::to_string(beautyID).c_str())) {
            // The "light" key sits beside the dress ids in the beauty's object; without it beauty
            // 12 gets "light_12".
            if (const Value* light = JsonMember(*beauty, "light"); light && light->IsString())
                return std::string(light->GetString(), light->GetStringLength());
        }
    }
    return FormatWith("light_{0}", beautyID);
}

std::vector<std::string> CustomConf::GetNewBeautyOtherDependence() {
    const JsonNode& conf = EngineConfig::Instance()->NewBeautyLoadConf;
    return StringValues(conf ? JsonMember(*conf, "other_dependence") : nullptr);
}

}  // namespace qel
