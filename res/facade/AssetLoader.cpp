/*
 * Takes one asset, or every object of a type, out of a bundle and counts how many live loaders
 * hand each object out. Init derives the bundle's URL from the asset path; the synchronous path
 * and the frame task then both start a bundle loader, pass it to SettleBundle and end in Finish.
 * Finish raises the counts in the shared HandedOut map and DoDispose lowers them, so that
 * disposing a loader leaves alone an object another one still hands out.
 */
#include "res/facade/AssetLoader.h"

#include <unordered_map>

#include "core/EngineConfig.h"
#include "engine/assets/animation_clip.h"
#include "engine/assets/audio.h"
#include "engine/assets/bundle.h"
#include "engine/assets/material.h"
#include "engine/assets/template.h"
#include "engine/resources.h"
#include "res/facade/AssetArray.h"
#include "res/loader/AssetBundleLoader.h"
#include "res/module/ResModule.h"

namespace {

// Live loaders handing out each object (several loaders may: a sprite on
// its own and in its atlas's array, one object under two requested types).
std::unordered_map<const engine::Object*, int>& HandedOut() {
    static std::unordered_map<const engine::Object*, int> m;
    return m;
}

bool UseResCache() {
    return qel::EngineConfig::Instance()->UseResCache;
}

}  // namespace

std::shared_ptr<AssetLoader> AssetLoader::Loader(std::string_view url, const engine::TypeInfo& type,
                                                 ::LoaderMode loaderMode) {
    return AutoNew<AssetLoader>(url, type, loaderMode);
}

void AssetLoader::Init(const std::string& url, const engine::TypeInfo& type, ::LoaderMode loaderMode) {
    AbstractLoader::Init(url, type, loaderMode);
    Dependency = ::Dependency(&AssetBundleLoader::StaticClass(), ResModule::GetABUrl(url, false),
                              &engine::AssetBundle::StaticType(), false);
}

int AssetLoader::HandOutCount(const engine::Object* obj) {
    auto it = HandedOut().find(obj);
    return it == HandedOut().end() ? 0 : it->second;
}

void AssetLoader::Track(const engine::Object* obj) {
    if (obj) ++HandedOut()[obj];
}

// With a count of 2, the first call leaves 1 and returns false; the second reaches 0, erases the
// entry and returns true. An object that was not counted also gives true, while null gives false.
bool AssetLoader::Untrack(const engine::Object* obj) {
    if (!obj) return false;
    auto it = HandedOut().find(obj);
    if (it == HandedOut().end()) return true;
    if (--it->second > 0) return false;
    HandedOut().erase(it);
    return true;
}

void AssetLoader::Finish(ResultPtr result) {
    OnFinish(std::move(result));
    // Tested after OnFinish, so that only a loader that ended well and is still live takes a
    // count. DoDispose tests IsTrulySuccess as well, so a failed load gives nothing back.
    if (!IsTrulySuccess() || IsDisposed) return;
    if (auto* arr = dynamic_cast<const AssetArray*>(ResultObject.get()))
        for (auto& a : arr->Items) Track(a.get());
    else
        Track(ResultObject.get());
}

bool AssetLoader::SettleBundle(const std::shared_ptr<AssetBundleLoader>& loader) {
    if (!loader) return false;
    if (!loader->IsCompleted) {
        Dependency.IsSuccess = false;
        return false;
    }
    // The hold is recorded against the loader that carries it now.
    std::string url = Dependency.Url;
    // Assigned before the error test, so a failed bundle load is recorded too. The URL had to be
    // copied first because this replaces it, and the cache lookup below needs it as its key.
    Dependency = loader->ToDependency();
    if (loader->IsError || !loader->Bundle()) return false;
    // Without the resource cache the bundle is not kept for the asset;
    // disposing this loader later gives back once more, which does nothing
    // at a count of 0.
    if (!UseResCache())
        if (auto cached = GetCacheLoader<AssetBundleLoader>(url, engine::AssetBundle::StaticType()))
            cached->Release();
    return true;
}

void AssetLoader::LoadFromBundle(bool all) {
    auto loader = AssetBundleLoader::Loader(Dependency.Url, ::LoaderMode::Sync);
    if (loader) loader->Start();
    if (!SettleBundle(loader)) {
        Finish(nullptr);
        return;
    }
    if (all)
        Finish(std::make_shared<AssetArray>(*Type, loader->Bundle()->LoadAllAssets(*Type)));
    else
        Finish(loader->Bundle()->LoadAsset(ResModule::GetResName(Url), *Type));
}

engine::Task AssetLoader::LoadFromBundleTask(bool all) {
    // Keeps this loader alive while the task is suspended, as the code after each wait uses its
    // members. The raw pointers in the wait conditions are covered the same way by the shared
    // pointers in this frame.
    auto self = shared_from_this();
    auto loader = AssetBundleLoader::Loader(Dependency.Url, ::LoaderMode::Async);
    if (loader) {
        loader->Start();
        if (!loader->IsCompleted) {
            AssetBundleLoader* l = loader.get();
            co_await engine::Until{[l] { return l->IsCompleted; }};
        }
    }
    if (!SettleBundle(loader)) {
        Finish(nullptr);
        co_return;
    }
    auto request = all ? loader->Bundle()->LoadAllAssetsAsync(*Type)
                       : loader->Bundle()->LoadAssetAsync(ResModule::GetResName(Url), *Type);
    if (!request->isDone()) {
        engine::AssetBundleRequest* r = request.get();
        co_await engine::Until{[r] { return r->isDone(); }};
    }
    if (all)
        Finish(std::make_shared<AssetArray>(*Type, request->allAssets()));
    else
        Finish(request->asset());
}

void AssetLoader::Load() {
    LoadFromBundle(false);
}

void AssetLoader::LoadAsync() {
    // If the task cannot be started, the loader is finished without a result instead of being left
    // open.
    if (!StartLoadTask(LoadFromBundleTask(false))) Finish(nullptr);
}

// IsA also accepts derived types. A kind added here must derive from engine::Asset, because
// DoDispose casts to it on the strength of this test alone.
bool AssetLoader::IsUnloadKind(const engine::TypeInfo& t) {
    return t.IsA(engine::RuntimeAnimatorController::StaticType()) || t.IsA(engine::AudioClip::StaticType()) ||
           t.IsA(engine::VideoClip::StaticType()) || t.IsA(engine::Material::StaticType()) ||
           t.IsA(engine::Sprite::StaticType()) || t.IsA(engine::TextAsset::StaticType()) ||
           t.IsA(engine::Texture::StaticType()) || t.IsA(engine::AnimationClip::StaticType());
}

void AssetLoader::DoDispose() {
    if (!IsTrulySuccess() || !ResultObject) return;
    // The count is given back before the cache test, so it stays right when the resource cache is
    // off and nothing is unloaded here.
    bool last = Untrack(ResultObject.get());
    if (!UseResCache()) return;
    const engine::TypeInfo& t = ResultObject->GetType();
    if (t.IsA(engine::GameObjectTemplate::StaticType())) {
        // A template just loses this loader's reference; it does not go through UnloadAsset.
        ResultObject.reset();
        return;
    }
    // Another live loader still hands the object out: it stays loaded.
    if (last && IsUnloadKind(t))
        engine::Resources::UnloadAsset(static_cast<engine::Asset*>(ResultObject.get()));
}
