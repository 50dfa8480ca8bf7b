#include "support/QELThread.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "core/Scheduler.h"
#include "engine/console.h"
#include "engine/player.h"
#include "engine/scene.h"
#include "support/ScriptHost.h"

using qel::QELThread;
using qel::QELThreadObj;

namespace {

// The frame loop with the Scheduler that delivers work to the main thread,
// and a recorder in place of the scripts' "__G__TRACKBACK__".
struct JobHost {
    engine::Player player;
    struct Report {
        std::string message, trace;
        bool onMain;
    };
    std::vector<Report> reports;  // main thread only: calls from elsewhere are flagged

    JobHost() {
        engine::Console::SetEcho(false);
        engine::GameObject::Create("AppEntry")->AddComponent<qel::Scheduler>();
        qel::ScriptHost::HasState = [] { return true; };
        qel::ScriptHost::CallGlobal = [this](const std::string& fn, const std::vector<qel::ScriptValue>& args,
                                             std::vector<qel::ScriptValue>*) {
            if (fn != "__G__TRACKBACK__" || args.size() != 2) return false;
            reports.push_back({std::get<std::string>(args[0]), std::get<std::string>(args[1]),
                               engine::Player::IsMainThread()});
            return true;
        };
    }
    ~JobHost() {
        qel::ScriptHost::HasState = nullptr;
        qel::ScriptHost::CallGlobal = nullptr;
    }
    // Reports whose message is `message`; each must have come on the main thread.
    int Reported(const std::string& message) {
        int n = 0;
        for (auto& r : reports)
            if (r.message == message) {
                ++n;
                EXPECT_TRUE(r.onMain);
                EXPECT_NE(r.trace.find(message), std::string::npos) << r.trace;
            }
        return n;
    }
};

// A gate the work waits at until the test opens it.
class Gate {
  public:
    void Open() {
        std::lock_guard lock(m_);
        open_ = true;
        cv_.notify_all();
    }
    void Wait() {
        std::unique_lock lock(m_);
        cv_.wait(lock, [&] { return open_; });
    }

  private:
    std::mutex m_;
    std::condition_variable cv_;
    bool open_ = false;
};

// Runs frames until `pred` holds; a generous bound only guards against a hang.
bool FramesUntil(engine::Player& player, const std::function<bool()>& pred) {
    for (int i = 0; i < 20000; ++i) {
        if (pred()) return true;
        player.RunFrames(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return pred();
}

void WaitDone(const QELThreadObj& job) {
    for (int i = 0; i < 20000 && !job.IsDone(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(job.IsDone());
}

}  // namespace

TEST(QELThread, IsMainThreadOnlyAfterInitOnTheMainThread) {
    JobHost host;
    EXPECT_FALSE(QELThread::IsMainThread());
    // A worker's Init neither creates the object nor becomes the main thread.
    std::thread([] { QELThread::Init(); }).join();
    EXPECT_EQ(engine::GameObject::Find("QELThread"), nullptr);
    EXPECT_FALSE(QELThread::IsMainThread());

    QELThread::Init();
    QELThread::Init();
    engine::GameObject* go = engine::GameObject::Find("QELThread");
    ASSERT_NE(go, nullptr);
    EXPECT_NE(go->GetComponent<QELThread>(), nullptr);
    EXPECT_TRUE(QELThread::IsMainThread());
    bool onWorker = true;
    std::thread([&] { onWorker = QELThread::IsMainThread(); }).join();
    EXPECT_FALSE(onWorker);

    // Once the object is gone there is no instance: false until the next Init.
    engine::Object::DestroyImmediate(go);
    EXPECT_FALSE(QELThread::IsMainThread());
    QELThread::Init();
    EXPECT_TRUE(QELThread::IsMainThread());
}

// Many jobs at once, each on its own low-priority thread; each result is
// complete once its job reads done.
TEST(QELThread, JobsPublishTheirResults) {
    JobHost host;
    constexpr int JOBS = 48;
    std::vector<QELThreadObj> jobs;
    std::vector<int> nice(JOBS, -100);
    for (int i = 0; i < JOBS; ++i) {
        jobs.push_back(QELThread::CreateJob([i, &nice]() -> std::any {
            nice[i] = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
            return std::vector<int>(1000, i);
        }));
    }
    for (int i = 0; i < JOBS; ++i) {
        WaitDone(jobs[i]);
        EXPECT_EQ(jobs[i].Error(), "");
        const auto* v = std::any_cast<std::vector<int>>(&jobs[i].Result());
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->size(), 1000u);
        EXPECT_EQ(v->back(), i);
        EXPECT_EQ(nice[i], 19);
        EXPECT_NE(jobs[i].Thread(), std::this_thread::get_id());
    }

    std::atomic<bool> ran{false};
    QELThreadObj plain = QELThread::CreateJob([&] { ran = true; });
    WaitDone(plain);
    EXPECT_TRUE(ran);
    EXPECT_FALSE(plain.Result().has_value());
    EXPECT_TRUE(static_cast<bool>(plain.Action()));
    EXPECT_FALSE(static_cast<bool>(plain.ActionWithResult()));
}

// Nothing reads as done, failed or finished while the work still runs.
TEST(QELThread, NothingIsPublishedBeforeTheEnd) {
    JobHost host;
    Gate gate;
    QELThreadObj job = QELThread::CreateJob([&]() -> std::any {
        gate.Wait();
        throw std::runtime_error("late failure");
    });
    EXPECT_FALSE(job.IsDone());
    EXPECT_EQ(job.Error(), "");
    EXPECT_FALSE(job.Result().has_value());
    gate.Open();
    WaitDone(job);
    EXPECT_NE(job.Error().find("late failure"), std::string::npos);
}

// A job that raises is done with the error's text and no result, and the
// error reaches the handler once, on the main thread.
TEST(QELThread, RaisingJobKeepsTheErrorAndReportsItOnce) {
    JobHost host;
    engine::Player& player = host.player;
    QELThreadObj job = QELThread::CreateJob([]() -> std::any { throw std::out_of_range("index 7 of 3"); });
    WaitDone(job);
    EXPECT_EQ(job.Error().rfind("std::out_of_range: index 7 of 3\n", 0), 0u) << job.Error();
    EXPECT_FALSE(job.Result().has_value());

    // The report waits for the main thread's next frame.
    EXPECT_EQ(host.Reported("index 7 of 3"), 0);
    player.RunFrames(2);
    EXPECT_EQ(host.Reported("index 7 of 3"), 1);
    EXPECT_NE(host.reports.at(0).trace.find("std::out_of_range"), std::string::npos);

    QELThreadObj odd = QELThread::CreateJob([] { throw 42; });
    WaitDone(odd);
    EXPECT_EQ(odd.Error().rfind("unknown exception", 0), 0u);
}

TEST(QELThread, WaitJobCallsBackOnTheMainThread) {
    JobHost host;
    engine::Player& player = host.player;
    Gate gate;
    std::thread::id calledOn;
    std::any got;
    int calls = 0;
    QELThread::WaitJob(
        [&]() -> std::any {
            gate.Wait();
            return std::string("result");
        },
        [&](std::any p) {
            ++calls;
            calledOn = std::this_thread::get_id();
            got = std::move(p);
        });
    player.RunFrames(3);
    EXPECT_EQ(calls, 0);  // still running
    gate.Open();
    ASSERT_TRUE(FramesUntil(player, [&] { return calls > 0; }));
    player.RunFrames(2);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(calledOn, std::this_thread::get_id());
    EXPECT_EQ(std::any_cast<std::string>(got), "result");

    bool plainDone = false;
    QELThread::WaitJob([] {}, [&] { plainDone = QELThread::IsMainThread(); });
    EXPECT_TRUE(FramesUntil(player, [&] { return plainDone; }));
}

// The callback runs after a failure too, with an empty result; the error is
// reported once.
TEST(QELThread, WaitJobAfterFailure) {
    JobHost host;
    engine::Player& player = host.player;
    int calls = 0;
    bool empty = false;
    QELThread::WaitJob([]() -> std::any { throw std::runtime_error("job broke"); },
                       [&](std::any p) {
                           ++calls;
                           empty = !p.has_value();
                       });
    ASSERT_TRUE(FramesUntil(player, [&] { return calls > 0; }));
    player.RunFrames(2);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(empty);
    EXPECT_EQ(host.Reported("job broke"), 1);

    int plainCalls = 0;
    QELThread::WaitJob([] { throw std::logic_error("plain broke"); }, [&] { ++plainCalls; });
    ASSERT_TRUE(FramesUntil(player, [&] { return plainCalls > 0; }));
    player.RunFrames(2);
    EXPECT_EQ(plainCalls, 1);
    EXPECT_EQ(host.Reported("plain broke"), 1);
}

// A wait asked for on a worker is handed to the main thread; one whose host
// object is destroyed drops its callback while the work finishes safely.
TEST(QELThread, WaitFromAWorkerAndWaitWithoutHost) {
    JobHost host;
    engine::Player& player = host.player;
    QELThread::Init();
    std::thread::id calledOn;
    std::thread([&] { QELThread::WaitJob([] {}, [&] { calledOn = std::this_thread::get_id(); }); }).join();
    ASSERT_TRUE(FramesUntil(player, [&] { return calledOn != std::thread::id(); }));
    EXPECT_EQ(calledOn, std::this_thread::get_id());

    Gate gate;
    std::atomic<bool> finished{false};
    bool called = false;
    QELThread::WaitJob(
        [&] {
            gate.Wait();
            finished = true;
        },
        [&] { called = true; });
    engine::Object::DestroyImmediate(engine::GameObject::Find("QELThread"));
    gate.Open();
    for (int i = 0; i < 20000 && !finished; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(finished);
    player.RunFrames(3);
    EXPECT_FALSE(called);
}

// Reports from many threads at once each arrive once, on the main thread.
TEST(QELThread, ConcurrentReportsArriveOnceEach) {
    JobHost host;
    engine::Player& player = host.player;
    std::vector<std::thread> threads;
    for (int i = 0; i < 16; ++i)
        threads.emplace_back([i] {
            for (int j = 0; j < 10; ++j) {
                std::string text = "report " + std::to_string(i) + "/" + std::to_string(j) + ";";
                QELThread::AddException(text, text + "\nstack");
            }
        });
    for (auto& t : threads) t.join();
    player.RunFrames(1);
    for (int i = 0; i < 16; ++i)
        for (int j = 0; j < 10; ++j)
            EXPECT_EQ(host.Reported("report " + std::to_string(i) + "/" + std::to_string(j) + ";"), 1);
}
