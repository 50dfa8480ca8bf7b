// The loader tests' game and player, with the loading facade on the root
// object and the resource module's own frame (disposal check, progress
// broadcast) switched on or off per test.
#pragma once

#include <filesystem>

#include "../res_loader/Content.h"
#include "../res_loader/LoaderFixture.h"
#include "common/DevServer.h"
#include "common/FrameLoop.h"
#include "download/DownloadQueue.h"
#include "download/ResDownloader.h"
#include "res/facade/ResourceLoader.h"
#include "res/index/BundleResIndex.h"
#include "res/loader/AssetBundleLoader.h"

namespace facadetest {

// Packs a small game, serves its remote part from a local server and puts the facade on the root
// object. SetUp builds content and server before it starts the player, then loads manifest,
// configuration and index. TearDown lets downloads finish before it releases queue, loaders and
// bundles.
struct FacadeFixture : loadertest::PlayerFixture {
    loadertest::Content content{dir.path()};
    std::unique_ptr<qeltest::DevServer> server;
    qel::ResourceLoader* facade = nullptr;

    void SetUp() override {
        content.WriteGame();
        content.Pack();
        std::filesystem::create_directories(dir / "srv");
        // The directory name must match the prefix that RemotePath puts in front.
        std::filesystem::copy(content.out / "cdn", dir / "srv" / "Android_2022",
                              std::filesystem::copy_options::recursive);
        server = std::make_unique<qeltest::DevServer>(dir / "srv");
        StartPlayer();
        facade = host->gameObject()->AddComponent<qel::ResourceLoader>();
        ASSERT_TRUE(AssetBundleLoader::ReloadManifest());
        qel::EngineConfig::Instance()->InitConfig(R"({"ab_dirs": ["g", "lazy"]})");
        qel::EngineConfig::Instance()->CDN_URL = server->BaseUrl();
        BundleResIndex::Load();
        Frame();
    }
    void TearDown() override {
        // Runs frames until no transfer is active, because the next calls release the queue and
        // loaders.
        qeltest::RunUntil(*player, [] { return ResDownloader::GetDownloadingNum() == 0; });
        DownloadQueue::SetEnabled(false, 10);
        DownloadQueue::ReleaseAll();
        AbstractLoader::ReleaseAll();
        AssetBundleLoader::Clear();
        // A static pointer, cleared so that it does not carry over into the next test.
        qel::ResourceLoader::CacheOnObject = nullptr;
        loadertest::PlayerFixture::TearDown();
    }
    void UseCache(bool on) { qel::EngineConfig::Instance()->UseResCache = on; }
    std::shared_ptr<AssetLoader> Cached(const std::string& path,
                                        const engine::TypeInfo& type = engine::Texture2D::StaticType()) {
        return AbstractLoader::GetCacheLoader<AssetLoader>(path, type);
    }
    std::string RemotePath(const std::string& bundle) {
        std::string res, md5;
        int32_t size = 0, type = 0;
        if (!BundleResIndex::TryGetPendingInfo(bundle, res, md5, size, type)) return {};
        // Served files are named resource.md5; an unknown or incomplete entry gives an empty
        // string instead.
        return "/Android_2022/" + res + "." + md5;
    }
};

}  // namespace facadetest
