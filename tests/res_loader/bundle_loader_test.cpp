// Bundle loading on real bundles built by qel-pack: the manifest, sync and
// async loads with dependencies, a failing dependency, cycles, a restart
// during async loads, packaged bundles inside an .apk.
#include <gtest/gtest.h>

#include "Content.h"
#include "LoaderFixture.h"
#include "engine/assets/bundle.h"
#include "res/loader/AssetBundleLoader.h"
#include "res/loader/AssetBundleManifestLoader.h"
#include "res/loader/BundleLoader.h"

namespace fs = std::filesystem;

namespace {

// Bundle loaders are registered under a URL together with this result type, so a lookup has to
// pass both.
const engine::TypeInfo& BundleType() {
    return engine::AssetBundle::StaticType();
}

// Looks in the finished loaders alone: a URL that is still loading gives null here. The returned
// pointer keeps the object readable but adds nothing to RefCount, which is why the counts checked
// below are exact.
std::shared_ptr<AssetBundleLoader> Cached(const std::string& url) {
    return AbstractLoader::GetCacheLoader<AssetBundleLoader>(url, BundleType());
}

// -1 means no finished loader is registered, while 0 means one is registered that nobody holds.
// The tests use the difference to tell a disposed bundle from one that is merely unused.
int Count(const std::string& url) {
    auto l = Cached(url);
    return l ? l->RefCount : -1;
}

// The content has to be written and packed before the player starts, and the manifest is loaded
// last because dependency lists come from it. The ASSERT in SetUp keeps a test body from running
// without a manifest.
struct BundleLoading : loadertest::PlayerFixture {
    loadertest::Content content{dir.path()};
    void SetUp() override {
        content.WriteGame();
        content.Pack();
        StartPlayer();
        ASSERT_TRUE(AssetBundleLoader::ReloadManifest());
    }
    // The manifest is given up before the base fixture stops the player. The check comes after
    // that stop, so it also sees bundles that a loader should have closed during shutdown.
    void TearDown() override {
        AssetBundleLoader::Clear();
        loadertest::PlayerFixture::TearDown();
        EXPECT_TRUE(engine::AssetBundle::GetAllLoadedAssetBundles().empty())
            << "no bundle outlives its loader";
    }
};

TEST_F(BundleLoading, ManifestIsLoadedOnceAndKept) {
    auto manifest = AssetBundleLoader::Manifest();
    ASSERT_TRUE(manifest);
    auto loader = AbstractLoader::GetCacheLoader<AssetBundleManifestLoader>(
        "Linux", engine::AssetBundleManifest::StaticType());
    ASSERT_TRUE(loader);
    // The number itself does not matter, only that the LoadManifest call below leaves it
    // unchanged.
    int count = loader->RefCount;
    EXPECT_TRUE(AssetBundleLoader::LoadManifest(false));
    EXPECT_EQ(loader->RefCount, count) << "a held manifest is not loaded again";
    EXPECT_TRUE(AssetBundleLoader::ReloadManifest());
    EXPECT_EQ(AssetBundleLoader::Manifest(), manifest) << "the registered loader gives the same manifest";
    EXPECT_EQ(AssetBundleLoader::GetABDependencies("g/top.bytes"),
              (std::vector<std::string>{"g/base.bytes", "g/mid.bytes"}));
    // The full closure equals the direct list here: g/top names both bundles itself, and g/mid
    // adds g/base again, which must not appear twice. The vector comparison fixes the order as
    // well.
    EXPECT_EQ(AssetBundleLoader::GetAllABDependencies("g/top.bytes"),
              (std::vector<std::string>{"g/base.bytes", "g/mid.bytes"}));
}

TEST_F(BundleLoading, FailedManifestIsAnEmptyManifest) {
    // Clear lets go of the held manifest and ReleaseAll empties the registry. Both are needed for
    // the reload to go back to the file, which has been removed by then.
    AssetBundleLoader::Clear();
    fs::remove(content.pkg / "Bundles/Linux/Linux");
    AbstractLoader::ReleaseAll();
    qeltest::ConsoleCapture console;
    EXPECT_FALSE(AssetBundleLoader::ReloadManifest());
    EXPECT_TRUE(console.Contains("Load Manifest Failed"));
    EXPECT_TRUE(console.Contains("res info is null."));
    EXPECT_TRUE(AssetBundleLoader::GetABDependencies("g/top.bytes").empty());
    EXPECT_TRUE(AssetBundleLoader::GetAllABDependencies("g/top.bytes").empty());
    EXPECT_TRUE(console.Contains("no manifest loaded"));
    // Bundles still load, without their dependencies.
    auto l = AssetBundleLoader::Loader("g/base.bytes", LoaderMode::Sync);
    l->Start();
    EXPECT_TRUE(l->IsTrulySuccess());
    l->Release(true);
}

TEST_F(BundleLoading, SyncLoadHoldsItsDependenciesUntilDisposed) {
    auto top = AssetBundleLoader::Loader("g/top.bytes", LoaderMode::Sync);
    ASSERT_EQ(top->Dependencies.size(), 2u);
    // The dependency records are filled from the manifest when the loader is created, but they
    // carry no hold until Start has loaded them.
    EXPECT_FALSE(top->Dependencies[0].IsSuccess);
    top->Start();
    ASSERT_TRUE(top->IsTrulySuccess());
    EXPECT_TRUE(top->Dependencies[0].IsSuccess && top->Dependencies[1].IsSuccess);
    EXPECT_EQ(Count("g/base.bytes"), 2) << "held by g/top and g/mid";
    EXPECT_EQ(Count("g/mid.bytes"), 1);
    auto mat = top->Bundle()->LoadAsset("top", engine::Asset::StaticType());
    EXPECT_TRUE(mat);
    // Only g/top joins the unused list. g/mid and g/base still have counts of 1 and 2, because an
    // unused loader keeps its dependencies until it is disposed.
    top->Release();
    EXPECT_EQ(AbstractLoader::UnusedABCount(), 1u);
    // With a threshold of 0 a run keeps no unused bundle. Disposing g/top drops g/mid to 0 and
    // g/base to 1; disposing g/mid then drops g/base to 0. The whole chain has to finish within
    // the single run below.
    AbstractLoader::ABLoaderDisposeThreshold = 0;
    AbstractLoader::ForceGCCollect();
    EXPECT_EQ(AbstractLoader::UnusedABCount(), 0u) << "a disposal gives the dependencies back, which follow";
    EXPECT_EQ(Count("g/base.bytes"), -1);
    EXPECT_TRUE(engine::AssetBundle::GetAllLoadedAssetBundles().size() == 1u) << "only the manifest bundle";
}

TEST_F(BundleLoading, CacheForeverBundlesStay) {
    qel::EngineConfig::Instance()->InitConfig(R"({"cache_abs": ["g/base.bytes"]})");
    auto l = AssetBundleLoader::Loader("g/base.bytes", LoaderMode::Sync);
    l->Start();
    l->Release();
    // The count is 0 here, yet a bundle named in cache_abs is not put on the unused list.
    EXPECT_FALSE(l->IsUnused());
    // Low memory sets the disposal thresholds to 0, so the run would take any bundle on the unused
    // list. Surviving it shows that the loader was never listed; ReleaseAll ends it all the same.
    AbstractLoader::SetIsLowMemory(true);
    AbstractLoader::ForceGCCollect();
    EXPECT_FALSE(l->IsDisposed);
    AbstractLoader::ReleaseAll();
    EXPECT_TRUE(l->IsDisposed);
}

TEST_F(BundleLoading, SyncMeetingAsyncTakesOverTheRunningOpen) {
    qeltest::ConsoleCapture console;
    auto async = AssetBundleLoader::Loader("g/base.bytes", LoaderMode::Async);
    std::vector<AbstractLoader::ResultPtr> results;
    // A failure is stored as a null pointer, so the size of the vector counts the calls and its
    // elements tell which of them succeeded.
    async->AddCallback(
        [&](bool ok, const AbstractLoader::ResultPtr& r) { results.push_back(ok ? r : nullptr); });
    async->Start();
    ASSERT_TRUE(async->CreateRequest()) << "no dependencies: the open starts at once";
    auto sync = AssetBundleLoader::Loader("g/base.bytes", LoaderMode::Sync);
    sync->AddCallback(
        [&](bool ok, const AbstractLoader::ResultPtr& r) { results.push_back(ok ? r : nullptr); });
    // The asynchronous open is already in flight and no frame has run since. The synchronous
    // loader has to finish that same request inside Start; opening the file a second time would
    // produce the "already loaded" message checked below.
    sync->Start();
    ASSERT_TRUE(sync->IsTrulySuccess());
    // The asynchronous loader notices the finished bundle when its task runs again, so it needs
    // frames although the bundle is already open.
    Frames(2);
    ASSERT_TRUE(async->IsCompleted);
    EXPECT_TRUE(async->IsAbandon);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_TRUE(results[0]);
    EXPECT_EQ(results[0], results[1]) << "one bundle, opened once";
    // One hold is the synchronous request's own, the other came over from the abandoned loader.
    // Both are therefore released through sync, and async gets no Release.
    EXPECT_EQ(sync->RefCount, 2);
    EXPECT_FALSE(console.Contains("already loaded"));
    sync->Release();
    sync->Release(true);
}

TEST_F(BundleLoading, AsyncLoadFindsTheCachedBundle) {
    auto sync = AssetBundleLoader::Loader("g/mid.bytes", LoaderMode::Sync);
    sync->Start();
    auto async = AssetBundleLoader::Loader("g/mid.bytes", LoaderMode::Async);
    EXPECT_EQ(async, sync) << "a cached loader answers every mode";
    async->Start();
    // Each call to Loader takes a hold, even when it returns an existing object, so two requests
    // need two releases.
    EXPECT_EQ(sync->RefCount, 2);
    sync->Release();
    sync->Release();
}

TEST_F(BundleLoading, FailingSecondDependencyRestoresCounts) {
    // This hold keeps g/base registered at count 1 throughout. The failing load raises it to 2 and
    // must bring it back to 1; without the hold there would be no stable count to compare.
    auto base = AssetBundleLoader::Loader("g/base.bytes", LoaderMode::Sync);
    base->Start();
    ASSERT_EQ(base->RefCount, 1);
    for (LoaderMode mode : {LoaderMode::Sync, LoaderMode::Async}) {
        qeltest::ConsoleCapture console;
        auto fx = AssetBundleLoader::Loader("g/fx.bytes", mode);
        // Starts as true, so the check below fails if the callback is not called.
        bool ok = true;
        fx->AddCallback([&](bool s, const AbstractLoader::ResultPtr&) { ok = s; });
        fx->Start();
        FramesUntil([&] { return fx->IsCompleted; });
        EXPECT_FALSE(ok);
        EXPECT_TRUE(fx->IsDisposed);
        EXPECT_EQ(base->RefCount, 1) << "the first dependency's hold went back";
        EXPECT_EQ(Count("g/broken.bytes"), -1);
        // The failed loader is already disposed, but the caller still gives back its own hold, as
        // it would after a success.
        fx->Release();
    }
    base->Release(true);
}

TEST_F(BundleLoading, CyclesFinishAndPinNothing) {
    for (LoaderMode mode : {LoaderMode::Sync, LoaderMode::Async}) {
        auto a = AssetBundleLoader::Loader("g/ca.bytes", mode);
        int calls = 0;
        // Adds 1 for a successful call and 0 for a failed one, so the expected 1 means exactly one
        // success was reported.
        a->AddCallback([&](bool ok, const AbstractLoader::ResultPtr&) { calls += ok; });
        a->Start();
        // If each bundle waited for the other, the load would run into the limit of 20 frames. The
        // limit turns such a deadlock into a failed check instead of a hang.
        int frames = FramesUntil([&] { return a->IsCompleted; }, 20);
        EXPECT_TRUE(a->IsTrulySuccess()) << static_cast<int>(mode);
        EXPECT_LT(frames, 20);
        EXPECT_EQ(calls, 1);
        auto b = Cached("g/cb.bytes");
        ASSERT_TRUE(b);
        EXPECT_TRUE(b->IsTrulySuccess());
        // Loaded together, the materials see each other's textures.
        auto ma = a->Bundle()->LoadAsset("a", engine::Asset::StaticType());
        EXPECT_TRUE(ma);
        // This is the only outside hold. If the two loaders counted each other as holders, neither
        // would reach 0 and the run below could not dispose them.
        a->Release();
        AbstractLoader::ABLoaderDisposeThreshold = 0;
        AbstractLoader::ForceGCCollect();
        EXPECT_EQ(Count("g/ca.bytes"), -1);
        EXPECT_EQ(Count("g/cb.bytes"), -1) << "the cycle does not keep itself alive";
        // The threshold is static, so it is put back before the next mode starts.
        AbstractLoader::ABLoaderDisposeThreshold = 15;
    }
    // Both ends of the cycle requested at once.
    auto a = AssetBundleLoader::Loader("g/ca.bytes", LoaderMode::Async);
    // Each loader is now both a request of its own and a dependency of the other while both are
    // unfinished.
    auto b = AssetBundleLoader::Loader("g/cb.bytes", LoaderMode::Async);
    a->Start();
    b->Start();
    FramesUntil([&] { return a->IsCompleted && b->IsCompleted; }, 20);
    EXPECT_TRUE(a->IsTrulySuccess() && b->IsTrulySuccess());
    a->Release(true);
    b->Release(true);
    AbstractLoader::ABLoaderDisposeThreshold = 0;
    AbstractLoader::ForceGCCollect();
}

TEST_F(BundleLoading, FiftyDependenciesFinishInBoundedFrames) {
    auto many = AssetBundleLoader::Loader("g/many.bytes", LoaderMode::Async);
    ASSERT_EQ(many->Dependencies.size(), 50u);
    many->Start();
    int frames = FramesUntil([&] { return many->IsCompleted; });
    EXPECT_TRUE(many->IsTrulySuccess());
    // Opening the bundles one after another, at a frame or more each, would take about fifty
    // frames, far beyond this bound.
    EXPECT_LE(frames, 4) << "dependencies load side by side";
    many->Release(true);
    AbstractLoader::ReleaseAll();
}

TEST_F(BundleLoading, RestartDuringAsyncLoadsLeavesNoOrphanBundle) {
    std::vector<std::shared_ptr<AssetBundleLoader>> loaders;
    // The mix covers a bundle with dependencies, one without, one with fifty and one in a cycle.
    // g/base is requested directly and is also a dependency of g/top.
    for (const char* url : {"g/top.bytes", "g/base.bytes", "g/many.bytes", "g/ca.bytes"}) {
        loaders.push_back(AssetBundleLoader::Loader(url, LoaderMode::Async));
        loaders.back()->Start();
    }
    int calls = 0;
    // Adding callbacks after Start is early enough, because no frame has run and the asynchronous
    // loads cannot have finished.
    for (auto& l : loaders) l->AddCallback([&](bool, const AbstractLoader::ResultPtr&) { ++calls; });
    AbstractLoader::ReleaseAll();
    AssetBundleLoader::ReloadManifest();
    // Gives the interrupted opens time to finish. A bundle that such an open left behind would
    // show up in the list below.
    Frames(5);
    EXPECT_EQ(calls, 0);
    auto loaded = engine::AssetBundle::GetAllLoadedAssetBundles();
    EXPECT_EQ(loaded.size(), 1u) << "only the manifest bundle of the new registry";
    // The same bundles load again after the restart.
    auto again = AssetBundleLoader::Loader("g/base.bytes", LoaderMode::Async);
    again->Start();
    FramesUntil([&] { return again->IsCompleted; });
    EXPECT_TRUE(again->IsTrulySuccess());
    again->Release(true);
    AbstractLoader::ReleaseAll();
}

TEST_F(BundleLoading, CatalogueEntryLookupTakesTheLaterDuplicate) {
    qeltest::WriteFile(
        fs::path(QELDef::DataResPathNoFileProtocol()) / "version.json",
        R"({"resources": [{"path": "g/x.bytes", "resource": "x1", "md5": "a", "size": 1, "force": 0},
                                         {"path": "g/x.bytes", "resource": "x2", "md5": "b", "size": 2, "force": 1}]})");
    AssetBundleLoader::LoadManifest(false);  // marks the caches stale
    // Both entries have the path g/x.bytes; the one with resource x2 comes later in the array and
    // is the one returned.
    auto entry = AssetBundleLoader::GetBundleVersionInfo("g/x.bytes");
    ASSERT_TRUE(entry);
    EXPECT_STREQ((*entry)["resource"].GetString(), "x2");
    qeltest::ConsoleCapture console;
    EXPECT_FALSE(AssetBundleLoader::GetBundleVersionInfo("g/none.bytes"));
    EXPECT_TRUE(console.Contains("_versionJsonDict[g/none.bytes] is null."));
}

// Has no SetUp of its own, because the test needs an Android package and its own player
// configuration before the player starts.
struct ApkBundles : loadertest::PlayerFixture {};

TEST_F(ApkBundles, PackagedBundlesOpenThroughJarFile) {
    loadertest::Content content(dir.path());
    content.WriteGame();
    content.Pack("Android");
    engine::PlayerConfig cfg;
    cfg.platform = engine::RuntimePlatform::Android;
    cfg.dataPath = content.apk.string();
    cfg.streamingAssetsPath = "jar:file://" + content.apk.string() + "!/assets";
    StartPlayer(cfg);
    ASSERT_TRUE(AssetBundleLoader::ReloadManifest());
    auto info = ResModule::GetResInfo("g/mid.bytes", false, false);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->GetPathType(), PathType::InApp);
    // rfind with position 0 can match only at the start of the string, so a result of 0 means the
    // path begins with the prefix.
    EXPECT_EQ(AssetBundleLoader::BundleFilePath(info->Url(), true).rfind("jar:file://", 0), 0u);
    for (LoaderMode mode : {LoaderMode::Sync, LoaderMode::Async}) {
        auto l = AssetBundleLoader::Loader("g/mid.bytes", mode);
        l->Start();
        FramesUntil([&] { return l->IsCompleted; });
        EXPECT_TRUE(l->IsTrulySuccess());
        l->Release(true);
        // Disposing g/mid leaves its dependency g/base unused but open. The run closes it, so that
        // the second mode starts from nothing and the direct load further down is not a second
        // open of the same bundle.
        AbstractLoader::ABLoaderDisposeThreshold = 0;
        AbstractLoader::ForceGCCollect();
    }
    auto direct = qel::BundleLoader::LoadAssetBundle("G/Base.bytes");
    ASSERT_TRUE(direct) << "lower-cased, resolved and opened outside the registry";
    EXPECT_EQ(Cached("g/base.bytes"), nullptr);
    // The bundle was opened without a loader, so no count or disposal run will close it; the
    // caller has to unload it.
    direct->Unload(true);
    EXPECT_FALSE(qel::BundleLoader::LoadAssetBundle("g/none.bytes"));
    // This fixture has no TearDown that clears the manifest, so the test does it before the player
    // stops.
    AssetBundleLoader::Clear();
    AbstractLoader::ReleaseAll();
}

}  // namespace
