/*
 * Lower-cases the path, looks it up through ResModule and opens the file synchronously from the
 * persistent or packaged copy; a path found in neither gives null.
 */
#include "res/loader/BundleLoader.h"

#include "res/loader/AssetBundleLoader.h"
#include "res/module/ResModule.h"
#include "res/path/ResPath.h"

namespace qel {

std::shared_ptr<engine::AssetBundle> BundleLoader::LoadAssetBundle(const std::string& relativeUrl) {
    std::optional<ResInfo> info = ResModule::GetResInfo(ToLowerInvariant(relativeUrl), false, false);
    if (!info) return nullptr;
    return engine::AssetBundle::LoadFromFile(
        AssetBundleLoader::BundleFilePath(info->Url(), info->GetPathType() == PathType::InApp));
}

}  // namespace qel
