/*
 * Loads all objects of one type from a bundle by running AssetLoader's shared bundle code with its
 * "all" switch on. The result is an AssetArray whose elements were counted one by one in Finish,
 * so DoDispose gives them back one by one.
 */
#include "res/facade/AssetsLoader.h"

#include "core/EngineConfig.h"
#include "engine/assets/bundle.h"
#include "engine/assets/template.h"
#include "engine/resources.h"
#include "res/facade/AssetArray.h"
#include "res/loader/AssetBundleLoader.h"

std::shared_ptr<AssetsLoader> AssetsLoader::Loader(std::string_view url, const engine::TypeInfo& type,
                                                   ::LoaderMode loaderMode) {
    return AutoNew<AssetsLoader>(url, type, loaderMode);
}

void AssetsLoader::Load() {
    LoadFromBundle(true);
}

void AssetsLoader::LoadAsync() {
    if (!StartLoadTask(LoadFromBundleTask(true))) Finish(nullptr);
}

void AssetsLoader::DoDispose() {
    if (!IsTrulySuccess()) return;
    auto* arr = dynamic_cast<AssetArray*>(ResultObject.get());
    if (!arr) return;
    bool cache = qel::EngineConfig::Instance()->UseResCache;
    // The element type that was asked for decides for the whole array, not the type of each
    // object.
    bool unload = cache && IsUnloadKind(*arr->ElementType) &&
                  !arr->ElementType->IsA(engine::GameObjectTemplate::StaticType());
    // Untrack stands first in the test below so that the counts drop even when nothing is to be
    // unloaded. It returns false for a null element.
    for (size_t i = arr->Items.size(); i-- > 0;) {
        engine::Asset* a = arr->Items[i].get();
        // Only the last loader handing an element out unloads it.
        if (Untrack(a) && unload && a) engine::Resources::UnloadAsset(a);
    }
}
