/*
 * Runs the engine's frame loop and owns what it works on: scenes, behaviours, hooks, posted
 * messages and waiting tasks. Step and Run both lead to Frame, which advances the clock and then
 * runs the phases in a fixed order. Other threads hand in work through Post, and it runs on the
 * thread that drives the frames. Lists that callbacks may change are moved out, copied or walked
 * by index before user code runs. Objects queued for destruction go last, when no phase is using
 * them.
 */
#include "engine/player.h"
#include "engine/render/graphics.h"

#include <algorithm>
#include <set>
#include <stdexcept>
#include <thread>

#include "engine/console.h"
#include "engine/prefs.h"
#include "engine/scene.h"
#include "engine/waits.h"

namespace engine {

namespace {

// Key state: keys that went down/up this frame, keys held.
std::set<int> g_keysDown, g_keysUp, g_keysHeld;

}  // namespace

// The down and up sets are cleared at the start of a frame and filled in the messages phase. Start
// and Update therefore see a key press, while FixedUpdate, which runs earlier, does not.
bool Input::GetKeyDown(int code) {
    return g_keysDown.count(code) > 0;
}
bool Input::GetKey(int code) {
    return g_keysHeld.count(code) > 0;
}
bool Input::GetKeyUp(int code) {
    return g_keysUp.count(code) > 0;
}

Player::Player(PlayerConfig cfg) : cfg_(std::move(cfg)), waits_(std::make_unique<Waits>()) {
    // Throws before anything global is touched, so the running player is unaffected.
    if (current_) throw std::logic_error("engine: only one Player may run at a time");
    current_ = this;
    mainThread_ = std::this_thread::get_id();
    Application::dataPath = cfg_.dataPath;
    Application::streamingAssetsPath = cfg_.streamingAssetsPath;
    Application::persistentDataPath = cfg_.persistentDataPath;
    Application::identifier = cfg_.identifier;
    Application::version = cfg_.version;
    Application::platform = cfg_.platform;
    Application::isPlaying = true;
    // Time and key state are static and outlive a player, so a second one in the same process must
    // start from zero.
    Time::time_ = Time::unscaledTime_ = Time::realtime_ = Time::fixedTime_ = 0;
    Time::deltaTime_ = Time::unscaledDeltaTime_ = 0;
    Time::frameCount_ = 0;
    Time::timeScale_ = 1.0f;
    g_keysDown.clear();
    g_keysUp.clear();
    g_keysHeld.clear();
    if (cfg_.openPrefs && !cfg_.persistentDataPath.empty()) PlayerPrefs::Open(cfg_.persistentDataPath);
    // The main scene stays at the front for the player's whole life; activeScene falls back to it.
    scenes_.push_back(std::make_unique<Scene>("Main"));
    wallStart_ = std::chrono::steady_clock::now();
}

Player::~Player() {
    // Does nothing if Run has already delivered the quit or if none was requested.
    DeliverQuit();
    // Objects go first, while the player and its services still exist.
    activeScene_ = nullptr;
    // Scenes close from last to first, so the main scene goes last. Each is cleared while still in
    // the list.
    while (!scenes_.empty()) {
        scenes_.back()->Clear();
        scenes_.pop_back();
    }
    behaviours_.clear();
    pendingStart_.clear();
    // Wait lists go only after the objects whose tasks may be in them.
    waits_.reset();
    // Scene objects outliving their scenes are leaks (an object kept alive
    // outside the ownership tree). Debug builds report them.
    leakedAtShutdown_ = Object::LiveObjectsOf(GameObject::StaticType()).size() +
                        Object::LiveObjectsOf(Component::StaticType()).size();
#ifndef NDEBUG
    for (auto& what : Object::LiveObjectsOf(GameObject::StaticType()))
        Console::LogWarning("engine: still alive at shutdown: " + what);
#endif
    // Reports run after the scenes are gone, so what they name did not go away with a scene.
    for (auto& report : ShutdownReports()) {
        std::vector<std::string> lines = report();
        leakedAtShutdown_ += lines.size();
#ifndef NDEBUG
        for (auto& what : lines) Console::LogWarning("engine: still alive at shutdown: " + what);
#endif
    }
    PlayerPrefs::Close();
    Application::isPlaying = false;
    // Cleared at the very end, so teardown code can still reach the player through Current.
    current_ = nullptr;
}

std::vector<Player::ShutdownReport>& Player::ShutdownReports() {
    // Created on first use and never freed, so services can register from static initializers,
    // before any player exists.
    static auto* reports = new std::vector<ShutdownReport>;
    return *reports;
}

void Player::AddShutdownReport(ShutdownReport report) {
    // Empty reports are dropped because the destructor calls each one without a check.
    if (report) ShutdownReports().push_back(std::move(report));
}

std::vector<Scene*> Player::loadedScenes() const {
    std::vector<Scene*> out;
    for (auto& s : scenes_) out.push_back(s.get());
    return out;
}

Scene* Player::CreateScene(const std::string& name) {
    scenes_.push_back(std::make_unique<Scene>(name));
    return scenes_.back().get();
}

Scene* Player::FindScene(const std::string& name) const {
    for (auto& s : scenes_)
        if (s->name() == name) return s.get();
    return nullptr;
}

void Player::SetActiveScene(Scene* scene) {
    // The main scene is stored as null, and a pointer that is not a loaded scene changes nothing.
    for (auto& s : scenes_)
        if (s.get() == scene) activeScene_ = scene == scenes_.front().get() ? nullptr : scene;
}

void Player::UnloadScene(Scene* scene) {
    if (!scene || scene == scenes_.front().get()) return;  // the main scene stays
    auto it = std::find_if(scenes_.begin(), scenes_.end(), [&](auto& s) { return s.get() == scene; });
    if (it == scenes_.end()) return;
    // Resetting this first keeps activeScene from returning a scene that is about to go.
    if (activeScene_ == scene) activeScene_ = nullptr;
    // The scene leaves the list before Clear, so code run by Clear cannot find it there, while the
    // local pointer keeps it alive until the end.
    std::unique_ptr<Scene> s = std::move(*it);
    scenes_.erase(it);
    s->Clear();
}

void Player::Post(std::function<void()> fn) {
    std::lock_guard lock(postMutex_);
    posted_.push_back(std::move(fn));
}

void Player::SendMessage(const std::string& objectName, const std::string& method, const std::string& arg) {
    // Strings are captured by value because the call runs later, after the caller's arguments may
    // be gone.
    Post([objectName, method, arg] { DeliverMessage(objectName, method, arg); });
}

void Player::DeliverMessage(const std::string& objectName, const std::string& method,
                            const std::string& arg) {
    GameObject* go = GameObject::Find(objectName);
    if (!go) {
        Console::LogWarning("SendMessage: game object '" + objectName + "' not found for " + method);
        return;
    }
    if (!go->SendMessage(method, arg))
        Console::LogWarning("SendMessage " + method + " has no receiver on '" + objectName + "'");
}

void Player::PostFocus(bool focus) {
    // Messages run before Start, so a behaviour whose Start is still due this frame misses the
    // event.
    Post([this, focus] { ForEachBehaviour([&](MonoBehaviour* b) { b->OnApplicationFocus(focus); }); });
}

void Player::PostPause(bool pause) {
    Post([this, pause] { ForEachBehaviour([&](MonoBehaviour* b) { b->OnApplicationPause(pause); }); });
}

void Player::PostLowMemory() {
    Post([] { Application::RaiseLowMemory(); });
}

// A press and release posted before the same frame leave both GetKeyDown and GetKeyUp true and
// GetKey false for that frame.
void Player::PostKey(int code, bool down) {
    Post([code, down] {
        if (down) {
            g_keysDown.insert(code);
            g_keysHeld.insert(code);
        } else {
            g_keysUp.insert(code);
            g_keysHeld.erase(code);
        }
    });
}

Player::HookId Player::AddHook(FramePhase phase, std::function<void()> fn) {
    // Ids start at 1 and are not reused, so 0 can stand for no hook.
    hooks_.push_back({++lastHookId_, phase, std::move(fn)});
    return lastHookId_;
}

void Player::RemoveHook(HookId id) {
    // Erasing here would shift the entries under a RunHooks loop in progress.
    for (auto& h : hooks_)
        if (h.id == id) h.fn = nullptr;  // compacted after the pass
}

void Player::RunHooks(FramePhase p) {
    // The size is read again each time, so a hook added for the current phase during the pass
    // still runs in it.
    for (size_t i = 0; i < hooks_.size(); ++i) {
        if (hooks_[i].phase != p || !hooks_[i].fn) continue;
        // A copy, because the hook may remove itself or grow the vector while it runs.
        auto fn = hooks_[i].fn;
        SafeCallback(fn);
    }
}

// Enters two lists: one for the per-frame callbacks, one that holds it until its Start has run.
void Player::RegisterBehaviour(MonoBehaviour* b) {
    behaviours_.emplace_back(b);
    pendingStart_.emplace_back(b);
}

void Player::QueueDestroy(Object* obj) {
    pendingDestroy_.emplace_back(obj);
}

void Player::ResumeTask(const std::shared_ptr<TaskState>& st) {
    // Resuming a coroutine that is already running is undefined, so `running` turns away nested
    // calls.
    if (!st || st->stopped || st->finished || st->running) return;
    // Holds the state alive even if the resumed code drops the other references.
    auto keep = st;
    st->running = true;
    st->current.resume();
    st->running = false;
    // Errors are logged here, so a failed task does not end the frame.
    if (st->finished && st->error) {
        try {
            std::rethrow_exception(st->error);
        } catch (const std::exception& e) {
            Console::LogException(e.what());
        } catch (...) {
            Console::LogException("frame task ended with an unknown exception");
        }
    }
    // Also reached by a task that was stopped during its own run: its frame can only be freed once
    // resume has returned.
    if (st->finished || st->stopped) {
        if (st->host) {
            st->host->TaskFinished(st.get());
        } else if (st->root) {
            // The handle is cleared before destroy, so nothing reached from there can destroy it
            // again.
            auto r = st->root;
            st->root = {};
            r.destroy();
        }
    }
}

template <class Fn>
void Player::ForEachBehaviour(Fn&& fn) {
    // The count is fixed up front, so behaviours registered during the pass wait for the next one.
    // The index stays valid when the vector grows.
    size_t n = behaviours_.size();
    for (size_t i = 0; i < n; ++i) {
        MonoBehaviour* b = behaviours_[i].get();
        // Requiring `started_` keeps every callback sent through here from coming before Start.
        if (!b || b->IsDestroyed() || !b->started_ || !b->isActiveAndEnabled()) continue;
        SafeCallback([&] { fn(b); });
    }
}

void Player::RunFixed() {
    float fdt = Time::fixedDeltaTime_;
    // Catches up in whole steps and carries the rest over. With 0.02 s steps and 0.05 s frames,
    // the first frame runs 2 steps and the second 3. The small tolerance keeps rounding from
    // delaying a step that is due.
    while (Time::fixedTime_ + fdt <= Time::time_ + 1e-9) {
        Time::fixedTime_ += fdt;
        ForEachBehaviour([](MonoBehaviour* b) { b->FixedUpdate(); });
        RunHooks(FramePhase::Fixed);
        // Moved out first, so a task that waits for the fixed step again is resumed in the next
        // step, not in this loop.
        auto list = std::move(waits_->fixed);
        waits_->fixed.clear();
        for (auto& e : list)
            if (e.live()) ResumeTask(e.st);
    }
}

void Player::RunMessages() {
    std::vector<std::function<void()>> work = std::move(postedSpare_);
    work.clear();
    {
        std::lock_guard lock(postMutex_);
        // The lock covers only the swap. Callbacks run without it, so they may call Post
        // themselves, and what they post runs next frame. `posted_` receives the emptied spare
        // buffer in exchange.
        work.swap(posted_);
    }
    for (auto& fn : work) SafeCallback(fn);
    work.clear();
    postedSpare_ = std::move(work);
    RunHooks(FramePhase::Messages);
}

void Player::RunStarts() {
    // Behaviours added by a Start get theirs in the same pass.
    for (int guard = 0; guard < 64 && !pendingStart_.empty(); ++guard) {
        auto list = std::move(pendingStart_);
        pendingStart_.clear();
        for (auto& r : list) {
            MonoBehaviour* b = r.get();
            if (!b || b->IsDestroyed() || b->started_) continue;
            if (!b->isActiveAndEnabled()) {
                pendingStart_.push_back(r);  // starts when first enabled
                continue;
            }
            // Set before the call, so Start runs at most once even if it throws.
            b->started_ = true;
            SafeCallback([&] { b->Start(); });
        }
        // Stops when only disabled or destroyed behaviours are left, since another pass could not
        // start any of them.
        if (std::all_of(pendingStart_.begin(), pendingStart_.end(),
                        [](auto& r) { return !r || !r->isActiveAndEnabled(); }))
            break;
    }
}

void Player::RunPendingDestroys() {
    // Destroying an object may queue more, so this repeats until the queue is empty.
    while (!pendingDestroy_.empty()) {
        auto list = std::move(pendingDestroy_);
        pendingDestroy_.clear();
        for (auto& r : list)
            if (Object* o = r.get()) Object::DestroyImmediate(o);
    }
    // Dead entries can be dropped here because the phases that walk these lists are over for this
    // frame.
    std::erase_if(behaviours_, [](auto& r) { return !r; });
    std::erase_if(hooks_, [](auto& h) { return !h.fn; });
}

void Player::Frame(double unscaledDt) {
    // time
    g_keysDown.clear();
    g_keysUp.clear();
    ++Time::frameCount_;
    if (wallClock_) {
        Time::realtime_ =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart_).count();
    } else {
        // Real time takes the full step, while the game clocks below use the capped one.
        simulatedRealtime_ += unscaledDt;
        Time::realtime_ = simulatedRealtime_;
    }
    // A long stall is cut to the maximum. With the defaults, a 5 s pause moves time by 1/3 s,
    // which means at most 17 fixed steps.
    float dt = static_cast<float>(std::min<double>(unscaledDt, Time::maximumDeltaTime_));
    Time::unscaledDeltaTime_ = dt;
    Time::unscaledTime_ += dt;
    // At time scale 0 the scaled clock stands still, so no new fixed steps or scaled waits come
    // due, while unscaled time goes on.
    Time::deltaTime_ = dt * Time::timeScale_;
    Time::time_ += Time::deltaTime_;

    RunFixed();
    RunMessages();
    RunStarts();
    ForEachBehaviour([](MonoBehaviour* b) { b->Update(); });
    RunHooks(FramePhase::Update);

    // Tasks due this frame: collect every list first, so a task that waits
    // again while resumed is not resumed twice in one frame.
    {
        auto& w = *waits_;
        const int frame = Time::frameCount_;
        // Spare buffers are taken (not borrowed): a nested pass finds none.
        std::vector<WaitEntry> due = std::move(w.dueSpare);
        due.clear();
        std::vector<WaitEntry> next = std::move(w.nextSpare);
        next.clear();
        next.swap(w.nextFrame);
        for (auto& e : next) {
            if (!e.live()) continue;
            // A wait never ends in the frame it began. One begun in frame 10 is resumed in frame
            // 11 at the earliest.
            if (e.frame < frame)
                due.push_back(std::move(e));
            else
                w.nextFrame.push_back(std::move(e));  // began in this frame's Start or Update
        }
        // A wait of zero seconds is due at once, so entries begun in this frame are put back to
        // end in a later one.
        auto popTimed = [&](std::vector<TimedEntry>& heap, double now) {
            std::vector<WaitEntry> keep;
            for (auto& e : Waits::PopDue(heap, now)) {
                if (e.frame < frame)
                    due.push_back(std::move(e));
                else
                    keep.push_back(std::move(e));
            }
            for (auto& e : keep) w.PushTimed(heap, now, std::move(e));
        };
        popTimed(w.scaled, Time::time_);
        popTimed(w.real, Time::realtime_);
        auto frames = std::move(w.frames);
        w.frames.clear();
        // The count drops only in frames after the first. A wait of 2 begun in frame 10 goes to 1
        // in frame 11 and is due in frame 12.
        for (auto& [e, left] : frames) {
            if (!e.live()) continue;
            if (e.frame < frame && --left <= 0)
                due.push_back(std::move(e));
            else
                w.frames.emplace_back(std::move(e), left);
        }
        auto until = std::move(w.untilSpare);
        until.clear();
        // Emptied before the predicates run, because a predicate is user code and may add waits to
        // this list.
        until.swap(w.until);
        for (auto& entry : until) {
            auto& e = entry.first;
            auto& pred = entry.second;
            if (!e.live()) continue;
            if (e.frame >= frame) {
                w.until.emplace_back(std::move(e), std::move(pred));
                continue;
            }
            bool ready = false;
            // An empty predicate counts as fulfilled.
            SafeCallback([&] { ready = !pred || pred(); });
            if (ready)
                due.push_back(std::move(e));
            else
                w.until.emplace_back(std::move(e), std::move(pred));
        }
        next.clear();
        w.nextSpare = std::move(next);
        until.clear();
        w.untilSpare = std::move(until);
        // Resume order is next-frame waits, scaled timers, real timers, frame counts, then
        // predicates. Liveness is checked again because a task resumed earlier may have stopped a
        // later one.
        for (auto& e : due)
            if (e.live()) ResumeTask(e.st);
        due.clear();
        w.dueSpare = std::move(due);
    }
    RunHooks(FramePhase::Tasks);

    ForEachBehaviour([](MonoBehaviour* b) { b->LateUpdate(); });
    RunHooks(FramePhase::LateUpdate);
    Graphics::RenderFrame();
    RunHooks(FramePhase::Render);
    {
        // A task that waits for the end of frame again goes into the fresh list and is resumed
        // next frame.
        auto list = std::move(waits_->endOfFrame);
        waits_->endOfFrame.clear();
        for (auto& e : list)
            if (e.live()) ResumeTask(e.st);
    }
    RunHooks(FramePhase::EndOfFrame);
    // Last, so objects queued for destruction during the frame stay usable through all its phases.
    RunPendingDestroys();
}

void Player::Step(double dt) {
    // Switches to the simulated clock, so real time then follows the steps and not the wall clock.
    wallClock_ = false;
    Frame(dt < 0 ? 0 : dt);
}

void Player::RunFrames(int n) {
    double dt = Application::targetFrameRate > 0 ? 1.0 / Application::targetFrameRate : 1.0 / 30.0;
    // Stops early on a quit request but does not deliver it; that is left to Run or the
    // destructor.
    for (int i = 0; i < n && !quitRequested_; ++i) Step(dt);
}

int Player::Run(int maxFrames) {
    using clock = std::chrono::steady_clock;
    wallClock_ = true;
    int frames = 0;
    auto last = clock::now();
    while (!quitRequested_ && (maxFrames <= 0 || frames < maxFrames)) {
        auto frameStart = clock::now();
        double dt = std::chrono::duration<double>(frameStart - last).count();
        last = frameStart;
        // The first frame has no frame before it to measure from, so it gets zero.
        Frame(frames == 0 ? 0.0 : dt);
        ++frames;
        // Read every frame, so a changed target rate takes effect at once; zero or less means no
        // pacing.
        int fps = Application::targetFrameRate;
        if (fps > 0) {
            // Measured from the frame's start, so work counts against the budget. At 50 fps a
            // frame that took 15 ms sleeps 5 ms, and one over 20 ms does not sleep.
            auto next = frameStart +
                        std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(1.0 / fps));
            std::this_thread::sleep_until(next);
        }
    }
    DeliverQuit();
    return frames;
}

void Player::RequestQuit() {
    quitRequested_ = true;
}

void Player::DeliverQuit() {
    // Both Run and the destructor call this, and the flag keeps OnApplicationQuit to one delivery.
    // A Run that ends by its frame limit alone delivers nothing.
    if (quitDelivered_ || !quitRequested_) return;
    quitDelivered_ = true;
    ForEachBehaviour([](MonoBehaviour* b) { b->OnApplicationQuit(); });
}

void Application::Quit() {
    // Without a current player the request is dropped.
    if (Player* p = Player::Current()) p->RequestQuit();
}

namespace {
// `last` only grows, so an old id can never remove a handler added later.
struct LowMemoryHandlers {
    uint64_t last = 0;
    std::vector<std::pair<uint64_t, Application::LowMemoryHandler>> list;
};
LowMemoryHandlers& lowMemoryHandlers() {
    static LowMemoryHandlers h;
    return h;
}
}  // namespace

uint64_t Application::AddLowMemoryHandler(LowMemoryHandler fn) {
    auto& h = lowMemoryHandlers();
    h.list.emplace_back(++h.last, std::move(fn));
    return h.last;
}

// An id that is unknown or already removed changes nothing.
void Application::RemoveLowMemoryHandler(uint64_t id) {
    auto& l = lowMemoryHandlers().list;
    std::erase_if(l, [id](const auto& e) { return e.first == id; });
}

void Application::RaiseLowMemory() {
    // A copy: a handler may add or remove handlers.
    auto list = lowMemoryHandlers().list;
    // A handler removed during the pass is still called in it, and one added waits for the next
    // warning.
    for (auto& [id, fn] : list)
        if (fn) fn();
}

}  // namespace engine
