// Takes one asset out of the bundle that holds it. The URL is an asset path;
// the bundle is ResModule::GetABUrl(path) and the object's name inside it
// ResModule::GetResName(path).
#pragma once

#include <memory>
#include <string_view>

#include "res/loader/AbstractLoader.h"

class AssetBundleLoader;

class AssetLoader : public AbstractLoader {
    QEL_LOADER_CLASS(AssetLoader, AbstractLoader)
  public:
    static std::shared_ptr<AssetLoader> Loader(std::string_view url, const engine::TypeInfo& type,
                                               ::LoaderMode loaderMode);

    void Init(const std::string& url, const engine::TypeInfo& type, ::LoaderMode loaderMode) override;
    void Load() override;
    void LoadAsync() override;
    void DoDispose() override;

    // How many live loaders hand `obj` out (tests).
    static int HandOutCount(const engine::Object* obj);

  protected:
    // Takes the asset (all = every object of the type, as an array) out of
    // the bundle, synchronously or as a frame task.
    void LoadFromBundle(bool all);
    engine::Task LoadFromBundleTask(bool all);
    // After a bundle load: records the outcome, gives back the bundle hold
    // at once when the resource cache is off. False on failure.
    bool SettleBundle(const std::shared_ptr<AssetBundleLoader>& bundle);
    // Finishes and, when this loader is the one that hands the result out,
    // counts what it hands out: an object is unloaded only by the last
    // live loader handing it out.
    void Finish(ResultPtr result);
    // Gives back this loader's count on `obj`; true when no other live
    // loader hands it out, so that it may be unloaded.
    static bool Untrack(const engine::Object* obj);
    static void Track(const engine::Object* obj);
    static bool IsUnloadKind(const engine::TypeInfo& type);
};
