/*
 * Drives a Player by hand, one Step per frame, and checks what the scene does in between. Probe
 * writes each lifecycle callback into the log that g_log points to, so most order checks compare
 * or search that log, while other tests count calls or read Time and transforms directly. Objects
 * are created after the Player, and a new behaviour needs one Step before it counts as started.
 * Time, Console and the layer names are static state, so tests set the values they depend on.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "engine/console.h"
#include "engine/player.h"
#include "engine/scene.h"

using namespace engine;

namespace {

// Null outside the SceneTest fixture. A Probe used elsewhere, as in PlayerShutdown, then records
// nothing.
std::vector<std::string>* g_log = nullptr;

// Records its lifecycle callbacks into g_log as "<name>.<callback>".
class Probe : public MonoBehaviour {
    ENGINE_OBJECT(Probe)
  public:
    void Awake() override { Note("Awake"); }
    void OnEnable() override { Note("OnEnable"); }
    void Start() override { Note("Start"); }
    void Update() override { Note("Update"); }
    void LateUpdate() override { Note("LateUpdate"); }
    void FixedUpdate() override { Note("FixedUpdate"); }
    void OnDisable() override { Note("OnDisable"); }
    void OnDestroy() override { Note("OnDestroy"); }
    void OnApplicationFocus(bool f) override { Note(f ? "Focus1" : "Focus0"); }
    void OnApplicationPause(bool p) override { Note(p ? "Pause1" : "Pause0"); }
    void OnApplicationQuit() override { Note("Quit"); }
    // The object's name goes in front, so one log can serve several objects and still tell them
    // apart.
    void Note(const char* what) {
        if (g_log) g_log->push_back(gameObject()->name() + "." + what);
    }
};
ENGINE_DEFINE_TYPE(Probe, MonoBehaviour)

class Thrower : public MonoBehaviour {
    ENGINE_OBJECT(Thrower)
  public:
    int updates = 0;
    void Update() override {
        // Counts before it throws, so the number shows how often Update was entered although it
        // never completes.
        ++updates;
        throw std::runtime_error("boom in update");
    }
};
ENGINE_DEFINE_TYPE(Thrower, MonoBehaviour)

class SceneTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Console::SetEcho(false);
        g_log = &log;
    }
    // Runs before the Player member is destroyed, so callbacks from its shutdown are not recorded.
    void TearDown() override { g_log = nullptr; }
    std::vector<std::string> log;
    // Declared after the log and therefore destroyed before it.
    Player player;
};

// Allows 1e-4 on each axis, since a rotation by 90 degrees doesn't give exact floats.
bool Near(Vector3 a, Vector3 b) {
    return std::fabs(a.x - b.x) < 1e-4 && std::fabs(a.y - b.y) < 1e-4 && std::fabs(a.z - b.z) < 1e-4;
}

}  // namespace

TEST_F(SceneTest, HierarchyFindAndSiblingOrder) {
    auto* root = GameObject::Create("root");
    auto* a = GameObject::Create("a", root->transform());
    auto* b = GameObject::Create("b", a->transform());
    auto* c = GameObject::Create("c", root->transform());
    // Paths are relative to the transform. An empty segment is skipped, so "a//b" equals "a/b",
    // and an empty path gives the transform itself.
    EXPECT_EQ(root->transform()->Find("a/b"), b->transform());
    EXPECT_EQ(root->transform()->Find("a//b"), b->transform());
    EXPECT_EQ(root->transform()->Find("a/x"), nullptr);
    EXPECT_EQ(root->transform()->Find(""), root->transform());
    // The search from the scene takes a path from a root, with or without the leading slash, or a
    // bare name at any depth.
    EXPECT_EQ(GameObject::Find("root/a/b"), b);
    EXPECT_EQ(GameObject::Find("/root/c"), c);
    EXPECT_EQ(GameObject::Find("b"), b);
    EXPECT_EQ(root->transform()->GetChild(0), a->transform());
    // Moving c to the front pushes a from index 0 to 1; the siblings stay without gaps.
    c->transform()->SetSiblingIndex(0);
    EXPECT_EQ(root->transform()->GetChild(0), c->transform());
    EXPECT_EQ(a->transform()->GetSiblingIndex(), 1);
    // Inactive objects are not found by name; a cycle is refused.
    a->SetActive(false);
    // b itself was not switched off. It is hidden because its parent a is inactive.
    EXPECT_EQ(GameObject::Find("b"), nullptr);
    // b lies below root, so this would close a loop. The call changes nothing and root stays
    // without a parent.
    root->transform()->SetParent(b->transform());
    EXPECT_EQ(root->transform()->parent(), nullptr);
    // Moving to another parent keeps the world position by default.
    a->transform()->SetLocalPosition({1, 2, 3});
    root->transform()->SetLocalPosition({10, 0, 0});
    b->transform()->SetParent(c->transform());
    EXPECT_EQ(b->transform()->parent(), c->transform());
    // Before the move b sat at (10, 0, 0) + (1, 2, 3) = (11, 2, 3). c is at (10, 0, 0), so keeping
    // that place means b gets a new local position under it.
    EXPECT_TRUE(Near(b->transform()->position(), {11, 2, 3}));
}

TEST_F(SceneTest, WorldTransformsCompose) {
    auto* p = GameObject::Create("p");
    auto* ch = GameObject::Create("ch", p->transform());
    p->transform()->SetLocalPosition({1, 0, 0});
    p->transform()->SetLocalEulerAngles({0, 0, 90});
    p->transform()->SetLocalScale({2, 2, 2});
    ch->transform()->SetLocalPosition({1, 0, 0});
    // The parent applies scale, then rotation, then translation: (1, 0, 0) becomes (2, 0, 0),
    // turns to (0, 2, 0) and moves to (1, 2, 0). Another order would give another point.
    EXPECT_TRUE(Near(ch->transform()->position(), {1, 2, 0}));
    EXPECT_TRUE(Near(ch->transform()->lossyScale(), {2, 2, 2}));
    ch->transform()->SetPosition({5, 5, 0});
    EXPECT_TRUE(Near(ch->transform()->position(), {5, 5, 0}));
    // TransformPoint takes (3, 4, 5) to (-7, 6, 10), and the inverse has to undo all three parts
    // to get back.
    EXPECT_TRUE(
        Near(p->transform()->InverseTransformPoint(p->transform()->TransformPoint({3, 4, 5})), {3, 4, 5}));
}

TEST_F(SceneTest, LifecycleOrderAcrossFrames) {
    auto* go = GameObject::Create("g");
    go->AddComponent<Probe>();
    // Both callbacks run inside AddComponent, before any frame.
    EXPECT_EQ(log, (std::vector<std::string>{"g.Awake", "g.OnEnable"}));
    log.clear();
    // Equal to the step used below, so each frame holds exactly one fixed step and the expected
    // lists are exact.
    Time::SetFixedDeltaTime(1.0f / 30.0f);
    player.Step(1.0 / 30.0);
    // Fixed steps run before Start in a frame, so a new behaviour's first
    // FixedUpdate comes in the next frame.
    EXPECT_EQ(log, (std::vector<std::string>{"g.Start", "g.Update", "g.LateUpdate"}));
    log.clear();
    player.Step(1.0 / 30.0);
    EXPECT_EQ(log, (std::vector<std::string>{"g.FixedUpdate", "g.Update", "g.LateUpdate"}));
    log.clear();
    // Both SetActive calls report at once. The frame between them adds nothing, and coming back
    // does not repeat Awake.
    go->SetActive(false);
    player.Step(1.0 / 30.0);
    go->SetActive(true);
    EXPECT_EQ(log, (std::vector<std::string>{"g.OnDisable", "g.OnEnable"}));
    log.clear();
    // Unlike Destroy, this runs the callbacks before it returns, so no Step is needed.
    Object::DestroyImmediate(go);
    EXPECT_EQ(log, (std::vector<std::string>{"g.OnDisable", "g.OnDestroy"}));
}

TEST_F(SceneTest, InactiveObjectAwakesOnFirstActivation) {
    auto* go = GameObject::Create("g");
    // Has to come before AddComponent, which would otherwise run Awake immediately.
    go->SetActive(false);
    go->AddComponent<Probe>();
    player.Step(0.03);
    EXPECT_TRUE(log.empty());
    go->SetActive(true);
    player.Step(0.03);
    EXPECT_EQ(log,
              (std::vector<std::string>{"g.Awake", "g.OnEnable", "g.Start", "g.Update", "g.LateUpdate"}));
}

TEST_F(SceneTest, DestroyTakesEffectAtEndOfFrameAndRefsReadNull) {
    auto* parent = GameObject::Create("parent");
    auto* child = GameObject::Create("child", parent->transform());
    auto* probe = child->AddComponent<Probe>();
    Ref<GameObject> rp(parent), rc(child);
    Ref<Probe> rprobe(probe);
    // Taken after everything is created, so the difference below is purely what the destruction
    // removes.
    size_t liveBefore = Object::LiveCount();
    Object::Destroy(parent);
    Object::Destroy(parent);  // twice is harmless
    EXPECT_TRUE(rp);          // still there until the end of the frame
    // The object already says it is destroyed while handles to it still read as alive; they turn
    // null only when the frame ends. The child and its component go with the parent.
    EXPECT_TRUE(parent->IsDestroyed());
    player.Step(0.03);
    EXPECT_FALSE(rp);
    EXPECT_FALSE(rc);
    EXPECT_FALSE(rprobe);
    EXPECT_EQ(rprobe.get(), nullptr);
    EXPECT_EQ(Object::LiveCount(), liveBefore - 5);  // 2 objects, 2 transforms, 1 probe
    EXPECT_NE(std::find(log.begin(), log.end(), "child.OnDestroy"), log.end());
    // A new object reusing the slot does not revive an old handle.
    auto* again = GameObject::Create("again");
    EXPECT_FALSE(rp);
    EXPECT_NE(again->GetInstanceID(), 0);
}

TEST_F(SceneTest, ComponentDestroyAndLookup) {
    auto* go = GameObject::Create("g");
    auto* p = go->AddComponent<Probe>();
    EXPECT_EQ(go->GetComponent<Probe>(), p);
    // Lookup by a base type also finds a derived component.
    EXPECT_EQ(go->GetComponent<MonoBehaviour>(), p);
    EXPECT_EQ(go->GetComponent<Transform>(), go->transform());
    Object::DestroyImmediate(go->transform());  // refused
    EXPECT_TRUE(go->transform());
    Object::DestroyImmediate(p);
    EXPECT_EQ(go->GetComponent<Probe>(), nullptr);
    // Registration comes before the lookup by name. An unknown name gives null and does not throw.
    ComponentRegistry::Register<Probe>();
    EXPECT_NE(go->AddComponent("Probe"), nullptr);
    EXPECT_EQ(go->AddComponent("NoSuchType"), nullptr);
}

TEST_F(SceneTest, ExceptionInCallbackIsLoggedAndFrameGoesOn) {
    std::vector<std::pair<LogType, std::string>> seen;
    auto hook = Console::AddHook(
        [&](const std::string& t, const std::string&, LogType ty) { seen.emplace_back(ty, t); });
    auto* a = GameObject::Create("a");
    auto* thrower = a->AddComponent<Thrower>();
    // Added after Thrower on the same object, so its Update shows that an exception stops neither
    // the other component nor the next frame.
    a->AddComponent<Probe>();
    player.Step(0.03);
    player.Step(0.03);
    Console::RemoveHook(hook);
    EXPECT_EQ(thrower->updates, 2);
    EXPECT_EQ(std::count(log.begin(), log.end(), "a.Update"), 2);
    ASSERT_FALSE(seen.empty());
    // The exception's what() text arrives as the hook's first argument.
    EXPECT_EQ(seen[0].first, LogType::Exception);
    EXPECT_EQ(seen[0].second, "boom in update");
}

TEST_F(SceneTest, MessagesFromAnyThreadAreDeliveredOnTheMainThread) {
    auto* go = GameObject::Create("SdkInterface");
    auto* p = go->AddComponent<Probe>();
    std::vector<std::string> got;
    std::thread::id handlerThread;
    p->RegisterMessage("OnLogin", [&](const std::string& arg) {
        got.push_back(arg);
        handlerThread = std::this_thread::get_id();
    });
    player.Step(0.03);  // started, so application events reach it
    // Joined at once, so all four posts are finished before the next Step. That the list is still
    // empty afterwards shows that posting only queues the message and does not call the handler on
    // the sending thread.
    std::thread([&] {
        player.SendMessage("SdkInterface", "OnLogin", "{\"ok\":1}");
        player.PostFocus(false);
        player.PostPause(true);
        player.PostKey(Input::KeyEscape);
    }).join();
    EXPECT_TRUE(got.empty());
    bool backSeen = false;
    struct KeyWatch : MonoBehaviour {
        bool* seen = nullptr;
        void Update() override {
            if (Input::GetKeyDown(Input::KeyEscape)) *seen = true;
        }
    };
    // Created after the key was posted but before the Step that delivers it. A new behaviour gets
    // its first Update in that same frame, so it still sees the key.
    GameObject::Create("k")->AddComponent<KeyWatch>()->seen = &backSeen;
    // Drops the start-up entries, so what is found below comes from this one frame.
    log.clear();
    player.Step(0.03);
    EXPECT_EQ(got, std::vector<std::string>{"{\"ok\":1}"});
    EXPECT_EQ(handlerThread, std::this_thread::get_id());
    EXPECT_NE(std::find(log.begin(), log.end(), "SdkInterface.Focus0"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "SdkInterface.Pause1"), log.end());
    EXPECT_TRUE(backSeen);
    // Cleared by hand, because KeyWatch only ever sets it.
    backSeen = false;
    player.Step(0.03);
    EXPECT_FALSE(backSeen);  // key-down lasts one frame
}

TEST_F(SceneTest, TagsLayersAndQuit) {
    auto* go = GameObject::Create("ui");
    go->SetTag("LVexo");
    go->AddComponent<Probe>();
    EXPECT_EQ(GameObject::FindWithTag("LVexo"), go);
    EXPECT_EQ(LayerMask::NameToLayer("UI"), 5);
    LayerMask::SetLayerName(8, "Map");
    // One bit for each layer: 32 for UI and 256 for Map, together 288.
    EXPECT_EQ(LayerMask::GetMask({"UI", "Map"}), (1 << 5) | (1 << 8));
    // Layers are bits of a 32-bit mask, so 40 is out of range. The call is ignored and the layer
    // stays 0.
    go->SetLayer(40);
    EXPECT_EQ(go->layer(), 0);
    go->SetLayer(8);
    EXPECT_EQ(go->layer(), 8);
    // Starts the Probe first, so that it receives the quit event.
    player.Step(0.03);
    Application::Quit();
    // Run has room for 100 frames but meets the quit request, returns exit code 0 and has
    // delivered the quit callback by then.
    EXPECT_EQ(player.Run(100), 0);
    EXPECT_NE(std::find(log.begin(), log.end(), "ui.Quit"), log.end());
}

TEST_F(SceneTest, TimeScaleAndFixedSteps) {
    Time::SetFixedDeltaTime(0.02f);
    int fixed = 0;
    struct F : MonoBehaviour {
        int* n;
        void FixedUpdate() override { ++*n; }
    };
    // The pointer has no initial value, so it must be set before the first Step can call
    // FixedUpdate.
    GameObject::Create("f")->AddComponent<F>()->n = &fixed;
    // A frame of length zero starts the behaviour without moving the clock. It still counts as
    // frame 1.
    player.Step(0);  // Start
    Time::SetTimeScale(0.5f);
    // Half speed turns 0.1 s into 0.05 s of scaled time. That holds two fixed steps of 0.02 s and
    // leaves 0.01 s over; unscaled and real time advance by the full 0.1 s.
    player.Step(0.1);
    EXPECT_NEAR(Time::time(), 0.05, 1e-6);
    EXPECT_NEAR(Time::unscaledTime(), 0.1, 1e-6);
    EXPECT_NEAR(Time::realtimeSinceStartup(), 0.1, 1e-6);
    EXPECT_EQ(fixed, 2);
    player.Step(5.0);  // capped by the maximum delta time
    EXPECT_NEAR(Time::unscaledDeltaTime(), 1.0 / 3.0, 1e-6);
    EXPECT_EQ(Time::frameCount(), 3);
}

TEST(PlayerShutdown, LeavesNoSceneObjectAlive) {
    Console::SetEcho(false);
    {
        Player player;
        auto* root = GameObject::Create("root");
        GameObject::Create("child", root->transform())->AddComponent<Probe>();
        auto* other = GameObject::Create("other");
        other->AddComponent<Thrower>();
        Object::Destroy(other);  // pending at shutdown
        player.Step(0.01);
        // Created after the last Step, so it has never lived through a frame when the player shuts
        // down.
        GameObject::Create("late");
    }
    // Static, so it can still be read after the closing brace has destroyed the player.
    EXPECT_EQ(Player::LeakedAtShutdown(), 0u);
    EXPECT_TRUE(Object::LiveObjectsOf(GameObject::StaticType()).empty());
}
