// The loader core: one loader per key, completion and callbacks, counting,
// the unused lists, the disposal thresholds and runs, low memory.
#include <gtest/gtest.h>

#include "LoaderFixture.h"
#include "res/loader/LoaderCacheConsts.h"

using loadertest::TextLoader;

namespace {

// A running player is enough: no test here writes a file for the URLs it loads, and the only URL
// expected to fail is the one put in TextLoader::failing.
struct LoaderCore : loadertest::PlayerFixture {
    void SetUp() override { StartPlayer(); }
    // Loads `url` synchronously and gives the hold back (count 0, unused).
    std::shared_ptr<TextLoader> LoadUnused(const std::string& url) {
        // A synchronous load finishes inside Start, so no frames are needed before the release.
        auto l = TextLoader::Loader(url, LoaderMode::Sync);
        l->Start();
        l->Release();
        // The pointer is not a counted hold. It lets a test inspect the loader after the registry
        // has disposed it.
        return l;
    }
};

TEST_F(LoaderCore, OneLoaderPerKeyAndTheEmptyUrl) {
    qeltest::ConsoleCapture console;
    auto a = TextLoader::Loader("a.txt", LoaderMode::Async);
    // Each request takes a hold when it is made, even though neither caller has started the loader
    // yet.
    auto b = TextLoader::Loader("a.txt", LoaderMode::Async);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->RefCount, 2);
    EXPECT_EQ(a->Pool, Pool::Async);
    auto s = TextLoader::Loader("a.txt", LoaderMode::Sync);
    EXPECT_NE(s, a) << "a synchronous request before the finish is a loader of its own pool";
    EXPECT_EQ(TextLoader::Loader("", LoaderMode::Sync), nullptr);
    EXPECT_TRUE(console.Contains("url is null. TextAsset"));
    EXPECT_EQ(AbstractLoader::GetTmpLoader<TextLoader>("a.txt", Pool::Async, engine::TextAsset::StaticType()),
              a);
    // The same loader is found in the Async pool but not among the finished ones, since a loader
    // moves to the cache when it completes.
    EXPECT_EQ(AbstractLoader::GetCacheLoader<TextLoader>("a.txt", engine::TextAsset::StaticType()), nullptr);
    a->Release();
    a->Release();
    s->Release();
    Frames(3);
}

TEST_F(LoaderCore, SyncMeetingAsyncMergesIntoTheFirstToFinish) {
    auto async = TextLoader::Loader("m.txt", LoaderMode::Async);
    std::vector<std::pair<bool, AbstractLoader::ResultPtr>> results;
    async->AddCallback([&](bool ok, const AbstractLoader::ResultPtr& r) { results.emplace_back(ok, r); });
    // No frame runs between this Start and the synchronous one below, so the asynchronous load is
    // certain to be pending when the second request arrives.
    async->Start();
    auto sync = TextLoader::Loader("m.txt", LoaderMode::Sync);
    sync->AddCallback([&](bool ok, const AbstractLoader::ResultPtr& r) { results.emplace_back(ok, r); });
    sync->Start();
    ASSERT_TRUE(sync->IsCompleted);
    // The first loader to finish takes the cache place for the key, whichever was requested first.
    EXPECT_EQ(sync->Pool, Pool::Cache);
    Frames(3);
    ASSERT_TRUE(async->IsCompleted);
    // The second to finish is merged although it has a result of its own;
    // its hold moves to the cached loader.
    EXPECT_TRUE(async->IsAbandon);
    EXPECT_TRUE(async->IsDisposed);
    // IsTrulySuccess excludes an abandoned loader, while IsSuccess reports that its request was
    // answered. Its callback still receives a success, as the results below show.
    EXPECT_FALSE(async->IsTrulySuccess());
    EXPECT_TRUE(async->IsSuccess());
    EXPECT_EQ(sync->RefCount, 2);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_TRUE(results[0].first && results[1].first);
    EXPECT_EQ(AbstractLoader::GetCacheLoader<TextLoader>("m.txt", engine::TextAsset::StaticType()), sync);
    // Both holds now sit on the cached loader, so two releases are needed before it becomes
    // unused. The abandoned loader adds no entry of its own to the unused list.
    sync->Release();
    sync->Release();
    EXPECT_EQ(AbstractLoader::UnusedCount(), 1u);
}

TEST_F(LoaderCore, StartOnAFinishedLoaderCallsBackInsideStart) {
    auto l = TextLoader::Loader("f.txt", LoaderMode::Async);
    l->Start();
    int calls = 0;
    // A callback may be added while the load is running; it is called once at the finish. The
    // second Start neither begins another load nor calls it early.
    l->AddCallback([&](bool, const AbstractLoader::ResultPtr&) { ++calls; });
    l->Start();  // loading: nothing
    EXPECT_EQ(calls, 0);
    Frames(3);
    EXPECT_EQ(calls, 1);
    auto again = TextLoader::Loader("f.txt", LoaderMode::Async);
    EXPECT_EQ(again, l);
    bool inside = false;
    again->AddCallback([&](bool ok, const AbstractLoader::ResultPtr& r) { inside = ok && r; });
    again->Start();
    EXPECT_TRUE(inside) << "a finished loader reports at once";
    // A callback added while the copies run stays for the next round.
    int late = 0;
    // The first Start runs the outer callback, which registers the inner one, and late stays 0.
    // The second Start runs the inner one and late becomes 1. Calling it in the same round would
    // let a callback that adds callbacks extend its own round.
    again->AddCallback([&](bool, const AbstractLoader::ResultPtr&) {
        again->AddCallback([&](bool, const AbstractLoader::ResultPtr&) { ++late; });
    });
    again->Start();
    EXPECT_EQ(late, 0);
    again->Start();
    EXPECT_EQ(late, 1);
    // There were two requests, l and again, on the same object, so it is released twice.
    l->Release();
    l->Release();
}

TEST_F(LoaderCore, FailedLoaderIsDisposedAndTheNextRequestTriesAgain) {
    TextLoader::failing = {"bad.txt"};
    auto l = TextLoader::Loader("bad.txt", LoaderMode::Sync);
    // Becomes false only if the callback runs with both a failure and a null result, so a callback
    // that never comes is caught too.
    bool reported = true;
    l->AddCallback([&](bool ok, const AbstractLoader::ResultPtr& r) { reported = ok || r; });
    l->Start();
    EXPECT_FALSE(reported);
    EXPECT_TRUE(l->IsError && l->IsDisposed);
    // The count drops to 0 as usual, but a disposed loader must not join the unused list, where a
    // later run would meet it again.
    l->Release();
    EXPECT_EQ(l->RefCount, 0);
    EXPECT_EQ(AbstractLoader::UnusedCount(), 0u);
    TextLoader::failing.clear();
    auto again = TextLoader::Loader("bad.txt", LoaderMode::Sync);
    // A failed loader does not stay registered, so the same key gets a new object that can load
    // again now that the URL is no longer listed as failing.
    EXPECT_NE(again, l);
    again->Start();
    EXPECT_TRUE(again->IsTrulySuccess());
    again->Release();
}

TEST_F(LoaderCore, CountingAndTheUnusedList) {
    qeltest::ConsoleCapture console;
    auto l = TextLoader::Loader("c.txt", LoaderMode::Sync);
    l->Start();
    // The request gave count 1, Retain makes it 2 and IncRefcountByCache(1) makes it 3.
    l->Retain();
    l->IncRefcountByCache(1);
    EXPECT_EQ(l->RefCount, 3);
    // Drops all three holds in one call. With false the loader goes to the unused list and can
    // still be revived; it is not disposed at once.
    l->ForceRelease(false);
    EXPECT_EQ(l->RefCount, 0);
    EXPECT_TRUE(l->IsUnused());
    l->Release();  // no holders: nothing
    EXPECT_EQ(l->RefCount, 0);
    // Takes a new hold and removes the loader from the unused list in one step, so a later run
    // cannot dispose it while it is held.
    l->RetainAndReviveByOther();
    EXPECT_EQ(l->RefCount, 1);
    EXPECT_FALSE(l->IsUnused());
    l->Release(true);  // at once
    EXPECT_TRUE(l->IsDisposed);
    EXPECT_EQ(TextLoader::disposed, 1);
    l->RetainAndReviveByOther();
    EXPECT_EQ(l->RefCount, 0) << "a disposed loader takes no holders";
    // A second release into the list is logged and not repeated.
    auto u = LoadUnused("u.txt");
    // Raises the count but leaves the loader on the unused list, unlike RetainAndReviveByOther.
    // The release that follows therefore reaches 0 for a loader that is already listed, and it
    // must not be entered twice.
    u->IncRefcountByCache(1);
    u->Release();
    EXPECT_TRUE(console.Contains("OnRelease================u.txt"));
    EXPECT_EQ(AbstractLoader::UnusedCount(), 1u);
}

TEST_F(LoaderCore, ToDependencyOfAnUnfinishedLoader) {
    qeltest::ConsoleCapture console;
    auto l = TextLoader::Loader("d.txt", LoaderMode::Async);
    l->Start();
    // The record gets its URL and both types, but IsSuccess stays false because the loader has no
    // result yet. That flag decides whether the record can give back a hold.
    Dependency d = l->ToDependency();
    EXPECT_TRUE(console.Contains("you can use it when complete."));
    EXPECT_FALSE(d.IsSuccess);
    EXPECT_EQ(d.Url, "d.txt");
    EXPECT_EQ(d.Type, &TextLoader::StaticClass());
    EXPECT_EQ(d.Type2, &engine::TextAsset::StaticType());
    AbstractLoader::ReleaseByDependency(d);
    EXPECT_EQ(l->RefCount, 1) << "an unsuccessful dependency releases nothing";
    Frames(3);
    // The request's own hold is still there, since the dependency record released nothing.
    l->Release();
}

// A dependency gives back exactly its own hold, once: not a second time
// through a copy, and never a hold of a newer loader under the same key.
TEST_F(LoaderCore, DependencyGivesBackExactlyItsHold) {
    auto l = TextLoader::Loader("h.txt", LoaderMode::Sync);
    l->Start();
    Dependency d = l->ToDependency();
    // Both records stand for the same hold, so only one of them may give it back.
    Dependency copy = d;
    auto other = TextLoader::Loader("h.txt", LoaderMode::Sync);
    EXPECT_EQ(l->RefCount, 2);
    // The count is 2 from two requests. The first record brings it to 1, and the copy finds its
    // hold already returned and leaves it at 1.
    AbstractLoader::ReleaseByDependency(d);
    AbstractLoader::ReleaseByDependency(copy);
    EXPECT_EQ(l->RefCount, 1);
    // The loader is force-disposed and a new one takes the key.
    Dependency stale = other->ToDependency();
    // The stale record was made from the same loader, through other, and its hold has not been
    // given back when the loader is disposed.
    l->ForceDispose();
    auto fresh = TextLoader::Loader("h.txt", LoaderMode::Sync);
    EXPECT_NE(fresh, l);
    fresh->Start();
    AbstractLoader::ReleaseByDependency(stale);
    EXPECT_EQ(fresh->RefCount, 1) << "the stale hold must not take the new loader's";
    // A record built by hand names its key only: the cached loader's hold.
    AbstractLoader::ReleaseByDependency(
        Dependency(&TextLoader::StaticClass(), "h.txt", &engine::TextAsset::StaticType(), true));
    // The record above carries no particular hold, so it falls back to the loader cached under its
    // key and takes the count from 1 to 0. Its last argument marks it successful; without that
    // nothing would be released.
    EXPECT_EQ(fresh->RefCount, 0);
}

TEST_F(LoaderCore, ForceDisposedLoaderIsNeverHandedOutAgain) {
    auto l = TextLoader::Loader("x.txt", LoaderMode::Sync);
    l->Start();
    // Disposes the loader although a hold is still counted. The registry has to drop it too, or
    // the next request would receive a finished loader whose result is gone.
    l->ForceDispose();
    EXPECT_TRUE(l->IsDisposed);
    EXPECT_EQ(AbstractLoader::GetCacheLoader<TextLoader>("x.txt", engine::TextAsset::StaticType()), nullptr);
    auto again = TextLoader::Loader("x.txt", LoaderMode::Sync);
    EXPECT_NE(again, l);
    EXPECT_FALSE(again->IsCompleted) << "a fresh loader, not a disposed success";
    again->Start();
    EXPECT_TRUE(again->IsTrulySuccess());
    // An unused loader disposed by force leaves the unused list too.
    again->Release();
    EXPECT_EQ(AbstractLoader::UnusedCount(), 1u);
    // The loader has no holders here and sits on the unused list. Forced disposal has to remove it
    // from there as well as from the registry.
    AbstractLoader::ForceDisposeByDependency(again->ToDependency());
    EXPECT_EQ(AbstractLoader::UnusedCount(), 0u);
}

TEST_F(LoaderCore, ReleasedBeforeFinishIsDisposedNormallyAfterIt) {
    auto l = TextLoader::Loader("early.txt", LoaderMode::Async);
    l->Start();
    // The count reaches 0 while the load is running. The loader is neither stopped nor disposed;
    // what happens to it is settled when it finishes.
    l->Release();
    EXPECT_EQ(l->RefCount, 0);
    Frames(3);
    ASSERT_TRUE(l->IsTrulySuccess());
    EXPECT_TRUE(l->IsUnused()) << "it takes the road of a last release";
    EXPECT_EQ(AbstractLoader::UnusedCount(), 1u);
    auto now = TextLoader::Loader("now.txt", LoaderMode::Async);
    now->Start();
    // The wish for immediate disposal is kept until the load ends, so this loader skips the unused
    // list that early.txt went through.
    now->Release(true);
    Frames(3);
    EXPECT_TRUE(now->IsDisposed) << "released with gcNow: disposed at once after the finish";
    // A merge that brings no hold keeps the cached loader on the unused list.
    auto s = TextLoader::Loader("early.txt", LoaderMode::Sync);
    // The early.txt loader was finished and unused, so the synchronous request revives it instead
    // of loading again.
    EXPECT_EQ(s, l);
    s->Release();
    auto a = TextLoader::Loader("merge.txt", LoaderMode::Async);
    a->Start();
    a->Release();
    auto c = LoadUnused("merge.txt");
    // The released asynchronous loader finishes after c has taken the cache place, and it has 0
    // holds to hand over. Reviving c for such a merge would take it off the list with nobody left
    // to release it.
    Frames(3);
    EXPECT_TRUE(a->IsAbandon);
    EXPECT_TRUE(c->IsUnused());
    EXPECT_EQ(c->RefCount, 0);
}

TEST_F(LoaderCore, UnusedListOrderAndExactDisposalCounts) {
    // One more than the threshold of 100, so a single run has exactly one loader to dispose.
    for (int i = 0; i < 101; ++i) LoadUnused("n" + std::to_string(i));
    auto revived = TextLoader::Loader("n0", LoaderMode::Sync);  // leaves the list
    revived->Release();                                         // and rejoins it last
    // A snapshot of the list that shares ownership, which allows the disposed front loader to be
    // inspected after the run. The argument false selects the list of loaders that are not bundle
    // loaders.
    auto order = AbstractLoader::UnusedLoaders(false);
    ASSERT_EQ(order.size(), 101u);
    EXPECT_EQ(order.front()->Url, "n1");
    EXPECT_EQ(order.back()->Url, "n0");
    qeltest::ConsoleCapture console;
    AbstractLoader::ForceGCCollect();
    // The list held 101 loaders and the run disposes down to the threshold: 101 - 100 = 1, which
    // is n1.
    EXPECT_EQ(AbstractLoader::UnusedCount(), 100u);
    EXPECT_EQ(TextLoader::disposed, 1);
    EXPECT_TRUE(order.front()->IsDisposed) << "the oldest goes first";
    EXPECT_TRUE(console.Contains("=========================DoGarbageCollect Start========================="));
    EXPECT_TRUE(
        console.Contains("=========================DoGarbageCollect Finish========================="));
    EXPECT_EQ(unloadCalls, 0) << "4 GB, no low memory: no unload of unused assets";
    console.Clear();
    AbstractLoader::ForceGCCollect();
    EXPECT_FALSE(console.Contains("DoGarbageCollect Start")) << "within the threshold a run does nothing";
    // Small devices also unload unused assets after a run.
    memoryMB = 512;
    // The previous run left exactly 100 loaders, and a run within the threshold does nothing. One
    // more is needed before the small memory size can have an effect.
    LoadUnused("extra");
    AbstractLoader::ForceGCCollect();
    EXPECT_EQ(unloadCalls, 1);
    EXPECT_TRUE(
        console.Contains("=========================UnloadUnusedAssets Start========================="));
}

// A loader kind that counts as a bundle loader for the unused lists.
class BundleLikeLoader : public TextLoader {
    QEL_LOADER_CLASS(BundleLikeLoader, TextLoader)
  public:
    // This answer alone moves the loader to the other unused list, where ABLoaderDisposeThreshold
    // applies instead of LoaderDisposeThreshold.
    bool IsBundleLoader() const override { return true; }
};

TEST_F(LoaderCore, SixteenUnusedBundleLoadersLoseOne) {
    for (int i = 0; i < 16; ++i) {
        // AutoNew takes the loader class as its template argument, so the new object is a
        // BundleLikeLoader while the result type stays TextAsset.
        auto l = AbstractLoader::AutoNew<BundleLikeLoader>("ab" + std::to_string(i),
                                                           engine::TextAsset::StaticType(), LoaderMode::Sync);
        l->Start();
        l->Release();
    }
    EXPECT_EQ(AbstractLoader::UnusedABCount(), 16u);
    EXPECT_EQ(AbstractLoader::UnusedCount(), 0u);
    AbstractLoader::ForceGCCollect();
    // The bundle threshold is 15, so 16 - 15 = 1 loader goes. It is ab0, the oldest, which leaves
    // ab1 at the front.
    EXPECT_EQ(AbstractLoader::UnusedABCount(), 15u);
    EXPECT_EQ(AbstractLoader::UnusedLoaders(true).front()->Url, "ab1");
}

TEST_F(LoaderCore, LowMemoryDisposesEveryUnusedLoader) {
    for (int i = 0; i < 5; ++i) LoadUnused("lm" + std::to_string(i));
    AbstractLoader::SetIsLowMemory(true);
    EXPECT_TRUE(AbstractLoader::IsLowMemory());
    // Both limits drop to 0, so all five unused loaders exceed them even though they are far below
    // the normal 100.
    EXPECT_EQ(AbstractLoader::LoaderDisposeThreshold, 0);
    EXPECT_EQ(AbstractLoader::ABLoaderDisposeThreshold, 0);
    AbstractLoader::ForceGCCollect();
    EXPECT_EQ(AbstractLoader::UnusedCount(), 0u);
    EXPECT_EQ(unloadCalls, 1);
    // The list is already empty. In normal memory such a run would do nothing at all, but in low
    // memory it still unloads.
    AbstractLoader::ForceGCCollect();
    EXPECT_EQ(unloadCalls, 2) << "every run in low memory unloads unused assets";
    AbstractLoader::DisposeUnusedLoaders();
    EXPECT_EQ(unloadCalls, 4) << "the run's own unload, then the unconditional one";
}

TEST_F(LoaderCore, ThresholdRowsByMemorySize) {
    auto* cfg = qel::EngineConfig::Instance();
    // A configured row holds a memory bound, then the loader and the bundle threshold. The first
    // usable row whose bound lies below the device's memory wins: at 4000 the row [1000, 50, 5]
    // beats the later [3000, 200, 20]. If no row fits, as at 2000 with a bound of 3000, the result
    // is 100 and 10; a missing key gives 100 and 15.
    struct Case {
        const char* json;
        int memory;
        int loaders, bundles;
        // Set for the cases with a malformed row, such as one with two numbers or with a string.
        // Such a row is logged and passed over, and the search goes on to the next one.
        bool errorLine;
    } cases[] = {
        {R"({})", 4000, 100, 15, false},
        {R"({"loader_dispose_threshold": [[3000, 200, 20]]})", 4000, 200, 20, false},
        {R"({"loader_dispose_threshold": [[3000, 200, 20]]})", 2000, 100, 10, false},
        {R"({"loader_dispose_threshold": [[1000, 50, 5], [3000, 200, 20]]})", 4000, 50, 5, false},
        {R"({"loader_dispose_threshold": [[3000, 200], [2000, -1, 4], [1000, 60, 6]]})", 4000, 60, 6, true},
        {R"({"loader_dispose_threshold": [[3000, "x", 20], [0, 70, 7]]})", 4000, 70, 7, true},
        {R"({"loader_dispose_threshold": []})", 4000, 100, 10, false},
    };
    for (auto& c : cases) {
        // The configuration is a singleton, so a key from one case must not reach the next.
        cfg->ResetForTests();
        cfg->InitConfig(c.json);
        memoryMB = c.memory;
        // The thresholds are static too. Setting them again keeps the result of one case from
        // passing as the result of the next.
        AbstractLoader::LoaderDisposeThreshold = 100;
        AbstractLoader::ABLoaderDisposeThreshold = 15;
        qeltest::ConsoleCapture console;
        AbstractLoader::InitDisposeThreshold();
        EXPECT_EQ(AbstractLoader::LoaderDisposeThreshold, c.loaders) << c.json << " at " << c.memory;
        EXPECT_EQ(AbstractLoader::ABLoaderDisposeThreshold, c.bundles) << c.json << " at " << c.memory;
        // Compares in both directions: a missing error line fails, and so does one printed for a
        // well-formed table.
        EXPECT_EQ(console.Contains("loader_dispose_threshold row"), c.errorLine) << c.json;
    }
    // Thresholds set below zero by a script dispose everything, never wrap.
    AbstractLoader::LoaderDisposeThreshold = -5;
    LoadUnused("neg");
    // Compared as an unsigned number, -5 would become a huge limit and the run would keep the
    // loader.
    AbstractLoader::ForceGCCollect();
    EXPECT_EQ(AbstractLoader::UnusedCount(), 0u);
}

TEST_F(LoaderCore, CheckIntervalsInGameTime) {
    qeltest::ConsoleCapture console;
    // Each frame's check, as the resource module runs it.
    auto checks = [&] { return console.Count("CheckGCCollect: start GC"); };
    AbstractLoader::CheckGCCollect();
    EXPECT_EQ(checks(), 1) << "the first check always runs";
    float first = AbstractLoader::LastGCTime();
    // 10 s of game time at 30 fps: the next run comes after 300 frames.
    int frames = 0;
    // Stops at the second run. The cap of 400 frames ends the loop if the interval never elapses.
    while (checks() == 1 && frames < 400) {
        Frame();
        ++frames;
        AbstractLoader::CheckGCCollect();
    }
    EXPECT_EQ(checks(), 2);
    EXPECT_GE(AbstractLoader::LastGCTime() - first, 10.0f);
    // 10 s * 30 frames per second = 300. One frame of tolerance covers the rounding in the summed
    // frame times.
    EXPECT_NEAR(frames, 300, 1);
    // Scaled time: at half speed the interval takes twice the frames.
    engine::Time::SetTimeScale(0.5f);
    frames = 0;
    // At half speed a frame adds 1/60 s of game time, so 10 s take 600 frames; the cap is raised
    // to match.
    while (checks() == 2 && frames < 700) {
        Frame();
        ++frames;
        AbstractLoader::CheckGCCollect();
    }
    // The time scale is engine-wide state, so it is reset as soon as the loop is over.
    engine::Time::SetTimeScale(1.0f);
    EXPECT_NEAR(frames, 600, 1);
    auto* cfg = qel::EngineConfig::Instance();
    cfg->InitConfig(R"({"use_rescache2": true})");
    // This setting replaces the interval of 10 s by 300 s on a 32-bit build and 600 s on a 64-bit
    // one, told apart by pointer size.
    EXPECT_EQ(AbstractLoader::GCIntervalTime(), sizeof(void*) == 4 ? 300.0f : 600.0f);
}

TEST_F(LoaderCore, IdsNeverRepeatAcrossARestart) {
    auto held = TextLoader::Loader("id.txt", LoaderMode::Sync);
    held->Start();
    uint32_t before = held->UID;
    // Stands in for the restart. The held loader lives across it, so starting the numbers again
    // could give a new loader the same UID.
    AbstractLoader::InitDisposeThreshold();
    auto next = TextLoader::Loader("id2.txt", LoaderMode::Sync);
    EXPECT_GT(next->UID, before);
    held->Release();
    next->Release();
}

TEST_F(LoaderCore, ReleaseAllEndsEveryLoaderAndRunningLoads) {
    auto running = TextLoader::Loader("r.txt", LoaderMode::Async);
    int calls = 0;
    running->AddCallback([&](bool, const AbstractLoader::ResultPtr&) { ++calls; });
    running->Start();
    // Together the loaders cover three states: one still running, one finished and held, and one
    // finished and unused. ReleaseAll has to end them regardless of their counts.
    auto cached = TextLoader::Loader("k.txt", LoaderMode::Sync);
    cached->Start();
    LoadUnused("u.txt");
    AbstractLoader::ReleaseAll();
    EXPECT_EQ(AbstractLoader::RegisteredCount(Pool::Cache) + AbstractLoader::RegisteredCount(Pool::Async) +
                  AbstractLoader::RegisteredCount(Pool::Sync),
              0u);
    EXPECT_EQ(AbstractLoader::UnusedCount(), 0u);
    EXPECT_TRUE(cached->IsDisposed);
    EXPECT_EQ(unloadCalls, 1);
    // Frames run after the reset so that a load surviving it would have the chance to finish and
    // call back.
    Frames(4);
    EXPECT_EQ(calls, 0) << "a load ended by the reset never calls back";
    EXPECT_FALSE(running->IsCompleted);
    EXPECT_EQ(host->RunningTaskCount(), 0u);
}

TEST_F(LoaderCore, StoppedTaskLeavesNoLoaderThatNeverFinishes) {
    auto stopped = TextLoader::Loader("s.txt", LoaderMode::Async);
    int calls = 0;
    stopped->AddCallback([&](bool, const AbstractLoader::ResultPtr&) { ++calls; });
    stopped->Start();
    // Ends the loading task from outside, so the code that would normally complete the loader
    // never runs.
    host->StopAllTasks();
    Frames(3);
    EXPECT_EQ(calls, 0);
    // The loader has to leave the pool with its task. Otherwise the next request for s.txt would
    // join it and wait for a finish that cannot come.
    EXPECT_EQ(AbstractLoader::RegisteredCount(Pool::Async), 0u);
    auto fresh = TextLoader::Loader("s.txt", LoaderMode::Async);
    EXPECT_NE(fresh, stopped);
    fresh->Start();
    Frames(3);
    EXPECT_TRUE(fresh->IsTrulySuccess());
    fresh->Release();
}

TEST_F(LoaderCore, CacheConstantsAndEvents) {
    EXPECT_EQ(qel::LoaderCacheConsts::AUTO, -1);
    EXPECT_EQ(qel::LoaderCacheConsts::QUICK_GC, 100);
    EXPECT_EQ(qel::LoaderCacheConsts::LARGE_RAM_BOUND, 1500);
    auto l = TextLoader::Loader("e.txt", LoaderMode::Sync);
    // The default cache type is the AUTO constant checked above.
    EXPECT_EQ(l->CacheType(), -1);
    std::string desc;
    int disposedEvents = 0;
    l->SetDescEvent.Add([&](const std::string& d) { desc = d; });
    l->DisposeEvent.Add([&] { ++disposedEvents; });
    l->SetDesc("hello");
    EXPECT_EQ(desc, "hello");
    l->Start();
    // Zero is allowed, since a synchronous load can finish within the same frame time it started
    // in.
    EXPECT_GE(l->FinishUsedTime(), 0.0f);
    l->Release(true);
    EXPECT_EQ(disposedEvents, 1);
}

// What a closing player still finds held is reported as leaked.
TEST_F(LoaderCore, HeldLoadersJoinTheShutdownLeakReport) {
    auto l = TextLoader::Loader("leak.txt", LoaderMode::Sync);
    l->Start();
    // Drops the test's pointer only. The hold taken by the request was never released, so the
    // registry still has a held loader when the player closes.
    l.reset();
    qeltest::ConsoleCapture console;
    // Destroys the player directly, so that the report can be read before the fixture does its
    // remaining cleanup in StopPlayer.
    player.reset();
    EXPECT_EQ(engine::Player::LeakedAtShutdown(), 1u);
    EXPECT_EQ(AbstractLoader::LiveLoaders(), 0u);
    StopPlayer();
}

}  // namespace
