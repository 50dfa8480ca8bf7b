// The loading facade: the hand-out rule and cache types, the delayed-release
// sweep, asynchronous loads and their callbacks, low memory, progress
// listeners and downloads into the resource directory.
#include <gtest/gtest.h>

#include "FacadeFixture.h"
#include "common/ConsoleCapture.h"
#include "engine/assets/material.h"
#include "res/facade/AssetArray.h"
#include "res/facade/LoaderHold.h"
#include "res/loader/LoaderCacheConsts.h"
#include "support/ScriptHost.h"

namespace fs = std::filesystem;
using facadetest::FacadeFixture;
using qel::LoaderCacheConsts;

namespace {

// Checks who holds a loader after the facade has handed out its asset, and when that hold goes
// back. With the cache off it is returned at once, or after the callback for asynchronous loads.
// With the cache on it goes to a type set, a scene object or a list swept every tenth frame. The
// tests choose the mode with UseCache and read RefCount and PendingReleases. Later tests cover low
// memory and progress listeners, and a second fixture records download callbacks.
const engine::TypeInfo& Tex() {
    return engine::Texture2D::StaticType();
}
constexpr const char* kTex = "g/base/t.png";

struct Facade : FacadeFixture {};

TEST_F(Facade, CacheOffLoadGivesTheHoldBackAtOnce) {
    UseCache(false);
    auto asset = facade->Load(kTex, Tex(), nullptr);
    ASSERT_TRUE(asset);
    ASSERT_TRUE(Cached(kTex));
    // The loader is still in the cache although nobody holds it: giving the hold back does not
    // remove it at once.
    EXPECT_EQ(Cached(kTex)->RefCount, 0);
    EXPECT_EQ(facade->PendingReleases(), 0u);
    auto none = facade->Load("g/base/missing.png", Tex(), nullptr);
    EXPECT_FALSE(none);
    auto many =
        facade->Load(std::vector<std::string>{kTex, "g/base/missing.png", "g/mid/tm.png"}, Tex(), nullptr);
    ASSERT_EQ(many.size(), 3u);
    EXPECT_TRUE(many[0] && !many[1] && many[2]) << "in input order, null for the failure";
}

TEST_F(Facade, CacheTypes) {
    UseCache(true);
    // Type 1: released at once, the type remembered.
    facade->Load(kTex, Tex(), nullptr, LoaderCacheConsts::NOCACHE);
    ASSERT_TRUE(Cached(kTex));
    EXPECT_EQ(Cached(kTex)->RefCount, 0);
    EXPECT_EQ(Cached(kTex)->CacheType(), LoaderCacheConsts::NOCACHE);
    // Type 2 is kept; a later request with -1 keeps it under type 2.
    auto tm = facade->Load("g/mid/tm.png", Tex(), nullptr, LoaderCacheConsts::ALWAYS);
    // Fetched before the second request, so the checks below follow the same loader through both
    // loads.
    auto l = Cached("g/mid/tm.png");
    facade->Load("g/mid/tm.png", Tex(), nullptr, LoaderCacheConsts::AUTO);
    EXPECT_EQ(l->CacheType(), LoaderCacheConsts::ALWAYS);
    EXPECT_TRUE(facade->IsInTypeSet(2, l.get()));
    // One hold for each of the two loads. The type set keeps both, and ReleaseLodersByType has to
    // return both to reach 0.
    EXPECT_EQ(l->RefCount, 2);
    EXPECT_FALSE(facade->GetLoaderByInstanceID(tm->GetInstanceID())) << "kept by type, not by asset";
    facade->ReleaseLodersByType(2);
    EXPECT_EQ(l->RefCount, 0);
    EXPECT_FALSE(facade->IsInTypeSet(2, l.get()));
    // Types outside 2-99 without a scene object wait for the sweep and map
    // the asset back to its loader.
    auto m = facade->Load("g/mid/m.mat", engine::Material::StaticType(), nullptr, LoaderCacheConsts::CACHE);
    ASSERT_TRUE(m);
    EXPECT_EQ(facade->GetLoaderByInstanceID(m->GetInstanceID()),
              Cached("g/mid/m.mat", engine::Material::StaticType()));
    EXPECT_EQ(facade->PendingReleases(), 1u);
    // The loader is already waiting in the list, so this request adds no second entry.
    facade->Load("g/mid/m.mat", engine::Material::StaticType(), nullptr, LoaderCacheConsts::CACHE);
    EXPECT_EQ(facade->PendingReleases(), 1u);
    EXPECT_EQ(Cached("g/mid/m.mat", engine::Material::StaticType())->RefCount, 1)
        << "the extra hold goes back";
}

TEST_F(Facade, AtlasWithTypeTwoKeepsItsLoaderWithoutInstanceId) {
    UseCache(true);
    auto sprites = facade->LoadUAtlas("g/base/t.png", LoaderCacheConsts::ALWAYS, nullptr);
    // Atlases go through AssetsLoader under the Sprite type, so Cached, which looks for an
    // AssetLoader, would not find this one.
    auto l = AbstractLoader::GetCacheLoader<AssetsLoader>("g/base/t.png", engine::Sprite::StaticType());
    ASSERT_TRUE(l);
    EXPECT_TRUE(facade->IsInTypeSet(2, l.get()));
    EXPECT_EQ(l->RefCount, 1);
    EXPECT_TRUE(facade->LoadUAtlas("g/nothing/x.png", 2, nullptr).empty());
}

// The sweep runs every tenth frame; a loader added with the counter at 9
// and held only by the list survives one sweep more.
TEST_F(Facade, SweepTiming) {
    UseCache(true);
    struct Case {
        int framesBeforeAdd;  // frames after a sweep before the load
        int expectRelease;    // frames after the load until its release
    };
    // With a sweep every 10 frames, a load made 4 frames after one waits 10 - 4 = 6. A load at 9
    // is passed over by the sweep 1 frame later and goes with the next, so 1 + 10 = 11.
    for (Case c : {Case{0, 10}, Case{4, 6}, Case{8, 2}, Case{9, 11}}) {
        // Align to a sweep.
        while (facade->ReleaseCount() != 0) Frame();
        Frames(c.framesBeforeAdd);
        facade->Load(kTex, Tex(), nullptr);
        auto l = Cached(kTex);
        ASSERT_EQ(l->RefCount, 1);
        int n = 0;
        // The limit of 40 turns a hold that is never returned into a failed comparison instead of
        // an endless loop.
        while (l->RefCount > 0 && n < 40) {
            Frame();
            ++n;
        }
        EXPECT_EQ(n, c.expectRelease) << "added " << c.framesBeforeAdd << " frames after a sweep";
    }
}

TEST_F(Facade, SceneObjectTakesTheHoldUntilDestroyed) {
    UseCache(true);
    auto* go = engine::GameObject::Create("holder");
    auto asset = facade->Load(kTex, Tex(), go);
    auto l = Cached(kTex);
    EXPECT_EQ(l->RefCount, 1);
    // The scene object carries the hold, so nothing is left for the sweep to release.
    EXPECT_EQ(facade->PendingReleases(), 0u);
    EXPECT_EQ(facade->GetLoaderByInstanceID(asset->GetInstanceID()), l);
    engine::Object::Destroy(go);
    // The release is checked only after a frame has run, since Destroy does not act at once.
    Frame();
    EXPECT_EQ(l->RefCount, 0);
}

TEST_F(Facade, AsyncCallbackOrderWithTheCacheOnAndOff) {
    for (bool cache : {false, true}) {
        UseCache(cache);
        // Neither -1 nor 99 can come from the callback here, so a value that was never written
        // would show.
        int32_t countInCallback = -1;
        size_t pendingInCallback = 99;
        bool called = false;
        // The callback writes to locals by reference, so it has to run before this round of the
        // loop ends; the ASSERT below waits for that.
        facade->LoadAsync(kTex, Tex(), qel::ResourceLoader::LoadDelegate([&](const auto& obj) {
                              called = true;
                              EXPECT_TRUE(obj);
                              countInCallback = Cached(kTex)->RefCount;
                              pendingInCallback = facade->PendingReleases();
                          }),
                          nullptr);
        ASSERT_TRUE(FramesUntil([&] { return called; }));
        if (cache) {
            EXPECT_EQ(pendingInCallback, 1u) << "cached before the callback";
        } else {
            EXPECT_EQ(countInCallback, 1) << "the callback runs before the release";
            EXPECT_EQ(Cached(kTex)->RefCount, 0);
        }
        // Clears the loaders and the release list so that the second round, with the cache on,
        // does not start from holds or loaders of the first.
        AbstractLoader::ReleaseAll();
        facade->Reset();
    }
}

TEST_F(Facade, NullCallbacksStillGiveTheHoldBack) {
    UseCache(false);
    facade->LoadAsync(kTex, Tex(), nullptr, nullptr);
    // No callback can signal the end, so the test waits for the loader to appear and then gives it
    // one more frame for the release.
    ASSERT_TRUE(FramesUntil([&] { return Cached(kTex) != nullptr; }));
    Frame();
    EXPECT_EQ(Cached(kTex)->RefCount, 0);
    facade->LoadAllAsync({kTex, "g/mid/tm.png"}, Tex(), nullptr, -1, nullptr);
    facade->LoadUAtlasAsync(kTex, nullptr, -1, nullptr);
    facade->LoadBundleAsync("g/base.bytes", nullptr, nullptr, -1);
    // Nothing is served at this address, so the failure path meets a null callback too.
    facade->LoadWWWText(server->BaseUrl() + "nothing", nullptr);
    Frames(10);
    EXPECT_EQ(Cached("g/mid/tm.png")->RefCount, 0);
}

TEST_F(Facade, LoadAllAsyncKeepsInputOrder) {
    UseCache(false);
    std::vector<qel::ResourceLoader::ObjectPtr> got;
    bool called = false;
    facade->LoadAllAsync({"g/mid/tm.png", "g/base/none.png", kTex}, Tex(),
                         qel::ResourceLoader::LoadAllDelegate([&](const auto& objs) {
                             got = objs;
                             called = true;
                         }),
                         -1, nullptr);
    ASSERT_TRUE(FramesUntil([&] { return called; }));
    ASSERT_EQ(got.size(), 3u);
    // The middle path does not exist. Its slot stays null instead of closing up, so results can be
    // matched to requests by position.
    EXPECT_TRUE(got[0] && !got[1] && got[2]);
    // The name shows that the first slot belongs to the first path, whichever load finished first.
    EXPECT_EQ(got[0]->name(), "tm");
}

TEST_F(Facade, BundleThatCannotLoadNeverCallsBack) {
    bool called = false;
    facade->LoadBundleAsync("g/broken.bytes",
                            qel::ResourceLoader::LoadDelegate([&](const auto&) { called = true; }), nullptr,
                            -1);
    // Waits ten frames so that a late callback would still be noticed.
    Frames(10);
    EXPECT_FALSE(called);
    facade->LoadBundleAsync("g/base.bytes",
                            qel::ResourceLoader::LoadDelegate([&](const auto& b) { called = b != nullptr; }),
                            nullptr, -1);
    EXPECT_TRUE(FramesUntil([&] { return called; }) < 10);
}

// An object handed out by two live loaders (one asset under two requested
// types) stays loaded until the last of them is disposed.
TEST_F(Facade, DisposingNeverUnloadsWhatAnotherLiveLoaderHandsOut) {
    UseCache(true);
    // Both loaders ask for the same path, one as Texture2D and one as its base Texture. They are
    // separate loaders that return the same object.
    auto a = AssetLoader::Loader(kTex, Tex(), LoaderMode::Sync);
    a->Start();
    auto b = AssetLoader::Loader(kTex, engine::Texture::StaticType(), LoaderMode::Sync);
    b->Start();
    ASSERT_TRUE(a->ResultObject && a->ResultObject == b->ResultObject);
    auto obj = a->ResultObject;
    EXPECT_EQ(AssetLoader::HandOutCount(obj.get()), 2);
    // The count falls from 2 to 1, so the object must stay. Destroying it here would leave the
    // other loader with a dead asset.
    a->ForceDispose();
    EXPECT_FALSE(obj->IsDestroyed()) << "still handed out by the other loader";
    b->ForceDispose();
    // The local pointer keeps the C++ object in memory, so its destroyed state can still be read
    // after the last loader is gone.
    EXPECT_TRUE(obj->IsDestroyed());
    EXPECT_EQ(AssetLoader::HandOutCount(obj.get()), 0);
}

TEST_F(Facade, LowMemoryIsRateLimitedOnTheEngineClock) {
    // The counter is static and may already have counted collections from other tests, so the
    // checks compare with this starting value.
    int before = qel::ScriptHost::FullCollections;
    qeltest::ConsoleCapture console;
    player->PostLowMemory();
    // Posting only queues the event; it is handled in the next frame.
    Frame();
    EXPECT_TRUE(AbstractLoader::IsLowMemory());
    EXPECT_EQ(qel::ScriptHost::FullCollections, before + 1);
    EXPECT_EQ(console.Count("============After GC============"), 1);
    // 3 s later: only the mode and the first line.
    for (int i = 0; i < 90; ++i) Frame();
    // At 30 frames a second, 90 frames are 3 s. The 70 below make 160, about 5.3 s after the first
    // handling but only 2.3 s after this event. The third event is nevertheless handled, so the 5
    // s run from the last handled event and an ignored one does not restart them.
    player->PostLowMemory();
    Frame();
    EXPECT_EQ(console.Count("============OnLowMemory============"), 2);
    EXPECT_EQ(console.Count("============After GC============"), 1);
    EXPECT_EQ(qel::ScriptHost::FullCollections, before + 1);
    // Over 5 s: handled again, by the script's handler instead of the default.
    for (int i = 0; i < 70; ++i) Frame();
    int scriptCalls = 0;
    facade->OnLowMem = [&] { ++scriptCalls; };
    player->PostLowMemory();
    Frame();
    EXPECT_EQ(scriptCalls, 1);
    EXPECT_EQ(qel::ScriptHost::FullCollections, before + 1) << "the script's handler replaces the default";
    // The closing line is written for the script's handler as well, so it marks a handled event
    // and not a collection.
    EXPECT_EQ(console.Count("============After GC============"), 2);
    // The mode is static and would otherwise stay on for the tests that follow.
    AbstractLoader::SetIsLowMemory(false);
}

TEST_F(Facade, ProgressListenersUseTheBytesKeyRule) {
    std::vector<std::pair<std::string, double>> calls;
    int second = 0;
    facade->AddDownloadProgressCallback("lazy/l",
                                        [&](const std::string& k, double p) { calls.emplace_back(k, p); });
    // The key already has a listener. The first one stays and this one is dropped, so the counter
    // must remain 0.
    facade->AddDownloadProgressCallback("lazy/l", [&](const std::string&, double) { ++second; });
    facade->AddDownloadProgressCallback("", [&](const std::string&, double) { ++second; });
    // The .bytes ending is cut off to find the listener, which therefore receives "lazy/l". The
    // next call has no such ending and is ignored, so one call arrives from the two reports.
    facade->OnDownloadProgress("lazy/l.bytes", 0.5);
    facade->OnDownloadProgress("lazy/l", 0.5);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, "lazy/l");
    EXPECT_EQ(calls[0].second, 0.5);
    EXPECT_EQ(second, 0);
    facade->DeleteDownloadProgressCallback("lazy/l");
    facade->OnDownloadProgress("lazy/l.bytes", 1);
    EXPECT_EQ(calls.size(), 1u);
    // A real download's reports reach the listener through the forwarder.
    AbstractDownloader::SetProgressForwarder(
        [this](const std::string& key, float p) { facade->OnDownloadProgress(key, p); });
    // Possible again because the key was freed by the delete above.
    facade->AddDownloadProgressCallback("lazy/l",
                                        [&](const std::string& k, double p) { calls.emplace_back(k, p); });
    auto l = AssetBundleLoader::Loader("lazy/l.bytes", LoaderMode::Async);
    l->Start();
    ASSERT_TRUE(qeltest::RunUntil(*player, [&] { return l->IsCompleted; }));
    // The forwarder captured this test, so it has to go before the fixture is destroyed.
    AbstractDownloader::SetProgressForwarder(nullptr);
    // One call is left from the manual report, so more than 1 means that the real download
    // reported too.
    EXPECT_GT(calls.size(), 1u);
    EXPECT_EQ(calls.back().first, "lazy/l");
    // Returns the hold that the test itself took by asking for the loader directly.
    l->Release();
}

struct Downloads : FacadeFixture {
    std::vector<std::pair<qel::DownloadStatus, float>> calls;
    qel::ResourceLoader::DownloadDelegate Recorder() {
        // Notes status and progress of each call in order of arrival. The closure points at this
        // fixture, so it must not be called after the test has ended.
        return [this](const std::string&, qel::DownloadStatus s, float p) { calls.emplace_back(s, p); };
    }
    // Drops the leading slash, as the base address already ends with one. The bundle must be in
    // the index: for an unknown one RemotePath is empty and substr(1) throws.
    std::string Url(const std::string& bundle) { return server->BaseUrl() + RemotePath(bundle).substr(1); }
    std::string Md5(const std::string& bundle) {
        std::string res, md5;
        int32_t size = 0, type = 0;
        BundleResIndex::TryGetPendingInfo(bundle, res, md5, size, type);
        return md5;
    }
};

TEST_F(Downloads, Bundle2ReportsProgressAtItsIntervalThenOneFinalCall) {
    // About 1.6 s of transfer.
    server->SetFault(RemotePath("lazy/l.bytes"), "stallAfter=10&stall=1.6");
    // Over about 1.6 s an interval of 0.5 s leaves room for three reports. The check asks for at
    // least two, which allows for uneven timing.
    facade->DownloadBundle2(Url("lazy/l.bytes"), "x/l.bytes", Md5("lazy/l.bytes"), Recorder(), 0.5f);
    ASSERT_TRUE(qeltest::RunUntil(*player, [&] {
        return !calls.empty() && calls.back().first != qel::DownloadStatus::DOWNLOAD_PROGRESS;
    }));
    // Keeps running after the final status, so a second final call or a late progress report would
    // be recorded and fail the checks.
    Frames(30);
    int progress = 0, finals = 0;
    // The conditional picks one of the two counters and the increment applies to that one.
    for (auto& c : calls) (c.first == qel::DownloadStatus::DOWNLOAD_PROGRESS ? progress : finals)++;
    EXPECT_EQ(finals, 1);
    EXPECT_EQ(calls.back().first, qel::DownloadStatus::DOWNLOAD_SUCCESS);
    EXPECT_GE(progress, 2);
    EXPECT_TRUE(fs::exists(QELDef::DataResPathNoFileProtocol() + "x/l.bytes"));
}

TEST_F(Downloads, FailuresAndRefusedTargets) {
    server->SetFault(RemotePath("lazy/l.bytes"), "status=500");
    facade->DownloadBundle(Url("lazy/l.bytes"), "x/l.bytes", Md5("lazy/l.bytes"), Recorder());
    ASSERT_TRUE(qeltest::RunUntil(*player, [&] { return !calls.empty(); }));
    EXPECT_EQ(calls.back().first, qel::DownloadStatus::DOWNLOAD_FAILED);
    calls.clear();
    facade->DownloadBundle(Url("lazy/l.bytes"), "../outside.bytes", Md5("lazy/l.bytes"), Recorder());
    // No frame has run since the call, so the refusal has to reach the callback from inside
    // DownloadBundle itself.
    ASSERT_EQ(calls.size(), 1u) << "refused before any request";
    EXPECT_EQ(calls.back().first, qel::DownloadStatus::DOWNLOAD_FAILED);
    EXPECT_FALSE(fs::exists(fs::path(QELDef::DataResPathNoFileProtocol()).parent_path() / "outside.bytes"));
    // A null callback is never called.
    facade->DownloadBundle(Url("lazy/l.bytes"), "y/l.bytes", Md5("lazy/l.bytes"), nullptr);
    // Gives the download some frames in which a call through the null callback would show up.
    Frames(5);
}

}  // namespace
