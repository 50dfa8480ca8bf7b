/*
 * Tests coroutine tasks that a behaviour starts and the Player resumes frame by frame. StartTask
 * runs a task up to its first wait; after that each wait decides in which frame and phase it goes
 * on. The tasks write frame numbers or markers into a log, so one comparison shows both order and
 * timing. Stopping a task, or destroying or deactivating its host, ends it early, which Guard and
 * the task count make visible.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/console.h"
#include "engine/player.h"
#include "engine/scene.h"

using namespace engine;

namespace {

class Host : public MonoBehaviour {};

// Counts destructor runs of frame locals, to show stopping cleans up.
struct Guard {
    // Points outside the coroutine frame, so the count can be read after the frame is gone.
    int* n;
    ~Guard() { ++*n; }
};

class TaskTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Console::SetEcho(false);
        host = GameObject::Create("host")->AddComponent<Host>();
        Application::targetFrameRate = 30;
    }
    // The frame rate is static and would otherwise stay at 30 for later tests.
    void TearDown() override { Application::targetFrameRate = -1; }
    Player player;
    Host* host = nullptr;
    std::vector<std::string> log;
};

// Only the reference is kept in the coroutine frame, so the vector has to outlive the task.
Task Steps(std::vector<std::string>& log) {
    log.push_back("first");
    co_await NextFrame{};
    log.push_back("frame" + std::to_string(Time::frameCount()));
    co_await Frames{2};
    log.push_back("frame" + std::to_string(Time::frameCount()));
    co_await Frames{0};  // continues at once
    log.push_back("same" + std::to_string(Time::frameCount()));
}

}  // namespace

TEST_F(TaskTest, FirstStepRunsInsideStartAndFramesCount) {
    host->StartTask(Steps(log));
    EXPECT_EQ(log, std::vector<std::string>{"first"});
    player.RunFrames(4);
    // NextFrame goes on in frame 1, Frames{2} in frame 3, and Frames{0} does not leave frame 3.
    // The fourth frame finds nothing left to run.
    EXPECT_EQ(log, (std::vector<std::string>{"first", "frame1", "frame3", "same3"}));
    EXPECT_EQ(host->RunningTaskCount(), 0u);
}

TEST_F(TaskTest, ScaledAndRealSecondsAndUntil) {
    // Takes all it needs as parameters, which are copied into the coroutine frame. Captures would
    // stay in the lambda object instead.
    auto waiter = [](std::vector<std::string>& log, const char* tag, auto awaitable) -> Task {
        co_await awaitable;
        log.push_back(std::string(tag) + std::to_string(Time::frameCount()));
    };
    Time::SetTimeScale(0.5f);
    bool flag = false;
    // At half speed 0.125 s takes 0.25 s of real time, or four steps of 0.0625 s, while the real
    // wait below takes two. These values are exact in binary, so no rounding shifts a wait by a
    // frame.
    host->StartTask(waiter(log, "scaled", Seconds{0.125f}));
    host->StartTask(waiter(log, "real", RealSeconds{0.125f}));
    host->StartTask(waiter(log, "until", Until{[&] { return flag; }}));
    // Unlike Frames{0}, a wait of zero seconds still gives up the current frame: it logs in frame
    // 1, not inside StartTask.
    host->StartTask(waiter(log, "zero", Seconds{0}));
    player.Step(0.0625);  // scaled 1/32, real 1/16
    EXPECT_EQ(log, std::vector<std::string>{"zero1"});
    player.Step(0.0625);  // real 1/8
    EXPECT_EQ(log, (std::vector<std::string>{"zero1", "real2"}));
    // Set between frames 2 and 3, so the condition is first found true in frame 3.
    flag = true;
    player.Step(0.0625);
    player.Step(0.0625);  // scaled 1/8
    EXPECT_EQ(log, (std::vector<std::string>{"zero1", "real2", "until3", "scaled4"}));
    Time::SetTimeScale(1);
}

TEST_F(TaskTest, EndOfFrameAndFixedStepRunInTheirPhases) {
    struct Late : MonoBehaviour {
        std::vector<std::string>* log;
        void LateUpdate() override { log->push_back("late"); }
        void FixedUpdate() override { log->push_back("fixedupdate"); }
    };
    GameObject::Create("late")->AddComponent<Late>()->log = &log;
    Time::SetFixedDeltaTime(1.0f / 30.0f);
    auto t = [](std::vector<std::string>& log) -> Task {
        co_await EndOfFrame{};
        log.push_back("eof");
        co_await FixedStep{};
        log.push_back("fixed");
    };
    // Without this frame Late would not have started, and its FixedUpdate would be absent from the
    // first recorded frame.
    player.Step(1.0 / 30.0);  // Start of Late happens this frame
    log.clear();
    host->StartTask(t(log));
    player.Step(1.0 / 30.0);
    player.Step(1.0 / 30.0);
    // The first frame gives "fixedupdate", "late", "eof". In the second the task goes on after
    // FixedUpdate but before LateUpdate, so "fixed" stands between them.
    EXPECT_EQ(log, (std::vector<std::string>{"fixedupdate", "late", "eof", "fixedupdate", "fixed", "late"}));
}

TEST_F(TaskTest, StopAndHostDestructionDestroyFrames) {
    int cleaned = 0;
    // Never ends by itself, so its Guard can only count when the frame is destroyed from outside.
    auto forever = [](int* cleaned) -> Task {
        Guard g{cleaned};
        for (;;) co_await NextFrame{};
    };
    // Uses the other lambda by reference, so both must live as long as the task does.
    auto nested = [&](int* cleaned) -> Task {
        Guard g{cleaned};
        co_await forever(cleaned);
    };
    TaskId a = host->StartTask(forever(&cleaned));
    host->StartTask(nested(&cleaned));
    player.RunFrames(2);
    host->StopTask(a);
    EXPECT_EQ(cleaned, 1);
    // A task and the one it awaits count as a single running task.
    EXPECT_EQ(host->RunningTaskCount(), 1u);
    Object::DestroyImmediate(host->gameObject());
    EXPECT_EQ(cleaned, 3);  // the nested chain's two frames
    // Two more frames show that the player no longer tries to resume the destroyed coroutines.
    player.RunFrames(2);
}

TEST_F(TaskTest, AwaitedTaskResultsAndErrorsReachTheParent) {
    auto child = [](std::vector<std::string>& log) -> Task {
        log.push_back("child-start");
        co_await NextFrame{};
        throw std::runtime_error("child failed");
    };
    auto parent = [&](std::vector<std::string>& log) -> Task {
        try {
            // Awaiting starts the child at once, which is why "child-start" is logged before
            // StartTask returns. The child's exception comes out of this co_await, and once caught
            // it does not reach the console.
            co_await child(log);
        } catch (const std::exception& e) {
            log.push_back(std::string("caught ") + e.what());
        }
        co_await NextFrame{};
        // Nothing awaits the parent, so its exception is logged instead, and the task still counts
        // as ended.
        throw std::runtime_error("parent failed");
    };
    std::vector<std::string> errors;
    auto hook = Console::AddHook([&](const std::string& t, const std::string&, LogType ty) {
        if (ty == LogType::Exception) errors.push_back(t);
    });
    host->StartTask(parent(log));
    EXPECT_EQ(log, std::vector<std::string>{"child-start"});
    player.RunFrames(3);
    Console::RemoveHook(hook);
    EXPECT_EQ(log, (std::vector<std::string>{"child-start", "caught child failed"}));
    EXPECT_EQ(errors, std::vector<std::string>{"parent failed"});
    EXPECT_EQ(host->RunningTaskCount(), 0u);
}

TEST_F(TaskTest, TaskStoppingItselfAndDeactivation) {
    TaskId self = 0;
    int after = 0;
    auto t = [&]() -> Task {
        co_await NextFrame{};
        // The id is known only after StartTask has returned, and the first part of the task runs
        // inside that call with self still 0. The wait above is therefore needed before the task
        // can stop itself.
        host->StopTask(self);
        co_await NextFrame{};  // never resumed
        ++after;
    };
    self = host->StartTask(t());
    player.RunFrames(3);
    EXPECT_EQ(after, 0);
    EXPECT_EQ(host->RunningTaskCount(), 0u);
    // Deactivating the host's object stops its tasks; starting on an
    // inactive object is refused.
    auto loop = []() -> Task {
        for (;;) co_await NextFrame{};
    };
    host->StartTask(loop());
    host->gameObject()->SetActive(false);
    EXPECT_EQ(host->RunningTaskCount(), 0u);
    // An id of 0 means that no task was started.
    EXPECT_EQ(host->StartTask(loop()), 0u);
}

TEST_F(TaskTest, WaitsBegunInUpdateResumeInALaterFrame) {
    struct Starter : MonoBehaviour {
        std::vector<std::string>* log;
        bool done = false;
        void Update() override {
            // Update runs every frame; without the flag each one would start another task.
            if (done) return;
            done = true;
            StartTask(Body(log));
        }
        static Task Body(std::vector<std::string>* log) {
            co_await NextFrame{};
            log->push_back("next" + std::to_string(Time::frameCount()));
            co_await Frames{2};
            log->push_back("frames" + std::to_string(Time::frameCount()));
        }
    };
    auto* s = GameObject::Create("s")->AddComponent<Starter>();
    s->log = &log;
    player.RunFrames(5);
    // The task starts in the Update of frame 1. NextFrame must not be met again within that frame,
    // so it goes on in frame 2, and two more frames lead to 4.
    EXPECT_EQ(log, (std::vector<std::string>{"next2", "frames4"}));
}
