// The engine configuration, every field readable and writable by scripts.
// JSON nodes travel as their compact JSON text (nil for none); string sets
// as arrays in configuration order.
#include "core/EngineConfig.h"
#include "script/bind/Registry.h"

namespace qel::lua {

namespace {

// Binds the configuration singleton, passing plain settings through as fields and converting the
// JSON nodes and optional string sets. For those, small conversion functions do the work and
// member-pointer templates apply them to a chosen member, one getter and one setter per property.
// What a script reads is a copy, so editing a returned array changes nothing until the array is
// assigned back.
EngineConfig* Instance() {
    return EngineConfig::Instance();
}

std::optional<std::string> NodeText(const JsonNode& n) {
    if (!n) return std::nullopt;
    return JsonToString(*n);
}
// Absent text clears the node, while text that yields no node is an error; the two must stay
// apart, or a typing mistake would silently wipe a setting.
JsonNode NodeFromText(const std::optional<std::string>& text) {
    if (!text) return nullptr;
    JsonNode n = ParseJson(*text);
    // Thrown before SetNode assigns, so the member keeps its former value when the text is
    // rejected.
    if (!n) throw std::invalid_argument("not a JSON text: " + *text);
    return n;
}

// An absent set and an empty one stay distinct: the first gives no value, the second an array of
// length zero. SetFromItems keeps the same distinction on the way back.
std::optional<std::vector<std::string>> SetItems(const std::optional<StringSet>& s) {
    if (!s) return std::nullopt;
    return std::vector<std::string>(s->begin(), s->end());
}
std::optional<StringSet> SetFromItems(const std::optional<std::vector<std::string>>& items) {
    if (!items) return std::nullopt;
    StringSet s;
    for (const auto& i : *items) s.insert(i);
    return s;
}

// The member is a template argument, so each property gets its own plain function with nothing
// captured; GetNode<&C::Root> simply reads c.Root. A new node or set property needs only another
// instantiation in the registration.
template <JsonNode EngineConfig::*M>
std::optional<std::string> GetNode(EngineConfig& c) {
    return NodeText(c.*M);
}
template <JsonNode EngineConfig::*M>
void SetNode(EngineConfig& c, const std::optional<std::string>& text) {
    c.*M = NodeFromText(text);
}
template <std::optional<StringSet> EngineConfig::*M>
std::optional<std::vector<std::string>> GetSet(EngineConfig& c) {
    return SetItems(c.*M);
}
template <std::optional<StringSet> EngineConfig::*M>
void SetSet(EngineConfig& c, const std::optional<std::vector<std::string>>& items) {
    // Assignment replaces the whole set and does not merge: writing an array of one item leaves a
    // set of one.
    c.*M = SetFromItems(items);
}

}  // namespace

void LuaExport_EngineConfig(Registry& r) {
    using C = EngineConfig;
    r.ns("qel")
        .cls<C>("EngineConfig")
        .singleton()
        .prop<&Instance>("Instance")
        .method<&C::InitConfig>("InitConfig", {}, {"str"})
        .method<&C::ResDownloadUrl>("ResDownloadUrl")
        .method<&C::getDefaultLang>("getDefaultLang")
        .field<&C::IsInited>("IsInited")
        .prop_ext<&GetNode<&C::Root>, &SetNode<&C::Root>>("Root")
        .field<&C::Name>("Name")
        .field<&C::Version>("Version")
        .prop_ext<&GetSet<&C::AbDirs>, &SetSet<&C::AbDirs>>("AbDirs")
        .prop_ext<&GetSet<&C::CacheAbs>, &SetSet<&C::CacheAbs>>("CacheAbs")
        .field<&C::PreloadAbs>("PreloadAbs")
        .field<&C::DefaultLang>("DefaultLang")
        .prop_ext<&GetSet<&C::Langs>, &SetSet<&C::Langs>>("Langs")
        .field<&C::SpecialLangs>("SpecialLangs")
        .field<&C::HeroAb>("HeroAb")
        .field<&C::BeautyAb>("BeautyAb")
        .field<&C::DressAb>("DressAb")
        .field<&C::CivilizationAb>("CivilizationAb")
        .prop_ext<&GetNode<&C::NewBeautyLoadConf>, &SetNode<&C::NewBeautyLoadConf>>("NewBeautyLoadConf")
        .field<&C::NewBeautyLoadingBundle>("NewBeautyLoadingBundle")
        .field<&C::NewBeautyLoadingTemplate>("NewBeautyLoadingTemplate")
        .field<&C::LoaderDisposeThreshold>("LoaderDisposeThreshold")
        .field<&C::LAZY_DOWNLOAD_PREFIX>("LAZY_DOWNLOAD_PREFIX")
        .field<&C::ABTEST_LOADING_PREFIX>("ABTEST_LOADING_PREFIX")
        .field<&C::ABTEST_LOADING_MUSIC_PREFIX>("ABTEST_LOADING_MUSIC_PREFIX")
        .field<&C::CUSTOM_LOADING_INFO>("CUSTOM_LOADING_INFO")
        .field<&C::VERSION_CHECK_URL>("VERSION_CHECK_URL")
        .field<&C::CDN_URL>("CDN_URL")
        .field<&C::AVATAR_URL>("AVATAR_URL")
        .field<&C::DEBUG>("DEBUG")
        .field<&C::TEST>("TEST")
        .field<&C::UseResCache>("UseResCache")
        .field<&C::ABTEST_LOADINGS>("ABTEST_LOADINGS");
}

QEL_LUA_EXPORT(EngineConfig)

}  // namespace qel::lua
