// The download queue: classes, limits, pause and resume, shared downloads.
#include "DownloadFixture.h"

using namespace dltest;

namespace {

class Queue : public DownloadFixture {
  protected:
    void SetUp() override {
        DownloadFixture::SetUp();
        Serve("f.bin", "queued file");
    }

    // A URL the dev server answers at once, or after `delay` seconds.
    std::string Url(const std::string& tag, double delay = 0) {
        // The tag changes the URL but not the file. Requests for one URL are merged, so tests need
        // different tags to get separate downloads.
        std::string q = "?tag=" + tag;
        if (delay > 0) q += "&delay=" + std::to_string(delay);
        return dev().BaseUrl() + "f.bin" + q;
    }

    // The order matters: AddCallback attaches to the request of the latest Add, and once Start has
    // run it is dropped. The empty path asks for the body in memory.
    void AddAndStart(const std::string& url, Outcome* out = nullptr, bool isGroup = false,
                     bool silent = false) {
        DownloadQueue::Add({url, "", "", "", "", 11}, isGroup, silent);
        if (out) DownloadQueue::AddCallback(Record(*out));
        DownloadQueue::Start();
    }

    static std::vector<std::string> QueuedUrls() {
        std::vector<std::string> out;
        for (auto& e : DownloadQueue::Queue) out.push_back(e->request.url);
        return out;
    }
};

// The limit of 2 and the pause would both hold requests back if the queue were on. With it off,
// each Add yields a downloader and no queue entry.
TEST_F(Queue, WhileOffEveryRequestStartsAtOnce) {
    DownloadQueue::DownloadLimitNum = 2;
    DownloadQueue::Paused = true;
    for (int i = 0; i < 5; ++i) {
        DownloadQueue::Add({"http://127.0.0.1:1/" + std::to_string(i), "", "", "", "", 1}, false, false);
        EXPECT_TRUE(DownloadQueue::GetLastDownloadLoader());
        EXPECT_FALSE(DownloadQueue::GetLastDownloadInfo());
    }
    EXPECT_EQ(ResDownloader::GetDownloadingNum(), 5);
    EXPECT_TRUE(DownloadQueue::Queue.empty());
}

TEST_F(Queue, EleventhRequestWaitsUntilOneOfTheTenFinishes) {
    DownloadQueue::SetEnabled(true, 10);
    // Sized up front because Record keeps references to the elements; growing the vector would
    // leave them dangling.
    std::vector<Outcome> outs(11);
    // Only this download can free a slot in time: it ends after about 0.3 s, the nine others after
    // 60 s.
    AddAndStart(Url("fast", 0.3), &outs[0]);
    for (int i = 1; i < 10; ++i) AddAndStart(Url("slow" + std::to_string(i), 60), &outs[i]);
    EXPECT_EQ(DownloadQueue::GetMaxDownloadingNum(), 10);
    DownloadQueue::Add({Url("eleventh"), "", "", "", "", 11}, false, false);
    // No loader but an info object is how a caller sees that the request was queued instead of
    // started.
    EXPECT_FALSE(DownloadQueue::GetLastDownloadLoader());
    ASSERT_TRUE(DownloadQueue::GetLastDownloadInfo());
    DownloadQueue::AddCallback(Record(outs[10]));
    DownloadQueue::Start();
    EXPECT_EQ(QueuedUrls(), std::vector<std::string>{Url("eleventh")});
    ASSERT_TRUE(Wait(outs[10]));
    EXPECT_EQ(outs[0].status, DownloadStatus::Success);
    EXPECT_EQ(outs[10].status, DownloadStatus::Success);
    ASSERT_TRUE(outs[10].bytes);
    EXPECT_EQ(std::string(outs[10].bytes->begin(), outs[10].bytes->end()), "queued file");
    EXPECT_TRUE(DownloadQueue::Queue.empty());
    // Ten ran, the fast one ended, the eleventh took its place and ended too: 10 - 1 + 1 - 1 = 9.
    EXPECT_EQ(ResDownloader::GetDownloadingNum(), 9);
}

TEST_F(Queue, WaitingRequestsKeepFourClassesNewestFirst) {
    DownloadQueue::SetEnabled(true, 0);  // nothing ever starts
    struct Req {
        const char* url;
        bool group, silent;
    };
    // The classes arrive interleaved, so the expected order can't come from plain arrival order.
    // Groups go first, then singles, then silent groups, then silent singles; within a class the
    // newer request leads, so group2 precedes group1.
    for (auto r :
         {Req{"single1", false, false}, Req{"silentSingle1", false, true}, Req{"group1", true, false},
          Req{"silentGroup1", true, true}, Req{"single2", false, false}, Req{"group2", true, false},
          Req{"silentSingle2", false, true}, Req{"silentGroup2", true, true}})
        DownloadQueue::Add({r.url, "", "", "", "", 1}, r.group, r.silent);
    EXPECT_EQ(QueuedUrls(),
              (std::vector<std::string>{"group2", "group1", "single2", "single1", "silentGroup2",
                                        "silentGroup1", "silentSingle2", "silentSingle1"}));
    // A finished download normally makes room for a waiting entry, but a limit of 0 leaves no
    // slot, so all eight stay.
    DownloadQueue::OnFinish("anything");
    EXPECT_EQ(DownloadQueue::Queue.size(), 8u);
    EXPECT_EQ(ResDownloader::GetDownloadingNum(), 0);
}

TEST_F(Queue, RequestForAWaitingUrlUpdatesItKeepsItsCallbacksAndMovesToTheFront) {
    DownloadQueue::SetEnabled(true, 0);
    Outcome first, second;
    DownloadQueue::Add({"a", "md5-a", "/old", "ab/a", "k1", 1}, false, false);
    DownloadQueue::AddCallback(Record(first));
    DownloadQueue::Start();
    DownloadQueue::Add({"b", "", "", "", "", 1}, false, false);
    DownloadQueue::Start();
    // Each field differs from the first request for "a", and the class changes from single to
    // group. The waiting entry is updated instead of a third one being added, and as a group it
    // now precedes the single "b".
    DownloadQueue::Add({"a", "md5-new", "/new", "ab/new", "k2", 7}, true, false);
    DownloadQueue::AddCallback(Record(second));
    auto info = DownloadQueue::GetLastDownloadInfo();
    DownloadQueue::Start();
    EXPECT_EQ(QueuedUrls(), (std::vector<std::string>{"a", "b"}));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->request.md5, "md5-new");
    EXPECT_EQ(info->request.filePath, "/new");
    EXPECT_EQ(info->request.abUrl, "ab/new");
    EXPECT_EQ(info->request.progressKey, "k2");
    EXPECT_EQ(info->request.size, 7);
    EXPECT_TRUE(info->isGroup);
    ASSERT_TRUE(info->_finishCallbacks);
    // One from each request: replacing the data must not lose the earlier caller's callback.
    EXPECT_EQ(info->_finishCallbacks->size(), 2u);
    EXPECT_FALSE(info->_progressCallbacks);
}

TEST_F(Queue, RequestForARunningUrlSharesItsDownloadAndIgnoresItsPath) {
    DownloadQueue::SetEnabled(true, 10);
    Outcome a, b;
    std::string url = Url("shared", 0.3);
    DownloadQueue::Add({url, "", Dest("first"), "", "", 11}, false, false);
    DownloadQueue::AddCallback(Record(a));
    auto running = DownloadQueue::GetLastDownloadLoader();
    DownloadQueue::Start();
    DownloadQueue::Add({url, "", Dest("second"), "", "", 11}, false, false);
    EXPECT_EQ(DownloadQueue::GetLastDownloadLoader(), running);
    DownloadQueue::AddCallback(Record(b));
    DownloadQueue::Start();
    ASSERT_TRUE(qeltest::RunUntil(player, [&] { return a.done() && b.done(); }));
    EXPECT_EQ(a.status, DownloadStatus::Success);
    EXPECT_EQ(b.status, DownloadStatus::Success);
    EXPECT_EQ(qeltest::ReadFile(Dest("first")), "queued file");
    EXPECT_FALSE(std::filesystem::exists(Dest("second")));
    EXPECT_EQ(dev().Requests("/f.bin"), 1);
}

TEST_F(Queue, PauseQueuesNewRequestsAndResumeStartsOnlyFreeSlots) {
    // Three of the five slots get used, so the requests added during the pause wait because of the
    // pause and not for lack of room.
    DownloadQueue::SetEnabled(true, 5);
    Outcome running;
    AddAndStart(Url("running", 0.3), &running);
    AddAndStart(Url("slow1", 60));
    AddAndStart(Url("slow2", 60));
    DownloadQueue::PauseDownload(true);
    for (int i = 0; i < 5; ++i) AddAndStart(Url("w" + std::to_string(i)));
    EXPECT_EQ(DownloadQueue::Queue.size(), 5u);
    // Pausing does not touch the downloads in flight, and their end starts nothing.
    ASSERT_TRUE(Wait(running));
    EXPECT_EQ(running.status, DownloadStatus::Success);
    EXPECT_EQ(DownloadQueue::Queue.size(), 5u);
    ASSERT_EQ(ResDownloader::GetDownloadingNum(), 2);
    DownloadQueue::PauseDownload(false);
    // Two slow downloads remain, so 5 - 2 = 3 entries start and 5 - 3 = 2 stay queued.
    EXPECT_EQ(ResDownloader::GetDownloadingNum(), 5);
    EXPECT_EQ(DownloadQueue::Queue.size(), 2u);
}

TEST_F(Queue, CallbacksWithoutAPrecedingAddOrAfterStartAreDropped) {
    DownloadQueue::SetEnabled(true, 0);
    Outcome dropped;
    DownloadQueue::AddCallback(Record(dropped));
    DownloadQueue::Add({"x", "", "", "", "", 1}, false, false);
    DownloadQueue::Start();
    DownloadQueue::AddCallback(Record(dropped));
    DownloadQueue::AddProgressCallback(DownloaderProgressDelegate([](DownloadStatus, float) {}));
    EXPECT_FALSE(DownloadQueue::Queue.front()->_finishCallbacks);
    EXPECT_FALSE(DownloadQueue::Queue.front()->_progressCallbacks);
}

TEST_F(Queue, ReleaseAllEmptiesTheQueueButLeavesRunningDownloads) {
    DownloadQueue::SetEnabled(true, 1);
    Outcome running, dropped;
    AddAndStart(Url("running", 0.3), &running);
    AddAndStart(Url("waiting"), &dropped);
    ASSERT_EQ(DownloadQueue::Queue.size(), 1u);
    DownloadQueue::ReleaseAll();
    EXPECT_TRUE(DownloadQueue::Queue.empty());
    EXPECT_TRUE(DownloadQueue::Enabled);
    ASSERT_TRUE(Wait(running));
    EXPECT_EQ(running.status, DownloadStatus::Success);
    qeltest::RunFramesSlowly(player, 5);
    EXPECT_EQ(dropped.calls, 0);
}

TEST_F(Queue, EmptyUrlGetsNoDownloaderAndLoaderByPathFindsTheFirstRegistered) {
    // The queue is off here, so Add goes straight to the downloader, which refuses an empty URL.
    // The Start that follows has nothing to start.
    DownloadQueue::Add({"", "", "", "", "", 1}, false, false);
    EXPECT_FALSE(DownloadQueue::GetLastDownloadLoader());
    DownloadQueue::Start();
    // Both share a path but not a URL, so they are separate downloaders and the lookup has to
    // choose; the first registered wins.
    auto a = ResDownloader::Loader({"http://127.0.0.1:1/a", "", "/same", "", "", 1});
    auto b = ResDownloader::Loader({"http://127.0.0.1:1/b", "", "/same", "", "", 1});
    EXPECT_EQ(ResDownloader::GetLoaderByFilePath("/same"), a);
    EXPECT_EQ(ResDownloader::GetLoaderByFilePath("/other"), nullptr);
    EXPECT_NE(a, b);
}

TEST_F(Queue, WaitingEntryWithoutUrlDoesNotHoldBackTheNextOne) {
    DownloadQueue::SetEnabled(true, 1);
    Outcome running, next;
    AddAndStart(Url("running", 0.3), &running);
    AddAndStart(Url("next"), &next);
    AddAndStart("");  // queued in front of "next": same class, newer
    ASSERT_EQ(QueuedUrls(), (std::vector<std::string>{"", Url("next")}));
    // When the slot frees, the empty entry comes up first and yields no downloader. Nothing would
    // then finish to trigger another start, so the queue has to go on to "next" by itself.
    ASSERT_TRUE(qeltest::RunUntil(player, [&] { return running.done() && next.done(); }));
    EXPECT_EQ(next.status, DownloadStatus::Success);
    EXPECT_TRUE(DownloadQueue::Queue.empty());
}

TEST_F(Queue, FailedStartsStillFreeTheirSlots) {
    DownloadQueue::SetEnabled(true, 1);
    Outcome bad, next;
    // The bad URL still takes the only slot, since its failure is reported in a later frame. That
    // is why "next" is queued below.
    AddAndStart("no scheme at all", &bad);
    AddAndStart(Url("next"), &next);
    EXPECT_EQ(DownloadQueue::Queue.size(), 1u);
    ASSERT_TRUE(qeltest::RunUntil(player, [&] { return bad.done() && next.done(); }));
    EXPECT_EQ(bad.status, DownloadStatus::Failed);
    EXPECT_EQ(next.status, DownloadStatus::Success);
}

TEST_F(Queue, RetryFromAFinishCallbackGetsANewDownload) {
    DownloadQueue::SetEnabled(true, 10);
    std::string url = Url("retry");
    dev().SetFault("/f.bin", "status=500");
    Outcome retried;
    int failures = 0;
    DownloadQueue::Add({url, "", "", "", "", 11}, false, false);
    // The retry is added while the failed download is still reporting. If that download were still
    // registered under the URL, Add would join it instead of making a new one.
    DownloadQueue::AddCallback(DownloaderDelgate([&](DownloadStatus s, const DownloadBytes&) {
        // Inside the lambda a failed ASSERT only leaves the callback, not the test.
        ASSERT_EQ(s, DownloadStatus::Failed);
        ++failures;
        // Cleared before the retry is sent, or it would get status 500 again.
        dev().ClearFaults();
        DownloadQueue::Add({url, "", "", "", "", 11}, false, false);
        DownloadQueue::AddCallback(Record(retried));
        DownloadQueue::Start();
    }));
    DownloadQueue::Start();
    ASSERT_TRUE(Wait(retried));
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(retried.status, DownloadStatus::Success);
    EXPECT_EQ(ResDownloader::GetDownloadingNum(), 0);
}

}  // namespace
