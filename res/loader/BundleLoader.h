// Opens a bundle directly, outside the loader registry (the loading
// screens' own bundles): no reference counting, the caller owns it.
#pragma once

#include <memory>
#include <string>

#include "engine/assets/bundle.h"

namespace qel {

class BundleLoader {
  public:
    static std::shared_ptr<engine::AssetBundle> LoadAssetBundle(const std::string& relativeUrl);
};

}  // namespace qel
