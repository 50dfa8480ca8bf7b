// Loads one bundle together with the bundles it depends on, synchronously
// or as a frame task, from the persistent resource directory or the
// packaged files; a bundle found in neither is fetched from the content
// server first (asynchronous loads wait for it, synchronous ones fail and
// leave the download running). Also keeps the bundle manifest and answers
// dependency queries from it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/assets/bundle.h"
#include "res/loader/AbstractLoader.h"
#include "support/JsonNode.h"

class AssetBundleLoader : public AbstractLoader {
    QEL_LOADER_CLASS(AssetBundleLoader, AbstractLoader)
  public:
    struct DownloadWait;
    static std::shared_ptr<AssetBundleLoader> Loader(std::string_view url, ::LoaderMode loaderMode);

    static bool ReloadManifest();
    static bool LoadManifest(bool reload = false);
    static std::vector<std::string> GetABDependencies(const std::string& url);
    static std::vector<std::string> GetAllABDependencies(const std::string& url);
    // The raw catalogue entry of a path (a copy); null when there is none.
    static qel::JsonNode GetBundleVersionInfo(const std::string& url);
    static void Clear();
    static const std::shared_ptr<engine::AssetBundleManifest>& Manifest() { return _manifest; }

    // The file to open for a resolved bundle: as is in the persistent
    // directory, through "jar:" + file protocol among the packaged files.
    static std::string BundleFilePath(const std::string& resolvedUrl, bool inApp);

    ~AssetBundleLoader() override;
    bool IsBundleLoader() const override { return true; }
    void Init(const std::string& url, const engine::TypeInfo& type, ::LoaderMode loaderMode) override;
    void Load() override;
    void LoadAsync() override;
    void DoDispose() override;

    std::shared_ptr<engine::AssetBundle> Bundle() const;
    // The engine's running asynchronous open of this bundle, if any.
    const std::shared_ptr<engine::AssetBundleCreateRequest>& CreateRequest() const {
        return _assetBundleCreateRequest;
    }

  protected:
    void OnDropped() override;

  private:
    engine::Task LoadTask();
    // Queues the download of a bundle that is not local; false (nothing
    // queued) when the catalogue has no complete entry or the target would
    // leave the resource directory. `wait` (async) attaches to the request.
    bool QueueDownload(bool logWarning, const std::shared_ptr<DownloadWait>& wait);
    // Obtains and starts the dependency loaders in manifest order.
    void StartDependencies();
    // Whether waiting for dependency i would close a wait cycle; if so it
    // is taken as satisfied and its hold given back.
    bool SkipIfCycle(size_t i);
    // Records dependency i's outcome; false when it failed.
    bool SettleDependency(size_t i);
    void RegisterCatalogueEntry();
    static bool WaitsFor(AbstractLoader* from, const AbstractLoader* target, uint32_t epoch);
    void DropRequest();
    // Gives back the wait records on the dependency loaders.
    void ClearDepLoaders();

    static inline std::shared_ptr<engine::AssetBundleManifest> _manifest;
    static inline bool _isVersionJsonValid = false;
    static inline qel::JsonNode _versionJson;
    static inline std::unordered_map<std::string, const rapidjson::Value*> _versionJsonDict;
    static inline uint32_t _visitEpoch = 0;

    std::shared_ptr<engine::AssetBundleCreateRequest> _assetBundleCreateRequest;
    // The dependency loaders while this loader loads (parallel to Dependencies).
    std::vector<std::shared_ptr<AssetBundleLoader>> _depLoaders;
    std::vector<bool> _depSkipped;
    uint32_t _visit = 0;
    // How many loaders have this one among their dependency loaders.
    uint32_t _waitedBy = 0;
};
