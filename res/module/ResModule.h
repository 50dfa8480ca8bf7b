// The resource module: the resource system's component and entry point.
// Static path operations (which copy of a resource to use, the bundle name
// of an asset path and the asset's name inside it), the complete dependency
// sets of bundles, the per-frame housekeeping of the loaders and the
// downloader, preload groups and download groups. It hosts every loader's
// frame task and resets the whole resource system on restart.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "download/AbstractDownloader.h"
#include "engine/scene.h"
#include "res/loader/AbstractLoader.h"
#include "res/path/ResInfo.h"
#include "support/Callback.h"

class ResModule : public engine::MonoBehaviour {
    ENGINE_OBJECT(ResModule)
  public:
    using LoaderPtr = std::shared_ptr<AbstractLoader>;
    using ObjectPtr = std::shared_ptr<engine::Object>;
    using PreloadDelegate = qel::Callback<void(bool success, const ObjectPtr& obj, const LoaderPtr& loader)>;
    using GroupDelegate = qel::Callback<void(DownloadStatus status)>;
    using GroupProgressDelegate = qel::Callback<void(float progress)>;

    static ResModule* Instance();
    static void Reset();
    static void Run();
    static void ForceGCCollect();
    static void SetCheckDownloadProgressTime(float interval);
    static void ReleaseByDependency(const ::Dependency& dependency);
    static void ForceDisposeByDependency(const ::Dependency& dependency);

    // A bundle and every bundle it depends on (complete list), once each.
    static std::vector<std::string> GetAllABUrl(const std::string& url, bool isAB = false);
    static std::vector<std::string> GetAllABUrls(const std::vector<std::string>& urls, bool isAB = false);

    void PreloadABsAsync(PreloadDelegate callback);
    void PreloadABsAsync(const std::string& group, const std::vector<std::string>& abUrls,
                         PreloadDelegate callback);
    void ReleasePreloadABs();
    void ReleasePreloadLoaders(const std::string& group);
    void ReleasePreloadLoaders();
    void DownloadABsAsync(const std::string& group, const std::vector<std::string>& abUrls,
                          GroupDelegate callback, GroupProgressDelegate progressCallback, float interval);
    void RemoveDownloadCallback(const std::string& group);
    void ReleaseDownloads();

    void Update() override;

    // Introspection (tests).
    size_t PreloadCount() const { return _preloadLoaders.size(); }
    const std::vector<LoaderPtr>* PreloadGroup(const std::string& group) const;
    bool IsDownloadGroupRunning(const std::string& group) const { return _downloadRefs.contains(group); }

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
    engine::Task PreloadTask(PreloadDelegate callback);
    engine::Task PreloadGroupTask(std::string group, std::vector<std::string> abUrls,
                                  PreloadDelegate callback);
    engine::Task DownloadGroupTask(std::string group, std::vector<std::string> abUrls, float interval);

    std::vector<LoaderPtr> _preloadLoaders;
    // A group's list is shared with its task, so that a group released (and
    // perhaps requested again) while its task runs is told apart.
    std::unordered_map<std::string, std::shared_ptr<std::vector<LoaderPtr>>> _preloadRefs;
    std::unordered_map<std::string, std::vector<std::shared_ptr<AbstractDownloader>>> _downloadRefs;
    std::unordered_map<std::string, GroupDelegate> _downloadCallbacks;
    std::unordered_map<std::string, GroupProgressDelegate> _downloadProgressCallbacks;

    // The two look-ups of a path the caller has checked (IsSafeResPath).
    static ResInfo InDataResInfo(const std::string& url, bool withFileProtocol, bool safe);
    static ResInfo InAppResInfo(const std::string& url, bool withFileProtocol, bool isLua, bool safe);
};
