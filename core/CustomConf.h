// The player's customisation of the loading page, read from the JSON text
// that scripts keep in the preference EngineConfig::CUSTOM_LOADING_INFO.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/math.h"
#include "support/JsonNode.h"

namespace qel {

class CustomConf {
  public:
    static CustomConf* get();

    void Reset();
    // Reset, then apply the stored text; absent or unparsable text keeps
    // the reset values.
    void ParseConf();

    JsonNode GetCustomLoadingConf() const { return customLoadingConf; }
    JsonNode GetPersonalLoadingConf() const { return personalLoadingConf; }
    int32_t GetBeautyID() const { return beautyID; }
    bool IsNewBeauty() const { return isNewBeauty; }
    // The string getters return references into the shared object, so a later ParseConf can change
    // the text under a caller that kept one; copy it to hold on to it.
    const std::string& GetLoading3D() const { return loading3D; }
    const std::string& GetLoading3DBundle() const { return loading3DBundle; }
    const std::string& GetLoading3DBundlePath() const { return loading3DBundlePath; }
    int32_t GetDressID() const { return dressID; }
    engine::Vector3 GetLocalScale() const { return localScale; }
    int32_t GetHeroID() const { return heroID; }
    int32_t GetCivilizationID() const { return civilizationID; }
    bool UseSkyBoxAmbientMode() const { return useSkyBoxAmbientMode; }
    bool NoUseCubeMap() const { return noUseCubeMap; }
    int32_t GetLoadingBgIndex() const { return loadingBgIndex; }

    bool IsBeautyLoadingVersion2() const { return customLoadingVersion == 2; }
    // Unlike the three checks below, this one needs no loading3D.
    bool IsValidNewBeautyCustom() const { return beautyID > 0 && dressID > 0 && isNewBeauty; }
    bool IsValidBeautyCustom() const { return beautyID > 0 && !loading3D.empty(); }
    // dressID starts at 1, so its test fails only when a value of 0 or less was stored.
    bool IsValidHeroCustom() const {
        return heroID > 0 && dressID > 0 && !loading3D.empty() && !loading3DBundle.empty();
    }
    bool IsValidCivilizationCustom() const {
        return civilizationID > 0 && !loading3D.empty() && !loading3DBundle.empty();
    }
    // Having the node is what counts; its contents are not looked at.
    bool IsPersonalLoading() const { return personalLoadingConf != nullptr; }

    // Bundle paths from the configuration's patterns ("" without a pattern).
    std::string GetHeroAbPath() const;
    std::string GetBeautyAbPath() const;
    std::string GetBeautyDressAbPath() const;
    std::string GetCivilizationAbPath() const;

    // The list configured for this beauty and dress, or else a single name built from one of the
    // two ids.
    static std::vector<std::string> GetNewBeautyAB(int32_t beautyID, int32_t dressID);
    static std::string GetNewBeautyLight(int32_t beautyID);
    static std::vector<std::string> GetNewBeautyOtherDependence();

    // 0 stands for no beauty: the checks above want an id greater than 0.
    int32_t beautyID = 0;
    int32_t heroID = 0;
    int32_t civilizationID = 0;
    std::string loading3D;
    // ParseConf derives this from loading3DBundlePath, lower-cased and with ".bytes" added, so the
    // two change together there.
    std::string loading3DBundle;
    std::string loading3DBundlePath;
    int32_t customLoadingVersion = 0;
    JsonNode customLoadingConf;
    JsonNode personalLoadingConf;
    // Starts at 1, not 0, so that a text without "dress_id" still passes the checks that need a
    // dress.
    int32_t dressID = 1;
    bool isNewBeauty = false;
    // Stays at one unless the text gives all three axes as numbers.
    engine::Vector3 localScale = engine::Vector3::one();
    bool useSkyBoxAmbientMode = false;
    bool noUseCubeMap = false;
    int32_t loadingBgIndex = 1;
};

}  // namespace qel
