/*
 * Steps an engine player frame by frame and checks what the services on the root object do in each
 * frame: queued main-thread work, named waits, audio fades, application callbacks, component
 * lookup and texture release. Most tests build a Root first, which attaches the components and
 * runs one frame so that they are started. The test then queues work or starts a wait, and
 * deferred work happens only inside later steps. Wait names are kept apart from the running waits,
 * so resetting the Scheduler leaves the names, and resetting Coroutines leaves the waits running.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/ConsoleCapture.h"
#include "core/Coroutines.h"
#include "core/Director.h"
#include "core/Dispacther.h"
#include "core/MonoHelper.h"
#include "core/Scheduler.h"
#include "core/Session.h"
#include "engine/audio.h"
#include "engine/console.h"
#include "engine/player.h"
#include "support/Debuger.h"

using namespace qel;

namespace {

// The player is a member and so is constructed before the body creates the game object. The
// pointers are plain references to engine objects, and scheduler is null when the root is built
// without one.
struct Root {
    engine::Player player;
    engine::GameObject* go;
    Scheduler* scheduler;
    Director* director;
    explicit Root(bool withScheduler = true) {
        engine::Console::SetEcho(false);
        go = engine::GameObject::Create("AppEntry");
        director = go->AddComponent<Director>();
        go->AddComponent<Session>();
        scheduler = withScheduler ? go->AddComponent<Scheduler>() : nullptr;
        player.Step(1.0 / 30);  // Start everything
    }
};

}  // namespace

// ---- main-thread queue -------------------------------------------------------

TEST(SchedulerQueue, RunsInOrderAndActionsMayQueueIntoTheSamePass) {
    Root r;
    std::vector<int> order;
    Scheduler::performFuncs([&] {
        order.push_back(1);
        // Queued while the pass is running and with 2 already waiting, so it goes to the end and
        // still runs in this frame, giving 1, 2, 3. The thread that runs the pass must be able to
        // queue again without blocking on itself.
        Scheduler::performFuncs([&] { order.push_back(3); });
    });
    Scheduler::performFuncs([&] { order.push_back(2); });
    Scheduler::performFuncs(nullptr);  // an empty action is skipped
    // Even on the main thread performFuncs only queues; nothing runs before the step.
    EXPECT_TRUE(order.empty());
    r.player.Step(0.02);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(Scheduler::PendingCount(), 0u);
}

TEST(SchedulerQueue, ActionThatRaisesEndsThePassAndTheRestRunNextFrame) {
    Root r;
    qeltest::ConsoleCapture console;
    std::vector<int> ran;
    Scheduler::performFuncs([&] { ran.push_back(1); });
    Scheduler::performFuncs([&]() -> void { throw std::runtime_error("action_failed"); });
    Scheduler::performFuncs([&] { ran.push_back(3); });
    r.player.Step(0.02);
    // The second action raised, so the third did not run in this pass. The exception ends up in
    // the console and does not leave Step.
    EXPECT_EQ(ran, (std::vector<int>{1}));
    EXPECT_TRUE(console.Contains("action_failed"));
    // The first action and the failed one are both gone from the queue, and only the third is
    // left.
    EXPECT_EQ(Scheduler::PendingCount(), 1u);
    // The lock was released: another thread can still queue.
    std::thread([] { Scheduler::performFuncs([] {}); }).join();
    r.player.Step(0.02);
    // The failed action is not tried again. If it had stayed at the head of the queue, it would
    // have stopped this pass as well.
    EXPECT_EQ(ran, (std::vector<int>{1, 3}));
}

TEST(SchedulerQueue, WorkerQueueingDuringAPassWaitsForItAndRunsNextFrame) {
    Root r;
    std::atomic<bool> workerRan{false};
    std::thread worker;
    // Stays -1 unless the worker's action runs, and then holds the frame in which it ran. The
    // action runs on the main thread inside Step, the same thread that changes frame.
    int passesSeenByWorkerAction = -1;
    int frame = 0;
    Scheduler::performFuncs([&] {
        worker = std::thread([&] {
            Scheduler::performFuncs([&] {
                passesSeenByWorkerAction = frame;
                workerRan = true;
            });
        });
        // Give the worker time to block on the queue while the pass holds it.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    });
    frame = 1;
    r.player.Step(0.02);
    // Once the worker is joined its action is certainly in the queue, so the next check shows that
    // it was queued but not run, and the second step can't miss it.
    worker.join();
    EXPECT_FALSE(workerRan);
    frame = 2;
    r.player.Step(0.02);
    EXPECT_TRUE(workerRan);
    EXPECT_EQ(passesSeenByWorkerAction, 2);
}

TEST(SchedulerQueue, ManyThreadsEachActionRunsOnceInPerThreadOrder) {
    Root r;
    constexpr int kThreads = 4, kEach = 500;
    std::vector<std::vector<int>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // t and i are captured by value because the action runs long after the loop has moved
            // on. The actions run on the stepping thread, so seen needs no lock although four
            // threads queue them.
            for (int i = 0; i < kEach; ++i) Scheduler::performFuncs([&seen, t, i] { seen[t].push_back(i); });
        });
    std::atomic<bool> done{false};
    // The joins happen on a thread of their own, so that the main thread can go on stepping and
    // passes overlap with the queueing.
    std::thread joiner([&] {
        for (auto& th : threads) th.join();
        done = true;
    });
    while (!done) r.player.Step(0.01);
    joiner.join();
    // Picks up actions that were queued after the last pass but before done was set.
    r.player.Step(0.01);
    for (int t = 0; t < kThreads; ++t) {
        // Exactly 500 entries that count up from 0 prove both points at once: nothing was lost or
        // repeated, and the order within a thread was kept. The order between threads is left
        // open.
        ASSERT_EQ(seen[t].size(), static_cast<size_t>(kEach));
        for (int i = 0; i < kEach; ++i) ASSERT_EQ(seen[t][i], i);
    }
}

TEST(SchedulerQueue, ResetStopsWaitsAndDropsQueuedWork) {
    Root r;
    bool queued = false, waited = false;
    Scheduler::performFuncs([&] { queued = true; });
    Coroutines::WaitForFrame(
        1, [&] { waited = true; }, "w");
    r.scheduler->Reset();
    // Three frames are more than the one frame the wait needed, so its silence comes from the
    // reset.
    r.player.RunFrames(3);
    EXPECT_FALSE(queued);
    EXPECT_FALSE(waited);
    // The stopped wait's name stays until reused, stopped or forgotten.
    EXPECT_TRUE(Coroutines::IsWaitCoroutine("w"));
    Coroutines::Reset();
    EXPECT_FALSE(Coroutines::IsWaitCoroutine("w"));
}

TEST(SchedulerQueue, DispatcherQueuesOnTheScheduler) {
    Root r;
    bool ran = false;
    Dispacther::Instance()->dispatchToMainThread([&] { ran = true; });
    r.player.Step(0.02);
    EXPECT_TRUE(ran);
}

// ---- keyed waits -------------------------------------------------------------

TEST(KeyedWaits, SameNameReplacesTheEarlierWait) {
    Root r;
    std::vector<int> ran;
    Coroutines::WaitForTime(
        0.5f, [&] { ran.push_back(1); }, "t");
    r.player.Step(0.1);
    Coroutines::WaitForTime(
        0.5f, [&] { ran.push_back(2); }, "t");
    // Ten steps of 0.1 add up to 1.0 s, enough for either wait to end. The missing 1 is therefore
    // due to the replacement and not to lack of time.
    for (int i = 0; i < 10; ++i) r.player.Step(0.1);
    EXPECT_EQ(ran, (std::vector<int>{2}));
    // A wait that finishes gives up its name.
    EXPECT_FALSE(Coroutines::IsWaitCoroutine("t"));
}

TEST(KeyedWaits, TimeWaitUsesScaledTime) {
    Root r;
    bool ran = false;
    engine::Time::SetTimeScale(0.5f);
    Coroutines::WaitForTime(
        1.0f, [&] { ran = true; }, "scaled");
    // At half speed each step adds only 0.05 s of game time. A wait on real time would already
    // have fired, as 1.5 s have passed.
    for (int i = 0; i < 15; ++i) r.player.Step(0.1);  // 0.75 s of game time
    EXPECT_FALSE(ran);
    // Reaches 21 × 0.05 = 1.05 s, one step beyond the exact end, so rounding can't decide the
    // result.
    for (int i = 0; i < 6; ++i) r.player.Step(0.1);
    EXPECT_TRUE(ran);
}

TEST(KeyedWaits, FrameCounting) {
    Root r;
    // 0 frames: inside the call, and no name is left behind.
    bool inline0 = false;
    Coroutines::WaitForFrame(
        0, [&] { inline0 = true; }, "zero");
    EXPECT_TRUE(inline0);
    EXPECT_FALSE(Coroutines::IsWaitCoroutine("zero"));

    int firedAt = -1;
    int frame = 0;
    Coroutines::WaitForFrame(
        2, [&] { firedAt = frame; }, "two");
    EXPECT_TRUE(Coroutines::IsWaitCoroutine("two"));
    // The loop uses the outer variable so that the callback can read the current step. It goes on
    // past step 2, so a late call would be recorded as 3 or 4.
    for (frame = 1; frame <= 4; ++frame) r.player.Step(0.02);
    EXPECT_EQ(firedAt, 2);
    EXPECT_FALSE(Coroutines::IsWaitCoroutine("two"));
}

TEST(KeyedWaits, FramesCountFromTheCallWhateverThePhase) {
    Root r;
    struct Caller : engine::MonoBehaviour {
        int calledAt = -1, firedAt = -1;
        void Update() override {
            // Starts the wait only once, in the first Update that runs.
            if (calledAt >= 0) return;
            calledAt = engine::Time::frameCount();
            Coroutines::WaitForFrame(
                1, [this] { firedAt = engine::Time::frameCount(); }, "from-update");
        }
    };
    auto* c = r.go->AddComponent<Caller>();
    // More frames than needed, because the component has to be started before its first Update.
    r.player.RunFrames(4);
    ASSERT_GE(c->calledAt, 0);
    // The wait begins in the middle of a frame, and that frame must not count, or the callback
    // would fire with firedAt equal to calledAt.
    EXPECT_EQ(c->firedAt, c->calledAt + 1);
}

TEST(KeyedWaits, UnnamedWaitsCannotBeStoppedByName) {
    Root r;
    int ran = 0;
    Coroutines::WaitForFrame(1, [&] { ++ran; });
    Coroutines::WaitForFrame(
        1, [&] { ++ran; }, "");
    EXPECT_FALSE(Coroutines::IsWaitCoroutine(""));
    Coroutines::StopWait("");
    r.player.Step(0.02);
    // Both ran, so the second unnamed wait did not replace the first, and stopping the empty name
    // stopped neither.
    EXPECT_EQ(ran, 2);
}

TEST(KeyedWaits, StopWaitCancelsAndForgets) {
    Root r;
    bool ran = false;
    Coroutines::WaitForTime(
        0.1f, [&] { ran = true; }, "stop-me");
    Coroutines::StopWait("stop-me");
    // The name is gone at once, without a step in between.
    EXPECT_FALSE(Coroutines::IsWaitCoroutine("stop-me"));
    r.player.RunFrames(10);
    EXPECT_FALSE(ran);
    Coroutines::StopWait("never-started");  // harmless
}

TEST(KeyedWaits, EndOfFrameAndFixedStep) {
    Root r;
    struct Probe : engine::MonoBehaviour {
        std::vector<std::string>* log;
        void Update() override {
            // The log is empty only before the first Update, so a single end-of-frame wait is
            // started.
            if (log->empty()) {
                log->push_back("update");
                Coroutines::WaitForEndOfFrame([this] { log->push_back("end-of-frame"); }, "eof");
            }
        }
        void LateUpdate() override { log->push_back("late"); }
    };
    std::vector<std::string> log;
    auto* probe = r.go->AddComponent<Probe>();
    // Must be set before the next step, because Update and LateUpdate write through this pointer.
    probe->log = &log;
    r.player.Step(0.02);  // Start
    r.player.Step(0.02);
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[0], "update");
    auto late = std::find(log.begin(), log.end(), "late");
    auto eof = std::find(log.begin(), log.end(), "end-of-frame");
    ASSERT_NE(eof, log.end());
    // find returns the first match, so this compares the first LateUpdate with the callback:
    // waiting for the end of the frame means after the late updates.
    EXPECT_LT(late, eof);

    int fixedSeen = 0;
    bool fixedRan = false;
    // A fixed step of 0.05 s with frames of 0.02 s means that some frames have no fixed update, so
    // the wait can't be satisfied just by the next frame.
    engine::Time::SetFixedDeltaTime(0.05f);
    struct Fixed : engine::MonoBehaviour {
        int* n;
        void FixedUpdate() override { ++*n; }
    };
    auto* fx = r.go->AddComponent<Fixed>();
    fx->n = &fixedSeen;
    r.player.Step(0.02);
    // Taken right before the wait starts. The callback compares against it, and the loop gives up
    // five fixed updates later, so a wait that never fires fails the test instead of hanging it.
    int before = fixedSeen;
    Coroutines::WaitForFixedUpdate(
        [&] {
            fixedRan = true;
            EXPECT_GT(fixedSeen, before);
        },
        "fixed");
    while (!fixedRan && fixedSeen < before + 5) r.player.Step(0.02);
    EXPECT_TRUE(fixedRan);
}

TEST(KeyedWaits, NothingHappensWithoutAScheduler) {
    Root r(false);
    bool ran = false;
    Coroutines::WaitForFrame(
        0, [&] { ran = true; }, "none");
    Coroutines::WaitForTime(
        0, [&] { ran = true; }, "none");
    r.player.RunFrames(3);
    // A wait of 0 frames normally runs inside the call, but without a scheduler even that one does
    // nothing. Asking for the scheduler directly throws, while starting a wait stays silent.
    EXPECT_FALSE(ran);
    EXPECT_FALSE(Coroutines::IsWaitCoroutine("none"));
    EXPECT_THROW(Scheduler::Instance(), AssertionError);
}

TEST(KeyedWaits, AnOldWaitFinishingAfterResetKeepsTheNewerName) {
    Root r;
    bool oldRan = false, newRan = false;
    Coroutines::WaitForFrame(
        1, [&] { oldRan = true; }, "k");
    Coroutines::Reset();  // forgets the name, the wait goes on
    Coroutines::WaitForFrame(
        3, [&] { newRan = true; }, "k");
    // One step ends the old wait, while the new one still has two frames to go.
    r.player.Step(0.02);
    EXPECT_TRUE(oldRan);
    // Both waits used the key "k". The old one, on finishing, may drop the name only if it still
    // belongs to it; otherwise the newer wait would run on with no way to stop it.
    EXPECT_TRUE(Coroutines::IsWaitCoroutine("k"));
    Coroutines::StopWait("k");
    r.player.RunFrames(5);
    EXPECT_FALSE(newRan);
}

// ---- audio fade --------------------------------------------------------------

TEST(AudioFade, ReachesTheTargetInDecibelsOverTheDuration) {
    Root r;
    auto mixer = std::make_shared<engine::AudioMixer>("Master");
    mixer->ExposeParameter("MusicVol", 0.0f);  // linear 1
    r.player.Step(0.25);                       // the first step uses this frame's delta time
    Coroutines::StartFade(mixer, "MusicVol", 1.0f, 0.5f);
    float db = 0;
    ASSERT_TRUE(mixer->GetFloat("MusicVol", db));
    // The fade is linear in amplitude, and the mixer stores decibels. After 0.25 of 1 s on the way
    // from 1 to 0.5 the amplitude is 1 - 0.25 × 0.5 = 0.875, about -1.16 dB. It is already there
    // before another step, because the first part runs inside StartFade.
    EXPECT_NEAR(db, 20 * std::log10(1.0f - 0.25f * 0.5f), 1e-4);
    // Three more quarters complete the second, counting the one spent in the call, so the value is
    // now 0.5, about -6.02 dB.
    for (int i = 0; i < 3; ++i) r.player.Step(0.25);
    mixer->GetFloat("MusicVol", db);
    EXPECT_NEAR(db, 20 * std::log10(0.5f), 1e-4);
    r.player.RunFrames(5);  // finished: no further change
    mixer->GetFloat("MusicVol", db);
    EXPECT_NEAR(db, 20 * std::log10(0.5f), 1e-4);
}

TEST(AudioFade, ClampsTheTargetAndIgnoresNonPositiveDurations) {
    Root r;
    auto mixer = std::make_shared<engine::AudioMixer>();
    mixer->ExposeParameter("v", -6.0f);
    Coroutines::StartFade(mixer, "v", 0.0f, 1.0f);
    Coroutines::StartFade(mixer, "v", -1.0f, 1.0f);
    float db = 0;
    mixer->GetFloat("v", db);
    // Neither call may move the value: a duration of zero would otherwise mean a division by zero
    // or a jump to the target.
    EXPECT_FLOAT_EQ(db, -6.0f);
    Coroutines::StartFade(mixer, "v", 0.1f, 0.0f);  // silence is 0.0001, -80 dB
    r.player.RunFrames(6);
    mixer->GetFloat("v", db);
    EXPECT_NEAR(db, -80.0f, 1e-2);
    // A mixer that goes away ends the fade quietly.
    Coroutines::StartFade(mixer, "v", 5.0f, 1.0f);
    // Drops the test's reference while the five-second fade is under way. The fade must not keep
    // the mixer alive, and its task has to end rather than wait for the full duration.
    mixer.reset();
    r.player.RunFrames(3);
    EXPECT_EQ(r.scheduler->RunningTaskCount(), 0u);
}

// ---- director ----------------------------------------------------------------

TEST(DirectorEvents, BackKeyFocusPauseAndQuitReachTheCallbacks) {
    Root r;
    qeltest::ConsoleCapture console;
    r.player.PostKey(engine::Input::KeyEscape);
    r.player.Step(0.02);  // no input callback: nothing happens
    std::vector<std::string> got;
    r.director->OnApplicationInputDelegate = [&](int code) { got.push_back("key " + std::to_string(code)); };
    r.director->OnApplicationFocusDelegate = [&](bool f) { got.push_back(f ? "focus" : "blur"); };
    r.director->OnApplicationPauseDelegate = [&](bool p) { got.push_back(p ? "pause" : "resume"); };
    r.director->OnApplicationQuitDelegate = [&] { got.push_back("quit"); };
    // Releases the key pressed above, so that the next press counts as going down again.
    r.player.PostKey(engine::Input::KeyEscape, false);
    r.player.PostKey(engine::Input::KeyEscape);
    r.player.PostFocus(false);
    r.player.PostPause(true);
    r.player.Step(0.02);
    r.player.Step(0.02);  // held, not down again
    r.player.RequestQuit();
    r.player.Step(0.02);
    r.player.Run(1);
    // The key was posted before the focus and pause changes but is reported after them, so the
    // order follows the frame and not the posting. The held key appears once, and so does "quit",
    // although another run follows it.
    EXPECT_EQ(got, (std::vector<std::string>{"blur", "pause", "key 27", "quit"}));
    EXPECT_TRUE(console.Contains("[Director]: FOCUS: False"));
    EXPECT_TRUE(console.Contains("[Director]: PAUSE: True"));
}

TEST(SingletonLookup, MissingComponentsFailTheirAssertion) {
    engine::Player player;
    engine::Console::SetEcho(false);
    qeltest::ConsoleCapture console;
    EXPECT_THROW(Director::Instance(), AssertionError);
    EXPECT_THROW(Session::Instance(), AssertionError);
    EXPECT_TRUE(console.Contains("Director Is Null"));
    auto* go = engine::GameObject::Create("root");
    auto* d = go->AddComponent<Director>();
    EXPECT_EQ(Director::Instance(), d);
    engine::Object::DestroyImmediate(go);
    // The lookup must not return the pointer it found before the object was destroyed.
    EXPECT_THROW(Director::Instance(), AssertionError);
}

TEST(MonoHelperTextures, DestroyingTheObjectFreesListedAndRendererTextures) {
    Root r;
    std::vector<std::string> freed;
    // Both hooks are static and capture the local list by reference, which is why the end of the
    // test has to clear them.
    MonoHelper::UnloadUITextureMainTexture = [&](engine::Component* c) {
        freed.push_back(c->gameObject()->name());
    };
    MonoHelper::UnloadSkinnedMeshTextures = [&](engine::GameObject* g) {
        freed.push_back("meshes:" + g->name());
    };
    auto* obj = engine::GameObject::Create("panel");
    auto* helper = obj->AddComponent<MonoHelper>();
    auto* child = engine::GameObject::Create("icon", obj->transform());
    // Session serves here only as a component on the child; the hook identifies it by the name of
    // its game object.
    helper->uiTextures.push_back(child->AddComponent<Session>());
    auto* gone = engine::GameObject::Create("gone");
    helper->uiTextures.push_back(gone->AddComponent<Session>());
    // Leaves an entry in the list whose component no longer exists. It has to be skipped, so
    // "gone" must not show up in the result.
    engine::Object::DestroyImmediate(gone);
    r.player.Step(0.02);
    engine::Object::DestroyImmediate(obj);
    // The listed textures come first, then the renderers of the object itself. The child's name
    // can still be read, so the release has to happen before the child is torn down with its
    // parent.
    EXPECT_EQ(freed, (std::vector<std::string>{"icon", "meshes:panel"}));
    // Without this, a MonoHelper destroyed in a later test would call into a list that no longer
    // exists.
    MonoHelper::UnloadUITextureMainTexture = nullptr;
    MonoHelper::UnloadSkinnedMeshTextures = nullptr;
}
