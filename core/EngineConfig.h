// Settings of the native framework, read from "config.json" at every start
// and restart (and when scripts reload it). The object is never replaced:
// a key missing from a later reading keeps the value of an earlier one.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "support/JsonNode.h"
#include "support/StringSet.h"

namespace qel {

// "config.json" did not give a JSON node (missing, empty or unparsable).
class JsonRootNullError : public std::runtime_error {
  public:
    JsonRootNullError() : std::runtime_error("Json root is null") {}
};

class EngineConfig {
  public:
    static EngineConfig* Instance();

    // Parses `str` and fills the fields of the keys it has. Throws
    // JsonRootNullError when the text gives no node; the fields and Root
    // are then left as they were.
    void InitConfig(const std::string& str);

    // Base address of downloadable resources.
    std::string ResDownloadUrl() const;
    // The edition's default game language.
    static std::string getDefaultLang();

    // Not set by the reading; scripts may set it.
    bool IsInited = false;
    JsonNode Root;
    std::optional<std::string> Name;
    std::optional<std::string> Version;
    std::optional<StringSet> AbDirs;
    std::optional<StringSet> CacheAbs;
    std::optional<std::vector<std::string>> PreloadAbs;
    std::optional<std::string> DefaultLang;
    std::optional<StringSet> Langs;
    std::optional<std::unordered_map<std::string, std::string>> SpecialLangs;
    std::optional<std::string> HeroAb, BeautyAb, DressAb, CivilizationAb;
    JsonNode NewBeautyLoadConf;
    std::optional<std::string> NewBeautyLoadingBundle, NewBeautyLoadingTemplate;
    std::optional<std::vector<std::vector<int32_t>>> LoaderDisposeThreshold;
    std::string LAZY_DOWNLOAD_PREFIX = "__lazy_download__";
    std::string ABTEST_LOADING_PREFIX = "__abtest_loading__";
    std::string ABTEST_LOADING_MUSIC_PREFIX = "__abtest_loading_music__";
    std::string CUSTOM_LOADING_INFO = "__custom_loading_info__";
    std::string VERSION_CHECK_URL;
    std::string CDN_URL;
    std::string AVATAR_URL;
    bool DEBUG = false;
    bool TEST = false;
    bool UseResCache = false;
    std::optional<std::vector<std::string>> ABTEST_LOADINGS;

    // Back to the values before any reading (tests).
    void ResetForTests();

  private:
    EngineConfig();
};

}  // namespace qel
