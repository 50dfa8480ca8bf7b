// The resource module's groups and dependency sets, and the scripts'
// resource manager over them.
#include <gtest/gtest.h>

#include "FacadeFixture.h"
#include "res/api/ResManager.h"
#include "res/module/ResModule.h"
#include "support/FileUtils.h"

namespace fs = std::filesystem;
using facadetest::FacadeFixture;

namespace {

// Bundle only looks in the cache: it gives null for a bundle that was not loaded and takes no
// hold, so the tests can read RefCount without changing it.
struct Module : FacadeFixture {
    std::shared_ptr<AssetBundleLoader> Bundle(const std::string& name) {
        return AbstractLoader::GetCacheLoader<AssetBundleLoader>(name, engine::AssetBundle::StaticType());
    }
};

TEST_F(Module, DependencySetsOnceEach) {
    // The asset's own bundle comes first, then its dependencies. g/base is needed by both g/top
    // and g/mid but is listed once.
    EXPECT_EQ(ResModule::GetAllABUrl("g/top/top.mat"),
              (std::vector<std::string>{"g/top.bytes", "g/base.bytes", "g/mid.bytes"}));
    // The sets are merged in order of first appearance: m.mat gives g/mid and g/base, tm.png lies
    // in the same bundle and adds nothing, and top.mat adds only g/top.
    EXPECT_EQ(ResModule::GetAllABUrls({"g/mid/m.mat", "g/mid/tm.png", "g/top/top.mat"}),
              (std::vector<std::string>{"g/mid.bytes", "g/base.bytes", "g/top.bytes"}));
    EXPECT_TRUE(ResModule::GetAllABUrls({}).empty());
}

TEST_F(Module, PreloadGroupIsOncePerNameAndReleasesItsHolds) {
    int calls = 0;
    bool result = false;
    // Both groups below share this callback, so `calls` keeps rising through the test and `result`
    // holds the latest outcome.
    auto cb = ResModule::PreloadDelegate([&](bool ok, const auto&, const auto&) {
        ++calls;
        result = ok;
    });
    // g/base.bytes is named twice on purpose; the group must end up with two holds, not three.
    host->PreloadABsAsync("grp", {"g/base.bytes", "g/mid.bytes", "g/base.bytes"}, cb);
    host->PreloadABsAsync("grp", {"g/top.bytes"}, cb);
    ASSERT_TRUE(FramesUntil([&] { return calls > 0; }) < 100);
    // A wrongly accepted second request would need time to finish, so a few more frames run before
    // the calls are counted.
    Frames(3);
    EXPECT_EQ(calls, 1) << "the second request for the group never calls back";
    EXPECT_TRUE(result);
    ASSERT_TRUE(host->PreloadGroup("grp"));
    EXPECT_EQ(host->PreloadGroup("grp")->size(), 2u);
    // The dropped request must not even have started its load.
    EXPECT_FALSE(Bundle("g/top.bytes"));
    // The count is compared with its earlier value rather than with zero, because g/mid depends on
    // this bundle and can hold it as well.
    int32_t base = Bundle("g/base.bytes")->RefCount;
    host->ReleasePreloadLoaders("grp");
    EXPECT_EQ(Bundle("g/base.bytes")->RefCount, base - 1);
    // Releasing also forgets the group, so its name no longer finds a list of holds.
    EXPECT_FALSE(host->PreloadGroup("grp"));
    // A group with a bundle that cannot load reports false; the rest stay held.
    host->PreloadABsAsync("bad", {"g/base.bytes", "g/broken.bytes"}, cb);
    // The first group already brought `calls` to 1, so the second outcome shows as a value above
    // 1.
    ASSERT_TRUE(FramesUntil([&] { return calls > 1; }) < 100);
    EXPECT_FALSE(result);
    // Only g/base is held, as the file of g/broken was overwritten with text that is no bundle.
    EXPECT_EQ(host->PreloadGroup("bad")->size(), 1u);
    host->ReleasePreloadLoaders("bad");
}

// The holds a running group's task takes after the group was released go
// back as they come.
TEST_F(Module, GroupReleasedWhileItsTaskRunsGivesBackLaterHolds) {
    bool called = false;
    host->PreloadABsAsync("late", {"lazy/l.bytes", "g/mid.bytes"},
                          ResModule::PreloadDelegate([&](bool, const auto&, const auto&) { called = true; }));
    // Comes before any frame has run, so the group's task is still under way. Releasing does not
    // cancel it: the callback still arrives, and every hold taken from here on has to be returned.
    host->ReleasePreloadLoaders("late");
    // lazy/l has to come from the content server, so this waits on the transfer instead of
    // expecting a fixed number of frames.
    ASSERT_TRUE(qeltest::RunUntil(*player, [&] { return called; }));
    ASSERT_TRUE(Bundle("lazy/l.bytes"));
    // Both bundles are loaded and cached, yet nobody holds them.
    EXPECT_EQ(Bundle("lazy/l.bytes")->RefCount, 0);
    EXPECT_EQ(Bundle("g/mid.bytes")->RefCount, 0);
}

TEST_F(Module, DownloadGroups) {
    // Collects what one group reports. The callbacks keep a reference to it, so a Run has to live
    // until its group has finished.
    struct Run {
        std::vector<float> progress;
        std::optional<DownloadStatus> status;
    };
    auto start = [&](const std::string& group, std::vector<std::string> names, Run& r) {
        host->DownloadABsAsync(
            group, names, [&r](DownloadStatus s) { r.status = s; },
            [&r](float p) { r.progress.push_back(p); }, 0);
    };
    // All local: success after one report, of 1 (nothing to fetch).
    Run local;
    start("local", {"g/base.bytes", "g/mid.bytes"}, local);
    ASSERT_TRUE(FramesUntil([&] { return local.status.has_value(); }) < 10);
    EXPECT_EQ(*local.status, DownloadStatus::Success);
    EXPECT_EQ(local.progress, std::vector<float>{1.0f});
    // Catalogue only: byte progress up to 1; a name in neither is skipped.
    Run lazy;
    start("lazy", {"lazy/l.bytes", "nowhere/x.bytes"}, lazy);
    // The group counts as running from the request on, before any frame, and stops counting once
    // its status has been delivered.
    EXPECT_TRUE(host->IsDownloadGroupRunning("lazy"));
    ASSERT_TRUE(qeltest::RunUntil(*player, [&] { return lazy.status.has_value(); }));
    EXPECT_EQ(*lazy.status, DownloadStatus::Success);
    ASSERT_FALSE(lazy.progress.empty());
    // The unknown name adds nothing to the expected bytes; otherwise the progress could not reach
    // 1.
    EXPECT_FLOAT_EQ(lazy.progress.back(), 1.0f);
    EXPECT_TRUE(FileUtils::IsResInLocal("lazy/l.bytes"));
    EXPECT_FALSE(host->IsDownloadGroupRunning("lazy"));
}

TEST_F(Module, DownloadGroupFailureSilenceAndResubscription) {
    // With a limit of 0 nothing starts, which keeps the request in the queue where its flags can
    // be inspected.
    DownloadQueue::SetEnabled(true, 0);  // requests wait in the queue
    std::optional<DownloadStatus> first, second;
    host->DownloadABsAsync(
        "x__silence_download__", {"lazy/l.bytes"}, [&](DownloadStatus s) { first = s; }, nullptr, 0);
    ASSERT_EQ(DownloadQueue::Queue.size(), 1u);
    // This group name makes the queued request a silent one, as no other argument asks for it.
    EXPECT_TRUE(DownloadQueue::Queue.front()->isSilenceDownload);
    EXPECT_TRUE(DownloadQueue::Queue.front()->isGroup);
    // A second request while callbacks are registered is dropped; after
    // RemoveDownloadCallback a new one attaches to the running group.
    host->DownloadABsAsync(
        "x__silence_download__", {"lazy/l.bytes"}, [&](DownloadStatus s) { second = s; }, nullptr, 0);
    // Drops the first subscriber but leaves the group and its queued request in place. Without
    // this step the next call would be ignored like the one before it.
    host->RemoveDownloadCallback("x__silence_download__");
    host->DownloadABsAsync(
        "x__silence_download__", {"lazy/l.bytes"}, [&](DownloadStatus s) { second = s; }, nullptr, 0);
    EXPECT_EQ(DownloadQueue::Queue.size(), 1u) << "no second task";
    // The fault is set while the request is still waiting, so the transfer cannot get ahead of it.
    server->SetFault(RemotePath("lazy/l.bytes"), "status=500");
    DownloadQueue::SetEnabled(true, 10);
    DownloadQueue::PauseDownload(false);  // the waiting request starts
    ASSERT_TRUE(qeltest::RunUntil(*player, [&] { return second.has_value(); }));
    // The removed callback must stay silent even though the transfer it asked for has ended; only
    // the new subscriber hears of the failure.
    EXPECT_FALSE(first.has_value());
    EXPECT_EQ(*second, DownloadStatus::Failed);
    EXPECT_FALSE(FileUtils::IsResInLocal("lazy/l.bytes"));
}

using Manager = Module;

TEST_F(Manager, Presence) {
    EXPECT_FALSE(ResManager::IsLocalAsset(""));
    EXPECT_TRUE(ResManager::IsLocalAssets({}));
    EXPECT_TRUE(ResManager::IsLocalAsset("g/top/top.mat"));
    EXPECT_FALSE(ResManager::IsLocalRes("lazy/l.bytes"));
    // One missing bundle is enough to make the whole list not local.
    EXPECT_FALSE(ResManager::IsLocalAssets({"g/top/top.mat", "lazy/l/l.mat"}));
    // A local bundle with one missing dependency is not local.
    fs::remove(content.pkg / "Bundles" / "Linux" / "g" / "base.bytes");
    // The file of g/mid is still there; the answer changes only because g/base, which it depends
    // on, is gone.
    EXPECT_FALSE(ResManager::IsLocalRes("g/mid.bytes"));
}

TEST_F(Manager, TypedLoadsHandTheHoldToTheCaller) {
    int calls = 0;
    ResManager::LoaderPtr got;
    // Each successful call passes one hold on to the callback, and the test has to release as many
    // as it received.
    auto cb = ResManager::LoadDelegate([&](bool ok, const auto& obj, const auto& loader) {
        ++calls;
        EXPECT_TRUE(ok && obj);
        got = loader;
    });
    ResManager::LoadAssetAsync("g/base/t.png", engine::Texture2D::StaticType(), cb);
    ASSERT_TRUE(FramesUntil([&] { return calls == 1; }) < 20);
    // The one hold is the caller's; the manager keeps none for itself.
    EXPECT_EQ(got->RefCount, 1);
    // Cached already: the callback comes within the call, with one more hold.
    ResManager::LoadAssetAsync("g/base/t.png", engine::Texture2D::StaticType(), cb);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(got->RefCount, 2);
    // Both calls handed out the same cached loader, so two releases on `got` return the two holds.
    got->Release();
    got->Release();
    // On failure the object and the loader are both null, so there is nothing to release.
    bool failed = false;
    ResManager::LoadAsset("g/base/none.png", engine::Texture2D::StaticType(),
                          ResManager::LoadDelegate([&](bool ok, const auto& obj, const auto& loader) {
                              failed = !ok && !obj && !loader;
                          }));
    EXPECT_TRUE(failed);
    bool all = false;
    ResManager::LoadAllAssets("g/mid/tm.png", engine::Texture2D::StaticType(),
                              ResManager::LoadAllDelegate([&](bool ok, const auto* objs, const auto& loader) {
                                  // objs is a pointer that is tested before its size is read. One
                                  // texture is expected, as tm.png is a single image.
                                  all = ok && objs && objs->size() == 1 && loader;
                                  if (loader) loader->Release();
                              }));
    EXPECT_TRUE(all);
}

TEST_F(Manager, TryLoadResLeavesCountsUnchanged) {
    // Loaded synchronously and held by the test, so TryLoadRes finds the bundle ready and can
    // answer within the call.
    auto held = AssetBundleLoader::Loader("g/base.bytes", LoaderMode::Sync);
    held->Start();
    int32_t before = held->RefCount;
    bool called = false;
    // Unlike the typed loads, the callback here only borrows the loader. It must not release it,
    // because TryLoadRes takes its own hold back, leaving the count at `before`.
    ResManager::TryLoadRes("g/base.bytes", ResManager::LoadDelegate([&](bool ok, const auto&, const auto& l) {
                               called = ok && l == held;
                           }));
    EXPECT_TRUE(called) << "already loaded: at once";
    EXPECT_EQ(held->RefCount, before);
    held->Release();
    // Missing locally, in the catalogue: downloads, loads, gives back.
    bool lazy = false;
    ResManager::TryLoadAsset("lazy/l/note.txt",
                             ResManager::LoadDelegate([&](bool ok, const auto&, const auto&) { lazy = ok; }));
    // The flag turns true only on success, so a failed download shows up as a wait that runs out.
    ASSERT_TRUE(qeltest::RunUntil(*player, [&] { return lazy; }));
    EXPECT_EQ(Bundle("lazy/l.bytes")->RefCount, 0);
}

TEST_F(Manager, Downloads) {
    std::optional<DownloadStatus> s;
    // Starts non-empty so that the empty text checked below proves the callback wrote it.
    std::string text = "x";
    ResManager::DownloadString(server->BaseUrl() + "missing.txt",
                               [&](DownloadStatus st, const std::string& t) {
                                   s = st;
                                   text = t;
                               });
    ASSERT_TRUE(qeltest::RunUntil(*player, [&] { return s.has_value(); }));
    EXPECT_EQ(*s, DownloadStatus::Failed);
    EXPECT_EQ(text, "");
    // BaseUrl can be joined directly to a file name, as above, so the first character of the
    // remote path is dropped.
    std::string url = server->BaseUrl() + RemotePath("lazy/l.bytes").substr(1);
    std::optional<DownloadStatus> file, res;
    // One after the other: requests for one URL share one transfer.
    ResManager::DownloadFile(url, "", "files/l.bin", [&](DownloadStatus st) { file = st; });
    ASSERT_TRUE(qeltest::RunUntil(*player, [&] { return file.has_value(); }));
    ResManager::DownloadRes(url, "", "r/l.bytes", [&](DownloadStatus st) { res = st; });
    ASSERT_TRUE(qeltest::RunUntil(*player, [&] { return res.has_value(); }));
    EXPECT_EQ(*file, DownloadStatus::Success);
    EXPECT_EQ(*res, DownloadStatus::Success);
    // The two calls resolve the same kind of relative target against different roots: DownloadFile
    // under the data path, DownloadRes under the resource directory.
    EXPECT_TRUE(fs::exists(QELDef::DataPath() + "/files/l.bin"));
    EXPECT_TRUE(fs::exists(QELDef::DataResPathNoFileProtocol() + "r/l.bytes"));
    // A target leaving its root fails at once.
    std::optional<DownloadStatus> bad;
    ResManager::DownloadFile(url, "", "../../escape.bin", [&](DownloadStatus st) { bad = st; });
    // No frame runs between the call and this check, so the refusal has to be reported before
    // DownloadFile returns.
    ASSERT_TRUE(bad.has_value());
    EXPECT_EQ(*bad, DownloadStatus::Failed);
}

}  // namespace
