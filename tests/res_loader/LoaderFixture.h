// A player with the resource module as the loaders' task host, frames that
// drain the worker pool (so bundle reads finish at fixed frames), and a
// plain loader kind whose load takes a set number of frames.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "common/ConsoleCapture.h"
#include "common/TempDir.h"
#include "core/EngineConfig.h"
#include "core/QELDef.h"
#include "engine/assets/asset.h"
#include "engine/player.h"
#include "engine/scene.h"
#include "engine/threads.h"
#include "res/loader/AbstractLoader.h"
#include "res/module/ResModule.h"

namespace loadertest {

// Loads a text asset named after its URL; URLs in `failing` give nothing.
class TextLoader : public AbstractLoader {
    QEL_LOADER_CLASS(TextLoader, AbstractLoader)
  public:
    static inline int framesToLoad = 2;
    static inline std::set<std::string> failing;
    static inline int disposed = 0;

    static std::shared_ptr<TextLoader> Loader(const std::string& url, ::LoaderMode mode) {
        return AutoNew<TextLoader>(url, engine::TextAsset::StaticType(), mode);
    }
    void Load() override { OnFinish(Make()); }
    void LoadAsync() override {
        if (!StartLoadTask(Run())) OnFinish(nullptr);
    }
    void DoDispose() override { ++disposed; }

  private:
    ResultPtr Make() const {
        if (failing.count(Url)) return nullptr;
        return std::make_shared<engine::TextAsset>(Url, "text of " + Url);
    }
    engine::Task Run() {
        auto self = shared_from_this();
        for (int i = 0; i < framesToLoad; ++i) co_await engine::NextFrame{};
        OnFinish(Make());
    }
};

class PlayerFixture : public ::testing::Test {
  protected:
    qeltest::TempDir dir{"loaders"};
    std::unique_ptr<engine::Player> player;
    ResModule* host = nullptr;
    int unloadCalls = 0;
    int memoryMB = 4096;

    void StartPlayer(engine::PlayerConfig cfg = {}) {
        if (cfg.persistentDataPath.empty()) cfg.persistentDataPath = (dir / "data").string();
        if (cfg.streamingAssetsPath.empty()) cfg.streamingAssetsPath = (dir / "pkg").string();
        if (cfg.dataPath.empty()) cfg.dataPath = cfg.streamingAssetsPath;
        cfg.openPrefs = false;
        std::filesystem::create_directories(cfg.persistentDataPath);
        player = std::make_unique<engine::Player>(cfg);
        QELDef::InitResSetting();
        qel::EngineConfig::Instance()->ResetForTests();
        auto* root = engine::GameObject::Create("root");
        host = root->AddComponent<ResModule>();
        // These tests run the disposal check by hand; the module's own
        // per-frame check stays off (its tasks run all the same).
        host->SetEnabled(false);
        AbstractLoader::SetTaskHost(host);
        AbstractLoader::UnloadUnusedAssetsHook = [this] { ++unloadCalls; };
        AbstractLoader::SystemMemoryHook = [this] { return memoryMB; };
        AbstractLoader::LoaderDisposeThreshold = 100;
        AbstractLoader::ABLoaderDisposeThreshold = 15;
        AbstractLoader::SetIsLowMemory(false);
        TextLoader::framesToLoad = 2;
        TextLoader::failing.clear();
        TextLoader::disposed = 0;
        player->Step(1.0 / 30);  // Start of the host
    }

    void StopPlayer() {
        if (!player) return;
        player.reset();
        AbstractLoader::UnloadUnusedAssetsHook = nullptr;
        AbstractLoader::SystemMemoryHook = nullptr;
        AbstractLoader::SetTaskHost(nullptr);
        AbstractLoader::LoaderDisposeThreshold = 100;
        AbstractLoader::ABLoaderDisposeThreshold = 15;
        AbstractLoader::SetIsLowMemory(false);
        qel::EngineConfig::Instance()->ResetForTests();
    }

    void TearDown() override {
        if (!player) return;
        player.reset();
        EXPECT_EQ(engine::Player::LeakedAtShutdown(), 0u) << "loaders or scene objects outlived the player";
        StopPlayer();
    }

    // One frame; the worker pool drained afterwards, so what a frame's
    // tasks started on it is ready for the next frame.
    void Frame() {
        player->Step(1.0 / 30);
        engine::WorkerPool::Shared().WaitIdle();
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) Frame();
    }
    // Frames until `done` holds (at most `limit`); the number run.
    template <class F>
    int FramesUntil(F done, int limit = 200) {
        int n = 0;
        while (!done() && n < limit) {
            Frame();
            ++n;
        }
        return n;
    }
};

}  // namespace loadertest
