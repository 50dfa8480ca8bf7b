// Loads the bundle manifest (the object "AssetBundleManifest" of the bundle
// named after the build platform) and keeps its bundle while it is held.
#pragma once

#include <memory>
#include <string_view>

#include "engine/assets/bundle.h"
#include "res/loader/AbstractLoader.h"

class AssetBundleManifestLoader : public AbstractLoader {
    QEL_LOADER_CLASS(AssetBundleManifestLoader, AbstractLoader)
  public:
    static std::shared_ptr<AssetBundleManifestLoader> Loader(std::string_view url, ::LoaderMode loaderMode);

    void Load() override;
    void LoadAsync() override;
    void DoDispose() override;
    // The result as a manifest, or null.
    std::shared_ptr<engine::AssetBundleManifest> Res() const;

  protected:
    void OnDropped() override;

  private:
    engine::Task LoadTask();
    std::shared_ptr<engine::AssetBundle> _manifestBundle;
    std::shared_ptr<engine::AssetBundleCreateRequest> _createRequest;
};
