// Built-in resources: the assets shipped in the package's built-in resource
// folder, loaded by their path without extension ("Loading/Windows/bg").
// The folder holds one archive, "resources.bytes", whose object names are
// those paths in lower case (see docs/bundle-format.md).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/assets/asset.h"

namespace engine {

class Resources {
  public:
    static constexpr const char* kArchiveName = "resources.bytes";

    // The built-in resource folder; may name a folder inside a zip package
    // ("<package>!/assets/Resources"). Unset, it is the packaged assets
    // directory's "Resources" folder.
    static void SetRoot(const std::string& folder);
    static std::string root();

    // The resource at `path` whose type satisfies `type`; null when absent.
    static AssetPtr Load(const std::string& path, const TypeInfo& type);
    template <class T>
    static std::shared_ptr<T> Load(const std::string& path) {
        return std::static_pointer_cast<T>(Load(path, T::StaticType()));
    }
    // Every resource of the type at `path` or below it ("" for all).
    static std::vector<AssetPtr> LoadAll(const std::string& path, const TypeInfo& type);

    // Destroys one asset: its payload is freed and it reads as destroyed.
    static void UnloadAsset(Asset* asset);
    // Forgets the loaded assets that nobody holds any more, in the built-in
    // resources and in every loaded bundle. Returns how many were freed.
    static size_t UnloadUnusedAssets();
};

}  // namespace engine
