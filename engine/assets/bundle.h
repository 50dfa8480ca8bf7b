// Asset bundles: archives of assets opened from files, synchronously or on
// the worker pool, with the bundle manifest that lists their dependencies.
//
// A bundle stays loaded (and findable by its name) until Unload. Loading an
// object twice gives the same object. Unload(false) frees the file data and
// keeps the objects already loaded; Unload(true) destroys them too.
// Requests finish on the main thread: in the frame loop's message phase, or
// at once when their result is asked for before that.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/assets/archive.h"
#include "engine/assets/asset.h"

namespace engine {

class Player;

// The object "AssetBundleManifest" of the manifest bundle.
class AssetBundleManifest : public Asset {
    ENGINE_OBJECT(AssetBundleManifest)
  public:
    using Asset::Asset;
    // Bundle name -> its direct dependencies, in the order the build wrote.
    void SetBundles(std::map<std::string, std::vector<std::string>> deps) { deps_ = std::move(deps); }
    std::vector<std::string> GetAllAssetBundles() const;
    std::vector<std::string> GetDirectDependencies(const std::string& bundle) const;
    // Transitive dependencies, depth first in the direct lists' order, each
    // once, never the bundle itself (cycles end where they close).
    std::vector<std::string> GetAllDependencies(const std::string& bundle) const;

  protected:
    void ReleaseData() override { deps_.clear(); }

  private:
    std::map<std::string, std::vector<std::string>> deps_;
};

class AsyncOperation {
  public:
    virtual ~AsyncOperation() = default;
    // Polling finishes a request whose background part is done.
    virtual bool isDone() = 0;
    virtual float progress() { return isDone() ? 1.0f : 0.0f; }
};

class AssetBundle;
class AssetBundleRequest;

class AssetBundleCreateRequest : public AsyncOperation {
  public:
    bool isDone() override;
    // The bundle, null when it failed; finishes the request at once when it
    // is still running (blocks until the file is read).
    std::shared_ptr<AssetBundle> assetBundle();

    struct Job;  // internal

  private:
    friend class AssetBundle;
    void Finish(bool wait);
    std::shared_ptr<Job> job_;
    std::shared_ptr<AssetBundle> bundle_;
    bool done_ = false;
};

class AssetBundle : public Object, public std::enable_shared_from_this<AssetBundle> {
    ENGINE_OBJECT(AssetBundle)
  public:
    ~AssetBundle() override;

    // Opens a bundle file. The path may carry "file://" or "jar:file://" and
    // may name a member of a zip package as "<package>!/<member>". Null, with
    // a console error, when the file is missing, corrupt, or a bundle of the
    // same name is already loaded.
    static std::shared_ptr<AssetBundle> LoadFromFile(const std::string& path);
    static std::shared_ptr<AssetBundleCreateRequest> LoadFromFileAsync(const std::string& path);
    static std::shared_ptr<AssetBundle> LoadFromMemory(std::string bytes);

    static std::vector<std::shared_ptr<AssetBundle>> GetAllLoadedAssetBundles();
    static std::shared_ptr<AssetBundle> FindLoaded(const std::string& bundleName);
    static void UnloadAllAssetBundles(bool unloadAllObjects);

    // The first object of that name (case-insensitive) whose type satisfies
    // `type`; null when there is none or it does not decode.
    AssetPtr LoadAsset(const std::string& assetName, const TypeInfo& type);
    template <class T>
    std::shared_ptr<T> LoadAsset(const std::string& assetName) {
        return std::static_pointer_cast<T>(LoadAsset(assetName, T::StaticType()));
    }
    // Every object of that name whose type satisfies `type` (an atlas
    // texture's sprites share the texture's name), in archive order.
    std::vector<AssetPtr> LoadAssetWithSubAssets(const std::string& assetName, const TypeInfo& type);
    // Every object whose type satisfies `type`, in archive order.
    std::vector<AssetPtr> LoadAllAssets(const TypeInfo& type);
    std::shared_ptr<AssetBundleRequest> LoadAssetAsync(const std::string& assetName, const TypeInfo& type);
    std::shared_ptr<AssetBundleRequest> LoadAllAssetsAsync(const TypeInfo& type);

    std::vector<std::string> GetAllAssetNames() const;
    bool Contains(const std::string& assetName) const;
    bool isLoaded() const { return archive_ != nullptr; }
    // Objects loaded from this bundle that it still keeps.
    size_t loadedObjectCount() const { return loaded_.size(); }

    void Unload(bool unloadAllLoadedObjects);

    // Drops kept objects nobody else holds (Resources::UnloadUnusedAssets).
    size_t DropUnusedObjects();

    // Opens an archive that is not registered among the loaded bundles
    // (the built-in resources).
    static std::shared_ptr<AssetBundle> OpenDetached(std::string bytes, const std::string& origin);

  private:
    friend class AssetBundleRequest;
    friend class AssetBundleCreateRequest;
    explicit AssetBundle(BundleArchive archive);
    static std::shared_ptr<AssetBundle> Register(BundleArchive archive, const std::string& origin);
    // Entries of that name (any name when null) whose type satisfies `type`.
    std::vector<size_t> Matches(const std::string* assetName, const TypeInfo& type) const;
    AssetPtr LoadEntry(size_t index);
    AssetPtr Adopt(size_t index, struct PreparedAsset&& p);
    AssetPtr ResolveRef(const std::string& bundle, const std::string& name, const std::string& type);

    std::unique_ptr<BundleArchive> archive_;
    std::vector<std::string> lowerNames_;
    std::map<size_t, AssetPtr> loaded_;
    std::vector<bool> linking_;  // entries being built (reference cycles)
    bool registered_ = false;
    std::string registeredName_;  // its key among the loaded bundles
};

class AssetBundleRequest : public AsyncOperation {
  public:
    bool isDone() override;
    // First result (null on failure); finishes at once when still running.
    AssetPtr asset();
    std::vector<AssetPtr> allAssets();

    struct Job;  // internal

  private:
    friend class AssetBundle;
    void Finish(bool wait);
    std::shared_ptr<Job> job_;
    std::weak_ptr<AssetBundle> bundle_;
    std::vector<AssetPtr> results_;
    bool done_ = false;
};

}  // namespace engine
