// Bundles that are only in the catalogue: fetched from qel-devserver into
// the persistent resource directory, then opened from there.
#include <gtest/gtest.h>

#include "Content.h"
#include "LoaderFixture.h"
#include "common/DevServer.h"
#include "common/FrameLoop.h"
#include "download/DownloadQueue.h"
#include "download/ResDownloader.h"
#include "res/index/BundleResIndex.h"
#include "res/loader/AssetBundleLoader.h"
#include "support/FileUtils.h"

namespace fs = std::filesystem;

namespace {

// Serves the packed download files from a local server and looks up the catalogue entry of one
// bundle that is not on the device. res and md5 come from that entry, and remotePath is the path
// the server counts requests and faults under.
struct OnDemand : loadertest::PlayerFixture {
    loadertest::Content content{dir.path()};
    std::unique_ptr<qeltest::DevServer> server;
    std::string res, md5, remotePath;

    void SetUp() override {
        content.WriteGame();
        content.Pack();
        fs::create_directories(dir / "srv");
        // The downloads ask for a folder of this name below the base URL, so the packed files are
        // copied to where those URLs point.
        fs::copy(content.out / "cdn", dir / "srv" / "Android_2022", fs::copy_options::recursive);
        server = std::make_unique<qeltest::DevServer>(dir / "srv");
        StartPlayer();
        ASSERT_TRUE(AssetBundleLoader::ReloadManifest());
        qel::EngineConfig::Instance()->CDN_URL = server->BaseUrl();
        BundleResIndex::Load();
        int32_t size = 0, type = 0;
        // Fills res and md5 for a bundle that still has to be fetched. Had it been packaged
        // locally, the tests would pass without a download, which the last check in SetUp rules
        // out too.
        ASSERT_TRUE(BundleResIndex::TryGetPendingInfo("lazy/l.bytes", res, md5, size, type));
        remotePath = "/Android_2022/" + res + "." + md5;
        ASSERT_FALSE(FileUtils::IsResInLocal("lazy/l.bytes"));
    }
    void TearDown() override {
        // Running downloads are finished first, because the queue and the loaders are cleared and
        // the player is stopped right after.
        qeltest::RunUntil(*player, [] { return ResDownloader::GetDownloadingNum() == 0; });
        // The queue settings are static and one test sets a limit of 0, so they are put back here.
        DownloadQueue::SetEnabled(false, 10);
        DownloadQueue::ReleaseAll();
        AssetBundleLoader::Clear();
        loadertest::PlayerFixture::TearDown();
    }
    bool Downloaded() const { return fs::exists(QELDef::DataResPathNoFileProtocol() + "lazy/l.bytes"); }
};

TEST_F(OnDemand, SyncWarnsQueuesTheDownloadAndFails) {
    qeltest::ConsoleCapture console;
    auto l = AssetBundleLoader::Loader("lazy/l.bytes", LoaderMode::Sync);
    // A synchronous load cannot wait for the network. It fails inside Start but leaves a download
    // behind for a later request.
    l->Start();
    EXPECT_TRUE(l->IsCompleted && l->IsError);
    EXPECT_EQ(console.Count("Load asset bundle, but is's web, try to download web res [" + res + "], md5 [" +
                            md5 + "], path [lazy/l.bytes]."),
              1);
    // Downloads are found by their full URL. The target path shows that the file will land where
    // the next lookup searches.
    auto d = ResDownloader::GetLoader(server->BaseUrl() + "Android_2022/" + res + "." + md5);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->FilePath(), QELDef::DataResPathNoFileProtocol() + "lazy/l.bytes");
    l->Release();
    ASSERT_TRUE(qeltest::RunUntil(*player, [&] { return ResDownloader::GetDownloadingNum() == 0; }));
    EXPECT_TRUE(Downloaded());
    // The failed loader was disposed, so this is a new one, and it opens the downloaded file
    // without waiting.
    auto again = AssetBundleLoader::Loader("lazy/l.bytes", LoaderMode::Sync);
    again->Start();
    EXPECT_TRUE(again->IsTrulySuccess()) << "a later request finds the file locally";
    EXPECT_TRUE(again->Bundle()->LoadAsset("note", engine::TextAsset::StaticType()));
    again->Release(true);
    AbstractLoader::ReleaseAll();
}

TEST_F(OnDemand, AsyncDownloadsThenSucceedsWithOneRequest) {
    auto l = AssetBundleLoader::Loader("lazy/l.bytes", LoaderMode::Async);
    bool ok = false;
    l->AddCallback([&](bool s, const AbstractLoader::ResultPtr&) { ok = s; });
    l->Start();
    ASSERT_TRUE(qeltest::RunUntil(*player, [&] { return l->IsCompleted; }));
    EXPECT_TRUE(ok);
    EXPECT_TRUE(Downloaded());
    // One load must lead to one request, even though the loader polls over many frames.
    EXPECT_EQ(server->Requests(remotePath), 1);
    EXPECT_TRUE(l->Dependencies[0].IsSuccess) << "its packaged dependency loaded after the download";
    l->Release(true);
    AbstractLoader::ReleaseAll();
}

TEST_F(OnDemand, FailedDownloadFailsTheLoad) {
    // The fault is tied to this path, so other files are still served normally.
    server->SetFault(remotePath, "status=404");
    auto l = AssetBundleLoader::Loader("lazy/l.bytes", LoaderMode::Async);
    l->Start();
    ASSERT_TRUE(qeltest::RunUntil(*player, [&] { return l->IsCompleted; }));
    EXPECT_TRUE(l->IsError);
    // A failed download must not leave a file at the final path, since a later load would take it
    // for the bundle.
    EXPECT_FALSE(Downloaded());
    l->Release();
}

// The wait is attached to the queued request: a request dropped from the
// queue ends it, instead of a poll for a downloader that never comes.
TEST_F(OnDemand, RequestDroppedFromTheQueueEndsTheWait) {
    // With a limit of 0 the request stays in the queue and no downloader is created, which is the
    // state this test needs.
    DownloadQueue::SetEnabled(true, 0);  // every request waits
    auto l = AssetBundleLoader::Loader("lazy/l.bytes", LoaderMode::Async);
    l->Start();
    Frames(3);
    EXPECT_FALSE(l->IsCompleted);
    ASSERT_EQ(DownloadQueue::Queue.size(), 1u);
    // Drops the waiting request. The loader has to learn of this through the request itself, as
    // there is no downloader to ask.
    DownloadQueue::ReleaseAll();
    Frames(2);
    EXPECT_TRUE(l->IsCompleted && l->IsError);
    // The request never left the queue, so the error came from the drop and not from the server.
    EXPECT_EQ(server->Requests(remotePath), 0);
    l->Release();
}

TEST_F(OnDemand, DownloadThatFinishedBetweenFramesIsNotMissed) {
    // Another request already fetches the file; this load attaches to it.
    DownloadRequest request;
    // The URL, checksum and target match what the loader would ask for, so its own request meets
    // this one instead of starting a second download.
    request.url = server->BaseUrl() + "Android_2022/" + res + "." + md5;
    request.md5 = md5;
    request.filePath = QELDef::DataResPathNoFileProtocol() + "lazy/l.bytes";
    request.progressKey = "lazy/l.bytes";
    DownloadQueue::Add(request, false, false);
    DownloadQueue::Start();
    auto l = AssetBundleLoader::Loader("lazy/l.bytes", LoaderMode::Async);
    l->Start();
    // No frames: the download finishes while the player does not run them.
    ASSERT_TRUE(qeltest::RunUntil(*player, [&] { return l->IsCompleted; }));
    EXPECT_TRUE(l->IsTrulySuccess());
    // Two parties wanted the file, but the server was asked once.
    EXPECT_EQ(server->Requests(remotePath), 1);
    l->Release(true);
    AbstractLoader::ReleaseAll();
}

TEST_F(OnDemand, TargetLeavingTheResourceDirectoryIsRefused) {
    qeltest::ConsoleCapture console;
    // Uses the real res and md5, so the path is the only thing wrong with the entry. Its leading
    // .. points one level above the resource directory.
    BundleResIndex::RegisterPath("../escape.bytes", res, md5, 10, 0);
    // The modes reach the download by different routes, so the refusal is checked for both.
    for (LoaderMode mode : {LoaderMode::Sync, LoaderMode::Async}) {
        auto l = AssetBundleLoader::Loader("../escape.bytes", mode);
        l->Start();
        Frames(1);
        EXPECT_TRUE(l->IsCompleted && l->IsError);
        l->Release();
    }
    EXPECT_EQ(ResDownloader::GetDownloadingNum(), 0);
    // The catalogue already refuses the entry; the loader checks again.
    EXPECT_TRUE(console.Contains("refused unsafe path=[../escape.bytes]"));
    // This is where the file would land if the .. were followed from the resource directory.
    EXPECT_FALSE(fs::exists(dir / "data" / "Bundles" / "escape.bytes"));
}

}  // namespace
