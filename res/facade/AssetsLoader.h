// Takes every object of one type out of the bundle of an asset path; the
// result is an array of them.
#pragma once

#include "res/facade/AssetLoader.h"

class AssetsLoader : public AssetLoader {
    QEL_LOADER_CLASS(AssetsLoader, AssetLoader)
  public:
    static std::shared_ptr<AssetsLoader> Loader(std::string_view url, const engine::TypeInfo& type,
                                                ::LoaderMode loaderMode);

    void Load() override;
    void LoadAsync() override;
    void DoDispose() override;
};
