// The resource module. This part holds its static path operations: which
// copy of a resource to use (the persistent one wins over the packaged
// one), the bundle name of an asset path, and the asset's name inside it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/scene.h"
#include "res/path/ResInfo.h"

class ResModule : public engine::MonoBehaviour {
    ENGINE_OBJECT(ResModule)
  public:
    // The copy to use: persistent, else packaged; nothing when neither exists
    // or the path is empty or would leave its root.
    static std::optional<ResInfo> GetResInfo(const std::string& url, bool withFileProtocol, bool isLua);
    static ResInfo GetInDataResInfo(const std::string& url, bool withFileProtocol);
    static ResInfo GetInAppResInfo(const std::string& url, bool withFileProtocol, bool isLua);

    static std::string GetABUrl(const std::string& url, bool isAB = false);
    // Distinct bundle names of the paths, in order of first appearance.
    static std::vector<std::string> GetABUrls(const std::vector<std::string>& urls, bool isAB = false);
    static std::string GetResName(const std::string& url);

    // Whether the entry on disk is spelled with a different letter case.
    static bool IsFileExistsWithDifferentCase(const std::string& filePath);
    static bool IsDirExistsWithDifferentCase(const std::string& dirPath);

  private:
    // The two look-ups of a path the caller has checked (IsSafeResPath).
    static ResInfo InDataResInfo(const std::string& url, bool withFileProtocol, bool safe);
    static ResInfo InAppResInfo(const std::string& url, bool withFileProtocol, bool isLua, bool safe);
};
