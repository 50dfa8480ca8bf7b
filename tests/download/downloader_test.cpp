// The downloader against nginx (the real server) and qel-devserver (faults).
#include <unistd.h>

#include <filesystem>

#include "DownloadFixture.h"
#include "engine/scene.h"

namespace fs = std::filesystem;
using namespace dltest;

namespace {

enum class Writes { MainThread, Worker };

std::string ModeName(Writes w) {
    return w == Writes::Worker ? "worker" : "main";
}

// Open descriptors of this process that name `path`.
int OpenDescriptorsOf(const std::string& path) {
    int n = 0;
    for (auto& e : fs::directory_iterator("/proc/self/fd")) {
        // A descriptor can close between listing and reading; the error_code overload lets the
        // loop skip it where the other would throw.
        std::error_code ec;
        auto target = fs::read_symlink(e.path(), ec);
        // A prefix match, because Linux appends " (deleted)" to the link target once the file is
        // unlinked. A removed temporary file therefore still counts while something holds it open.
        if (!ec && target.string().find(path) == 0) ++n;
    }
    return n;
}

class Downloader : public DownloadFixture {};

// Uses plain TEST since FragmentSizeFor is static and needs no player or server. The upper bounds
// are inclusive: 2097152 bytes (2 MiB) still get 256 KiB fragments and one byte more gets 512 KiB;
// 8388608 (8 MiB) still gets 512 KiB and one byte more gets 1 MiB.
TEST(DownloaderSizes, FragmentSizeFollowsTheDeclaredSize) {
    struct Case {
        int32_t size;
        size_t fragment;
    };
    for (auto c : {Case{524289, 262144}, Case{2097152, 262144}, Case{2097153, 524288}, Case{8388608, 524288},
                   Case{8388609, 1048576}, Case{200000000, 1048576}})
        EXPECT_EQ(AbstractDownloader::FragmentSizeFor(c.size), c.fragment) << c.size;
}

// The declared size and the presence of a path choose how the body is received. The body itself is
// 1200000 bytes in each case, so a wrong declared size must not spoil the result. A fragment size
// of 0 means the body is taken whole.
TEST_F(Downloader, BodyPathFollowsSizeAndDestination) {
    std::string body = RandomBytes(1200000, 1);
    Serve("f.bin", body);
    struct Case {
        const char* name;
        int32_t size;
        bool toFile;
        size_t fragment;
    };
    // 524288 is the last size taken whole and 524289 the first one streamed. A size of 0 counts as
    // unknown, and without a path even 9000000 bytes stay whole in memory.
    for (auto c : {Case{"at_limit_whole", 524288, true, 0}, Case{"over_limit_streamed", 524289, true, 262144},
                   Case{"unknown_size_whole", 0, true, 0}, Case{"memory_whole", 9000000, false, 0}}) {
        Outcome out;
        std::string path = c.toFile ? Dest(c.name) : "";
        auto d = Fetch(nginx().BaseUrl() + "f.bin?" + c.name, Md5(body), path, c.size, out);
        EXPECT_EQ(d->FragmentSize(), c.fragment) << c.name;
        ASSERT_TRUE(Wait(out)) << c.name;
        EXPECT_EQ(out.calls, 1);
        EXPECT_EQ(out.status, DownloadStatus::Success) << c.name;
        if (c.toFile) {
            EXPECT_FALSE(out.bytes) << c.name;
            EXPECT_TRUE(qeltest::ReadFile(path) == body) << c.name;
            EXPECT_FALSE(fs::exists(path + ".tmp")) << c.name;
        } else {
            ASSERT_TRUE(out.bytes) << c.name;
            EXPECT_TRUE(std::string(out.bytes->begin(), out.bytes->end()) == body);
        }
        EXPECT_TRUE(d->IsCompleted() && d->IsDisposed() && !d->IsDownloading() && d->IsSuccess());
        EXPECT_EQ(d->Progress(), 1.0f);
        EXPECT_EQ(ResDownloader::GetDownloadingNum(), 0);
    }
}

TEST_F(Downloader, StreamedBodiesLandIntactInBothWriteModes) {
    // 8400954 bytes. Declared as 2097153 it is cut into 524288-byte fragments, declared as 8388609
    // into 1048576-byte ones. Both leave a remainder, 8400954 - 8 * 1048576 = 12346 bytes, so a
    // lost last fragment would show.
    std::string body = RandomBytes(8388609 + 12345, 2);
    Serve("big.bin", body);
    for (Writes w : {Writes::MainThread, Writes::Worker}) {
        for (int32_t size : {2097153, 8388609}) {
            AbstractDownloader::SetUseThreadDownload(w == Writes::Worker);
            Outcome out;
            // sub/dir does not exist before the first pass, so the downloader has to create it.
            std::string path = Dest("sub/dir/" + ModeName(w) + std::to_string(size));
            auto d = Fetch(nginx().BaseUrl() + "big.bin?" + path, Upper(Md5(body)), path, size, out);
            ASSERT_TRUE(Wait(out)) << ModeName(w) << size;
            EXPECT_EQ(out.status, DownloadStatus::Success) << ModeName(w) << size;
            EXPECT_TRUE(qeltest::ReadFile(path) == body);
            EXPECT_FALSE(fs::exists(path + ".tmp"));
            EXPECT_TRUE(d->IsWriteFinish() && d->IsMD5Right() && d->IsIORight());
            EXPECT_EQ(d->DownloadSize(), static_cast<int64_t>(body.size()));
        }
    }
}

TEST_F(Downloader, DigestIsCheckedIgnoringCaseAndAMismatchLeavesTheDestination) {
    std::string body = RandomBytes(600000, 3);
    Serve("d.bin", body);
    std::string wrong = Md5("something else");
    struct Case {
        const char* name;
        int32_t size;
        bool toFile;
        Writes writes;
        std::vector<std::string> lines;  // logged on a mismatch
    };
    // The number in the message tells which check failed: 3 for a body taken whole, to file or
    // memory, 1 for a stream written on the main thread, both 2 and 4 for one written by the
    // worker.
    const std::vector<Case> cases = {
        {"whole", 1000, true, Writes::MainThread, {"Error: md5 verification failed 3. url: "}},
        {"memory", 1000, false, Writes::MainThread, {"Error: md5 verification failed 3. url: "}},
        {"streamed_main", 600000, true, Writes::MainThread, {"Error: md5 verification failed 1. url: "}},
        {"streamed_worker",
         600000,
         true,
         Writes::Worker,
         {"Error: md5 verification failed 2. url: ", "Error: md5 verification failed 4. url: "}},
    };
    for (auto& c : cases) {
        AbstractDownloader::SetUseThreadDownload(c.writes == Writes::Worker);
        // An empty digest turns the check off, the upper-case one must match despite its case, and
        // the wrong one must fail.
        for (std::string md5 : {std::string(), Upper(Md5(body)), wrong}) {
            SCOPED_TRACE(std::string(c.name) + " md5=" + md5);
            log.Clear();
            std::string path = c.toFile ? Dest(std::string(c.name) + md5) : "";
            // The old content shows whether a failed download touched the destination. A
            // successful one has to replace it.
            if (c.toFile) qeltest::WriteFile(path, "previous content");
            Outcome out;
            std::string url = nginx().BaseUrl() + "d.bin?" + c.name + md5;
            Fetch(url, md5, path, c.size, out);
            ASSERT_TRUE(Wait(out));
            if (md5 == wrong) {
                EXPECT_EQ(out.status, DownloadStatus::Failed);
                EXPECT_FALSE(out.bytes);
                for (auto& line : c.lines) EXPECT_TRUE(log.Contains(line + url)) << line;
                if (c.toFile) {
                    EXPECT_EQ(qeltest::ReadFile(path), "previous content");
                }
            } else {
                EXPECT_EQ(out.status, DownloadStatus::Success);
                if (c.toFile) {
                    EXPECT_TRUE(qeltest::ReadFile(path) == body);
                }
            }
            if (c.toFile) {
                EXPECT_FALSE(fs::exists(path + ".tmp"));
            }
        }
    }
    // Works because the wrong digest on the streamed worker case is the last pass and the log is
    // cleared at the start of each pass. The line ends with the expected digest and then the one
    // computed.
    EXPECT_TRUE(log.Contains("Error: md5 verification failed 4. url: " + nginx().BaseUrl() +
                             "d.bin?streamed_worker" + wrong + ", " + wrong + ", " + Md5(body)));
}

TEST_F(Downloader, NotModifiedWithoutDigestKeepsTheDestination) {
    std::string body = RandomBytes(700000, 5);
    // One size takes the whole-body path, the other the streamed one, because 700000 exceeds the
    // 524288 limit.
    for (int32_t size : {1000, 700000}) {
        SCOPED_TRACE(size);
        std::string name = "nm" + std::to_string(size) + ".bin";
        Serve(name, body);
        // A 304 carries no body yet falls in the success range, so treating it like other
        // successes could replace the old file with an empty one.
        dev().SetFault("/" + name, "status=304");
        std::string path = Dest(name);
        qeltest::WriteFile(path, "previous content");
        Outcome out;
        Fetch(dev().BaseUrl() + name, "", path, size, out);
        ASSERT_TRUE(Wait(out));
        EXPECT_EQ(out.status, DownloadStatus::Success);
        EXPECT_EQ(qeltest::ReadFile(path), "previous content");
        EXPECT_FALSE(fs::exists(path + ".tmp"));
        // Nothing there to keep: a failure, and still nothing written.
        std::string missing = Dest(name + ".missing");
        Outcome none;
        // The query makes this a different URL and so a new downloader, while the fault, set by
        // path, still applies.
        Fetch(dev().BaseUrl() + name + "?tag=missing", "", missing, size, none);
        ASSERT_TRUE(Wait(none));
        EXPECT_EQ(none.status, DownloadStatus::Failed);
        EXPECT_FALSE(fs::exists(missing));
    }
}

TEST_F(Downloader, StatusesFrom200To399SucceedOthersFail) {
    std::string body = RandomBytes(700000, 4);
    Serve("s.bin", body);
    for (int32_t size : {1000, 700000}) {
        // 399 and 400 sit on either side of the upper limit, and 199 just below the lower one.
        for (int status : {399, 400, 199, 404, 500}) {
            SCOPED_TRACE(std::to_string(status) + " size " + std::to_string(size));
            log.Clear();
            std::string name = "s" + std::to_string(status) + "_" + std::to_string(size) + ".bin";
            Serve(name, body);
            dev().SetFault("/" + name, "status=" + std::to_string(status));
            std::string url = dev().BaseUrl() + name;
            Outcome out;
            std::string path = Dest("s" + std::to_string(status) + "_" + std::to_string(size));
            Fetch(url, status == 399 ? Md5(body) : "", path, size, out);
            ASSERT_TRUE(Wait(out));
            if (status == 399) {
                EXPECT_EQ(out.status, DownloadStatus::Success);
                EXPECT_TRUE(qeltest::ReadFile(path) == body);
            } else {
                EXPECT_EQ(out.status, DownloadStatus::Failed);
                EXPECT_TRUE(log.Contains("Http Request code not between 200~400: " + std::to_string(status) +
                                         " url: " + url));
                EXPECT_TRUE(log.Contains(" (url:" + url + ")"));
                EXPECT_FALSE(fs::exists(path));
            }
        }
    }
}

TEST_F(Downloader, LeftoverTemporaryFileNeverLeaksIntoTheResult) {
    std::string body = RandomBytes(900000, 5);
    Serve("t.bin", body);
    for (Writes w : {Writes::MainThread, Writes::Worker}) {
        AbstractDownloader::SetUseThreadDownload(w == Writes::Worker);
        for (int32_t size : {1000, 900000}) {
            SCOPED_TRACE(ModeName(w) + std::to_string(size));
            std::string path = Dest("t" + ModeName(w) + std::to_string(size));
            // No digest is passed, so only the content comparison can reveal the junk. A stream
            // appended to these 26 bytes would end up 900026 bytes long.
            qeltest::WriteFile(path + ".tmp", "junk from a failed attempt");
            Outcome out;
            Fetch(nginx().BaseUrl() + "t.bin?" + ModeName(w) + std::to_string(size), "", path, size, out);
            ASSERT_TRUE(Wait(out));
            EXPECT_EQ(out.status, DownloadStatus::Success);
            EXPECT_TRUE(qeltest::ReadFile(path) == body);
            EXPECT_FALSE(fs::exists(path + ".tmp"));
        }
    }
}

TEST_F(Downloader, TwoRequestsForOneUrlShareOneTransferAndTheFirstPath) {
    std::string body = RandomBytes(300000, 6);
    Serve("u.bin", body);
    std::string url = dev().BaseUrl() + "u.bin";
    auto a = ResDownloader::Loader({url, Md5(body), Dest("first"), "", "", 300000});
    // The same URL returns the existing downloader, so this digest, path and size are ignored; the
    // size of 5 would otherwise contradict the 300000-byte body.
    auto b = ResDownloader::Loader({url, "", Dest("second"), "", "", 5});
    ASSERT_EQ(a, b);
    EXPECT_EQ(ResDownloader::GetLoader(url), a);
    EXPECT_EQ(ResDownloader::GetLoaderByFilePath(Dest("first")), a);
    EXPECT_EQ(ResDownloader::GetLoaderByFilePath(Dest("second")), nullptr);
    Outcome o1, o2;
    a->AddCallback(Record(o1));
    b->AddCallback(Record(o2));
    a->Start();
    b->Start();
    ASSERT_TRUE(qeltest::RunUntil(player, [&] { return o1.done() && o2.done(); }));
    EXPECT_EQ(o1.calls, 1);
    EXPECT_EQ(o2.calls, 1);
    EXPECT_EQ(qeltest::ReadFile(Dest("first")), body);
    EXPECT_FALSE(fs::exists(Dest("second")));
    EXPECT_EQ(dev().Requests("/u.bin"), 1);
}

TEST_F(Downloader, BrokenTransfersFailAndLeaveTheDestination) {
    std::string body = RandomBytes(1500000, 7);
    Serve("b.bin", body);
    for (Writes w : {Writes::MainThread, Writes::Worker}) {
        AbstractDownloader::SetUseThreadDownload(w == Writes::Worker);
        for (const char* fault : {"truncate=700000", "reset=700000", "flip=1000000"}) {
            for (int32_t size : {1000, 1500000}) {
                SCOPED_TRACE(ModeName(w) + " " + fault + " " + std::to_string(size));
                std::string path = Dest(std::string("b") + ModeName(w) + fault + std::to_string(size));
                qeltest::WriteFile(path, "previous content");
                Outcome out;
                auto d =
                    Fetch(dev().BaseUrl() + "b.bin?" + fault + "&tag=" + ModeName(w) + std::to_string(size),
                          Md5(body), path, size, out);
                ASSERT_TRUE(Wait(out));
                EXPECT_EQ(out.status, DownloadStatus::Failed);
                // Streamed bytes go to the .tmp file first, which is why the old destination can
                // survive a transfer that breaks half-way.
                EXPECT_EQ(qeltest::ReadFile(path), "previous content");
                // A worker-written temporary file is closed once its downloader is disposed.
                ASSERT_TRUE(qeltest::RunUntil(
                    player, [&] { return OpenDescriptorsOf(path + ".tmp") == 0; }, 5));
            }
        }
    }
}

TEST_F(Downloader, AbortForPauseFinishesAsFailed) {
    Serve("p.bin", "slow");
    Outcome out;
    std::string url = dev().BaseUrl() + "p.bin?delay=30";
    auto d = Fetch(url, "", Dest("p"), 4, out);
    // These frames let the request get under way; the delay of 30 s keeps it unanswered until it
    // is aborted.
    qeltest::RunFramesSlowly(player, 3);
    d->AbortForPause();
    // Aborting gives no special status: callers get Failed through the same callback as for other
    // failures.
    ASSERT_TRUE(Wait(out));
    EXPECT_EQ(out.status, DownloadStatus::Failed);
    EXPECT_TRUE(log.Contains("Http Request State: Aborted url: " + url));
    EXPECT_EQ(ResDownloader::GetDownloadingNum(), 0);
}

TEST_F(Downloader, WhileQuittingAFinishingDownloadCallsNobodyButLeavesTheRegistry) {
    Serve("q.bin", "bye");
    Outcome out;
    auto d = Fetch(dev().BaseUrl() + "q.bin?delay=0.2", "", "", 3, out);
    // Set after the start, so the download is already in flight when quitting begins. TearDown
    // resets the flag, which is static.
    engine::HTTPManager::SetQuitting(true);
    // Waiting on `out` would not succeed, since no callback comes; the downloader's own state is
    // polled instead.
    ASSERT_TRUE(qeltest::RunUntil(player, [&] { return d->IsCompleted(); }));
    EXPECT_EQ(out.calls, 0);
    EXPECT_TRUE(d->IsError());
    EXPECT_TRUE(d->IsDisposed());
    EXPECT_EQ(ResDownloader::GetDownloadingNum(), 0);
}

TEST_F(Downloader, ProgressIsForwardedPerReportAndBroadcastThrottled) {
    std::string body = RandomBytes(2000000, 8);
    Serve("g.bin", body);
    std::vector<std::pair<std::string, float>> forwarded;
    // The lambda refers to a local vector while the forwarder is static, hence the reset to
    // nullptr at the end.
    AbstractDownloader::SetProgressForwarder(
        [&](const std::string& key, float p) { forwarded.emplace_back(key, p); });
    // Held back half-way, long enough that it is still in progress when the
    // broadcast is checked on a loaded machine.
    dev().SetFault("/g.bin", "stallAfter=1000000&stall=4");
    auto d = ResDownloader::Loader({dev().BaseUrl() + "g.bin", "", Dest("g"), "", "the-key", 2000000});
    int broadcasts = 0;
    float seen = -1;
    d->AddProgressCallback(DownloaderProgressDelegate([&](DownloadStatus s, float p) {
        EXPECT_EQ(s, DownloadStatus::Progress);
        ++broadcasts;
        seen = p;
    }));
    Outcome out;
    d->AddCallback(Record(out));
    // Zero and negative intervals are ignored, so the 0.5 s stays in force.
    AbstractDownloader::SetCheckProgressTime(0);
    AbstractDownloader::SetCheckProgressTime(-1);
    EXPECT_EQ(AbstractDownloader::CheckProgressTime(), 0.5f);
    AbstractDownloader::CheckDownloadProgress();  // the first call always broadcasts
    EXPECT_EQ(broadcasts, 1);
    // No frame has run since the last broadcast, so the 0.5 s interval has not passed and this
    // call stays silent.
    AbstractDownloader::CheckDownloadProgress();
    EXPECT_EQ(broadcasts, 1);
    d->Start();
    // The stall holds the transfer at about 1000000 of 2000000 bytes, so progress passes 0.4 and
    // then rests near 0.5.
    ASSERT_TRUE(qeltest::RunUntil(player, [&] { return d->Progress() > 0.4f; }));
    // Game time moves at most a third of a second per frame: 0.6 s takes frames.
    for (int i = 0; i < 3; ++i) player.Step(0.2);
    AbstractDownloader::CheckDownloadProgress();
    EXPECT_EQ(broadcasts, 2);
    EXPECT_EQ(seen, d->Progress());
    ASSERT_TRUE(Wait(out));
    EXPECT_EQ(out.status, DownloadStatus::Success);
    ASSERT_FALSE(forwarded.empty());
    EXPECT_EQ(forwarded.front().first, "the-key");
    EXPECT_EQ(forwarded.back().second, 1.0f);
    // Another 3 * 0.2 = 0.6 s go by, so the 0.5 s interval can't be the reason for the missing
    // third broadcast.
    for (int i = 0; i < 3; ++i) player.Step(0.2);
    AbstractDownloader::CheckDownloadProgress();
    EXPECT_EQ(broadcasts, 2);  // completed downloads are not broadcast
    AbstractDownloader::SetProgressForwarder(nullptr);
}

TEST_F(Downloader, DisposeOfAnUnfinishedDownloaderDoesNothing) {
    // The downloader is registered but not started, so it is not completed. Disposal in this state
    // would take it out of the registry while callers still count on its result; all four calls
    // below must leave it alone.
    auto d = ResDownloader::Loader({dev().BaseUrl() + "x.bin", "", Dest("x"), "", "", 1});
    d->Dispose();
    d->Release();
    d->OnError();
    d->ForceDispose();
    EXPECT_FALSE(d->IsDisposed());
    EXPECT_EQ(ResDownloader::GetLoader(dev().BaseUrl() + "x.bin"), d);
}

TEST_F(Downloader, StartFailuresFinishAsFailed) {
    // Refused before a downloader exists, unlike the malformed URL below, which gets a downloader
    // that then fails.
    EXPECT_EQ(ResDownloader::Loader({"", "", Dest("e"), "", "", 1}), nullptr);
    EXPECT_TRUE(log.Contains("url is null."));

    Outcome out;
    auto d = Fetch("not a url", "", Dest("e"), 1, out);
    ASSERT_TRUE(d);
    EXPECT_TRUE(log.Contains("Start===== "));
    EXPECT_EQ(out.calls, 0);  // finished in a later frame, never inside Start
    ASSERT_TRUE(Wait(out));
    EXPECT_EQ(out.status, DownloadStatus::Failed);
    EXPECT_EQ(ResDownloader::GetDownloadingNum(), 0);
}

TEST_F(Downloader, ReleaseAllDropsRunningDownloadsWithoutCallingThem) {
    Serve("r.bin", "released");
    std::string url = dev().BaseUrl() + "r.bin?delay=0.3";
    Outcome old;
    // The returned pointer keeps the old downloader alive after ReleaseAll, so its end can be
    // observed.
    auto first = Fetch(url, "", Dest("r1"), 8, old);
    AbstractDownloader::ReleaseAll();
    EXPECT_EQ(ResDownloader::GetDownloadingNum(), 0);
    // A new request for the same URL is a new downloader; the old one's end
    // must not unregister it.
    Outcome fresh;
    auto second = Fetch(url, "", Dest("r2"), 8, fresh);
    EXPECT_NE(first, second);
    ASSERT_TRUE(qeltest::RunUntil(player, [&] { return first->IsCompleted(); }));
    EXPECT_EQ(old.calls, 0);
    // The new download may have finished within the same frames and left the registry, so its
    // result counts as well.
    EXPECT_TRUE(fresh.done() || ResDownloader::GetLoader(url) == second);
    ASSERT_TRUE(Wait(fresh));
    EXPECT_EQ(fresh.status, DownloadStatus::Success);
    EXPECT_EQ(qeltest::ReadFile(Dest("r2")), "released");
}

class HostBehaviour : public engine::MonoBehaviour {};

// The write-finish wait runs on the host component; a whole-body write that
// the handler could wait for ends the download in that frame, so the task
// ends in its first step and never waits a frame.
TEST_F(Downloader, WriteFinishWaitRunsOnTheHostComponentUnlessTheHandlerSawTheWrite) {
    // With a budget of 0 the handler can't wait for the write, so one task is seen waiting for it;
    // with 5 the write ends inside the handler and no task lasts into a frame.
    struct Case {
        float waitBudget;
        size_t tasksSeen;
    };
    std::string body = RandomBytes(100000, 9);
    Serve("h.bin", body);
    auto* go = engine::GameObject::Create("host");
    auto* host = go->AddComponent<HostBehaviour>();
    AbstractDownloader::SetTaskHost(host);
    for (Case c : {Case{0, 1}, Case{5.0f, 0}}) {
        SCOPED_TRACE(c.waitBudget);
        AbstractDownloader::SetWriteWaitBudget(c.waitBudget);
        Outcome out;
        std::string path = Dest("h" + std::to_string(c.tasksSeen));
        Fetch(nginx().BaseUrl() + "h.bin", Md5(body), path, 100000, out);
        size_t maxTasks = 0;
        ASSERT_TRUE(qeltest::RunUntil(player, [&] {
            // The count is sampled each time the condition is checked and the maximum kept,
            // because the task is gone again by the time the outcome arrives.
            maxTasks = std::max(maxTasks, host->RunningTaskCount());
            return out.done();
        }));
        EXPECT_EQ(out.status, DownloadStatus::Success);
        EXPECT_EQ(qeltest::ReadFile(path), body);
        EXPECT_EQ(maxTasks, c.tasksSeen);
        EXPECT_EQ(host->RunningTaskCount(), 0u);
        AbstractDownloader::ReleaseAll();
    }
    // The host is set through a static call and given as a raw pointer, so it is cleared before
    // its object is destroyed.
    AbstractDownloader::SetTaskHost(nullptr);
    engine::Object::DestroyImmediate(go);
}

}  // namespace
