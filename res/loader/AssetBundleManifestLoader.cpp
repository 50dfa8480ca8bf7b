/*
 * Finds the bundle file through ResModule, opens it and takes one named object out of it as the
 * loader's result, in one go or spread over frames. Both ways end in OnFinish, with null when the
 * path or the bundle is not found. The opened bundle stays in _manifestBundle until disposal, or
 * until a drop before completion.
 */
#include "res/loader/AssetBundleManifestLoader.h"

#include "res/loader/AssetBundleLoader.h"
#include "res/module/ResModule.h"
#include "support/QELLog.h"

namespace {

constexpr const char* kManifestName = "AssetBundleManifest";

const engine::TypeInfo& ManifestType() {
    return engine::AssetBundleManifest::StaticType();
}

}  // namespace

std::shared_ptr<AssetBundleManifestLoader> AssetBundleManifestLoader::Loader(std::string_view url,
                                                                             ::LoaderMode loaderMode) {
    auto loader = AutoNew<AssetBundleManifestLoader>(url, ManifestType(), loaderMode);
    // Never released: it lives as long as the registry.
    if (loader) loader->SetProcessLong();
    return loader;
}

std::shared_ptr<engine::AssetBundleManifest> AssetBundleManifestLoader::Res() const {
    // The type check is what makes the static cast below valid; a missing result or one of another
    // type gives null.
    if (!ResultObject || !ResultObject->GetType().IsA(ManifestType())) return nullptr;
    return std::static_pointer_cast<engine::AssetBundleManifest>(ResultObject);
}

void AssetBundleManifestLoader::Load() {
    std::optional<ResInfo> info = ResModule::GetResInfo(Url, false, false);
    if (!info) {
        QELLog::Error("AssetBundleManifestLoader", "res info is null.");
        OnFinish(nullptr);
        return;
    }
    _manifestBundle = engine::AssetBundle::LoadFromFile(
        AssetBundleLoader::BundleFilePath(info->Url(), info->GetPathType() == PathType::InApp));
    ResultPtr manifest;
    if (_manifestBundle) manifest = _manifestBundle->LoadAsset(kManifestName, ManifestType());
    OnFinish(manifest);
}

void AssetBundleManifestLoader::LoadAsync() {
    // A task that does not start would never reach OnFinish, so the loader is finished with null
    // here.
    if (!StartLoadTask(LoadTask())) OnFinish(nullptr);
}

engine::Task AssetBundleManifestLoader::LoadTask() {
    // Keeps the loader alive across the frame waits, since the coroutine goes on using its
    // members.
    auto self = shared_from_this();

    std::optional<ResInfo> info = ResModule::GetResInfo(Url, false, false);
    if (!info) {
        QELLog::Error("AssetBundleManifestLoader", "res info is null.");
        OnFinish(nullptr);
        co_return;
    }
    _createRequest = engine::AssetBundle::LoadFromFileAsync(
        AssetBundleLoader::BundleFilePath(info->Url(), info->GetPathType() == PathType::InApp));
    while (!_createRequest->isDone()) co_await engine::NextFrame{};
    _manifestBundle = _createRequest->assetBundle();
    // From here _manifestBundle alone stands for the bundle, so OnDropped does not unload it
    // twice.
    _createRequest.reset();
    if (!_manifestBundle) {
        OnFinish(nullptr);
        co_return;
    }
    auto request = _manifestBundle->LoadAssetAsync(kManifestName, ManifestType());
    while (!request->isDone()) co_await engine::NextFrame{};
    ResultPtr manifest = request->asset();
    if (manifest && !manifest->GetType().IsA(ManifestType())) manifest.reset();
    OnFinish(manifest);
}

void AssetBundleManifestLoader::OnDropped() {
    if (_createRequest) {
        auto request = std::move(_createRequest);
        if (auto bundle = request->assetBundle()) bundle->Unload(true);
    }
    // A completed loader keeps its bundle; DoDispose unloads that one.
    if (_manifestBundle && !IsCompleted) {
        _manifestBundle->Unload(true);
        _manifestBundle.reset();
    }
}

void AssetBundleManifestLoader::DoDispose() {
    if (_manifestBundle) {
        _manifestBundle->Unload(true);
        _manifestBundle.reset();
    }
}
