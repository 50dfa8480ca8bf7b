// The resource API from a real Lua state: typed loads hand back a loader
// handle whose second Release, or use after disposal, is a clear Lua error.
#include <gtest/gtest.h>

#include "FacadeFixture.h"
#include "script/LuaManager.h"
#include "script/bind/LuaState.h"
#include "support/ScriptHost.h"

namespace {

// Puts a script manager on the game object that carries the resource module, so the chunks below
// call the same loaders that the C++ side inspects through Cached and facade.
struct LuaApi : facadetest::FacadeFixture {
    qel::LuaManager* mgr = nullptr;
    void SetUp() override {
        FacadeFixture::SetUp();
        mgr = host->gameObject()->AddComponent<qel::LuaManager>();
        mgr->Reset();
    }
    void TearDown() override {
        // mgr is a component on the host's game object, so it is cleared before the base teardown,
        // while that object still exists.
        mgr->ClearLua();
        FacadeFixture::TearDown();
    }
    // Runs a chunk and turns a LuaError into its text; an empty string means success. A failed
    // assert inside a chunk arrives here too, which is how Do reports it as a test failure. Other
    // exceptions pass through.
    std::string Err(const std::string& chunk) {
        try {
            mgr->getLuaState()->DoString(chunk, "test");
        } catch (const qel::lua::LuaError& e) {
            return e.what();
        }
        return "";
    }
    void Do(const std::string& chunk) { EXPECT_EQ(Err(chunk), "") << chunk; }
    // Evaluates one expression, since "return " is put in front of it. Errors are not caught here,
    // and -1 stands for a chunk that returned nothing.
    double Num(const std::string& expr) {
        auto r = mgr->getLuaState()->DoString("return " + expr, "test");
        return r.empty() ? -1 : r[0].ToNumber();
    }
};

TEST_F(LuaApi, LoaderHandlesReleaseOnceAndFailClearly) {
    Do(R"(
        got = nil
        ResManager.LoadAssetAsync("g/base/t.png", "Texture2D", function(ok, obj, loader)
            got = { ok = ok, obj = obj, loader = loader }
        end))");
    // The callback stores its arguments in a global, and the expression maps nil to 0 so that
    // there is a number to poll between frames.
    ASSERT_TRUE(FramesUntil([&] { return Num("got and 1 or 0") == 1; }) < 30);
    Do("assert(got.ok and got.obj and got.loader)");
    EXPECT_EQ(Num("got.obj.width"), 2);
    EXPECT_EQ(Num("got.loader.RefCount"), 1);
    Do("got.loader:Release()");
    // The loader stays in the cache at count 0, so the count can still be read after the release.
    EXPECT_EQ(Cached("g/base/t.png")->RefCount, 0);
    std::string twice = Err("got.loader:Release()");
    EXPECT_NE(twice.find("already released"), std::string::npos) << twice;
    EXPECT_EQ(Cached("g/base/t.png")->RefCount, 0) << "no hold taken from another holder";
    // A disposed loader.
    Do(R"(
        ResManager.LoadAsset("g/mid/tm.png", "Texture2D", function(ok, obj, loader) second = loader end)
        assert(second:IsValid()))");
    // Disposes the loader while the script still has its handle. IsValid must keep answering on
    // such a handle, whereas Release raises.
    Cached("g/mid/tm.png")->ForceDispose();
    std::string disposed = Err("second:Release()");
    EXPECT_NE(disposed.find("is disposed"), std::string::npos) << disposed;
    Do("assert(not second:IsValid())");
}

TEST_F(LuaApi, NilCallbacksGiveTheHoldBackAndFailuresPassNil) {
    // With no callback nobody receives the handle, so the load itself must return the hold: the
    // bundle's asset is cached, with count 0.
    Do(R"(ResManager.LoadAsset("g/base/t.png", "Texture2D", nil))");
    ASSERT_TRUE(Cached("g/base/t.png"));
    EXPECT_EQ(Cached("g/base/t.png")->RefCount, 0);
    // LoadAsset calls back before it returns, so the same chunk can assert on `failed`. An empty
    // list counts as local, package names match regardless of case, and an empty name is in no
    // package.
    Do(R"(
        ResManager.LoadAsset("g/base/none.png", "Texture2D", function(ok, obj, loader)
            failed = (not ok) and obj == nil and loader == nil
        end)
        assert(failed)
        assert(ResManager.IsLocalAsset("g/top/top.mat"))
        assert(not ResManager.IsLocalRes("lazy/l.bytes"))
        assert(ResManager.IsLocalAssets({}))
        local U = qel.QELUtils
        assert(U.IsResourceInPackage("G/Top") and U.IsResourceInPackage2("g/top"))
        assert(not U.IsResourceInPackage("lazy/l") and not U.IsResourceInPackage("")))");
    std::string noType = Err(R"(ResManager.LoadAsset("g/base/t.png", nil, nil))");
    EXPECT_NE(noType.find("type expected"), std::string::npos) << noType;
}

}  // namespace

namespace {

TEST_F(LuaApi, ScriptLowMemoryHandlerReplacesTheDefault) {
    // The counter is static and keeps its value between tests, so only the difference across the
    // script's handler counts.
    int before = qel::ScriptHost::FullCollections;
    Do(R"(
        lowMem = 0
        local R = qel.ResourceLoader.Instance
        R.OnLowMem = function() lowMem = lowMem + 1 end
        R:OnLowMemory()
        assert(lowMem == 1)
        R:AddDownloadProgressCallback("k", function(key, p) seen = key .. ":" .. p end))");
    EXPECT_EQ(qel::ScriptHost::FullCollections, before);
    // The callback was registered under "k" and is reached by the file name "k.bytes"; the script
    // sees its own key, hence "k:0.5".
    facade->OnDownloadProgress("k.bytes", 0.5);
    Do("assert(seen == 'k:0.5', tostring(seen))");
    Do("qel.ResourceLoader.Instance.OnLowMem = nil");
    EXPECT_FALSE(facade->OnLowMem) << "nil restores the default handling";
    // The low-memory flag is static state that outlives the facade, so it is put back by hand.
    AbstractLoader::SetIsLowMemory(false);
}

}  // namespace
