/*
 * Exercises scene loading, unloading and object moves through SceneUtils and SceneManager, and the
 * offset animation of TimeInterval. A load or unload call only queues work; player.Step carries it
 * out and fires the callbacks, so the tests request, step and then check. SceneUtils stores one
 * loaded and one unloaded callback, which stay in place for later events until they are replaced
 * or Reset is called.
 */
#include <gtest/gtest.h>

#include "engine/console.h"
#include "engine/player.h"
#include "engine/scene_manager.h"
#include "support/SceneUtils.h"
#include "support/TimeInterval.h"

using namespace qel;
using engine::LoadSceneMode;
using engine::SceneManager;

namespace {

// The player brings its own first scene, "Main", so scene counts start at 1.
struct Scenes : ::testing::Test {
    engine::Player player;
    void SetUp() override {
        engine::Console::SetEcho(false);
        // Callbacks stored by an earlier test capture that test's locals by reference and must not
        // be called again.
        SceneUtils::Reset();
        SceneManager::RegisterBuilder("Battle",
                                      [](engine::Scene&) { engine::GameObject::Create("battle_root"); });
        SceneManager::RegisterBuilder("Lobby", [](engine::Scene&) {});
    }
};

}  // namespace

TEST_F(Scenes, LoadsAsynchronouslyAndCallsTheSingleStoredSlot) {
    std::vector<std::string> got;
    SceneUtils::LoadScene("Lobby", LoadSceneMode::Additive,
                          [&](engine::Scene*, LoadSceneMode) { got.push_back("first"); });
    // A second load replaces the slot: every loaded event now calls the second callback.
    SceneUtils::LoadScene("Battle", LoadSceneMode::Additive, [&](engine::Scene* s, LoadSceneMode m) {
        got.push_back(s->name() + (m == LoadSceneMode::Additive ? "+" : "!"));
    });
    // Both loads are still pending: no callback has run, and the scene cannot be found by name
    // until the step.
    EXPECT_TRUE(got.empty());
    EXPECT_EQ(SceneUtils::GetSceneByName("Battle"), nullptr);
    player.Step(0.02);
    EXPECT_EQ(got, (std::vector<std::string>{"Lobby+", "Battle+"}));
    ASSERT_NE(SceneUtils::GetSceneByName("Battle"), nullptr);
    // Main, Lobby and Battle.
    EXPECT_EQ(SceneManager::sceneCount(), 3);
    // An additive load leaves the active scene as it was.
    EXPECT_EQ(SceneManager::GetActiveScene()->name(), "Main");
    // The builder's objects belong to the scene being loaded, although Main is the active one.
    EXPECT_EQ(engine::GameObject::Find("battle_root")->scene()->name(), "Battle");

    std::vector<std::string> unloaded;
    SceneUtils::UnloadScene("Lobby", [&](engine::Scene* s) { unloaded.push_back(s->name()); });
    player.Step(0.02);
    EXPECT_EQ(unloaded, (std::vector<std::string>{"Lobby"}));
    EXPECT_EQ(SceneUtils::GetSceneByName("Lobby"), nullptr);

    // Empties the slots. The unload that follows passes no callback, so the earlier one must not
    // see Battle go and the list stays at one entry.
    SceneUtils::Reset();
    SceneUtils::UnloadScene("Battle", nullptr);
    player.Step(0.02);
    EXPECT_EQ(unloaded.size(), 1u);
}

TEST_F(Scenes, SingleModeReplacesOtherScenesButKeepsTheFirst) {
    auto* root = engine::GameObject::Create("AppEntry");
    // The Ref turns false when its object is destroyed; the raw pointer would dangle and could not
    // be tested.
    engine::Ref<engine::GameObject> rootRef(root);
    SceneManager::LoadSceneAsync("Lobby", LoadSceneMode::Additive);
    player.Step(0.02);
    engine::Scene* lobby = SceneManager::GetSceneByName("Lobby");
    ASSERT_TRUE(lobby);
    // New objects go into the active scene, so lobby_thing below lands in Lobby and has to
    // disappear with it.
    ASSERT_TRUE(SceneUtils::SetActiveScene(lobby));
    auto* inLobby = engine::GameObject::Create("lobby_thing");
    EXPECT_EQ(inLobby->scene(), lobby);
    engine::Ref<engine::GameObject> lobbyThing(inLobby);

    std::vector<std::string> unloaded;
    // No scene has this name; the call serves to store the unloaded callback, which then reports
    // what the Single load removes.
    SceneUtils::UnloadScene("nothing", [&](engine::Scene* s) { unloaded.push_back(s->name()); });
    auto op = SceneManager::LoadSceneAsync("Battle", LoadSceneMode::Single);
    ASSERT_TRUE(op);
    EXPECT_FALSE(op->isDone());
    player.Step(0.02);
    EXPECT_TRUE(op->isDone());
    // Main is missing from the list: a Single load keeps the first scene, and with it AppEntry,
    // but makes Battle the active scene.
    EXPECT_EQ(unloaded, (std::vector<std::string>{"Lobby"}));
    EXPECT_FALSE(lobbyThing);
    EXPECT_TRUE(rootRef);
    EXPECT_EQ(SceneManager::GetActiveScene()->name(), "Battle");
    engine::GameObject* built = engine::GameObject::Find("battle_root");
    ASSERT_TRUE(built);
    EXPECT_EQ(built->scene()->name(), "Battle");
    EXPECT_TRUE(SceneUtils::HasScene("anything"));
}

TEST_F(Scenes, UnknownScenesAndTheFirstSceneAreRefused) {
    EXPECT_EQ(SceneManager::LoadSceneAsync("Missing"), nullptr);
    EXPECT_EQ(SceneManager::UnloadSceneAsync("Main"), nullptr);
    EXPECT_EQ(SceneManager::UnloadSceneAsync("Missing"), nullptr);
    // The refused calls must not leave anything queued, which only a step can show.
    player.Step(0.02);
    EXPECT_EQ(SceneManager::sceneCount(), 1);
}

TEST_F(Scenes, MoveObjectToAnotherScene) {
    engine::Scene* extra = SceneUtils::CreateScene("Extra");
    auto* go = engine::GameObject::Create("mover");
    auto* child = engine::GameObject::Create("child", go->transform());
    // A child belongs to its parent's scene and cannot be moved by itself; it follows when its
    // root moves.
    EXPECT_FALSE(SceneUtils::MoveSceneObjectToScene(child, extra));  // only root objects move
    EXPECT_TRUE(SceneUtils::MoveSceneObjectToScene(go, "Extra"));
    EXPECT_EQ(go->scene(), extra);
    EXPECT_EQ(child->scene(), extra);
    // Two objects moved, but only mover is a root.
    EXPECT_EQ(extra->rootCount(), 1);
    EXPECT_FALSE(SceneUtils::MoveSceneObjectToScene(go, "Nowhere"));
    // Unloading the scene takes the moved objects with it.
    engine::Ref<engine::GameObject> ref(go);
    SceneManager::UnloadSceneAsync("Extra");
    player.Step(0.02);
    EXPECT_FALSE(ref);
}

TEST(LightSweep, OffsetRunsThroughTheFirstHalfSecondOfEachCycle) {
    engine::Player player;
    auto mat = std::make_shared<engine::Material>("flow_light_mtrl", "Effects/LightFlash");
    // A value the sweep does not produce, so the 0 sampled first must have been written by the
    // component.
    mat->SetFloat("_Offset", -1);
    // Set before the component is created, because the component obtains its material through this
    // hook when it starts.
    TimeInterval::AcquireMaterial = [&](TimeInterval&) { return mat; };
    std::vector<float> values;
    // Records changes only, so the time the offset rests at 1 adds a single entry.
    auto sample = [&] {
        float v = mat->GetFloat("_Offset");
        if (values.empty() || values.back() != v) values.push_back(v);
    };
    auto* sweep = engine::GameObject::Create("sweep")->AddComponent<TimeInterval>();
    player.Step(0.0);  // Start, then a first update at 0
    sample();
    EXPECT_EQ(sweep->material, mat);
    for (int i = 0; i < 8; ++i) {  // 0.125 .. 1.0 s
        player.Step(0.125);
        sample();
    }
    // The offset is twice the time: 0.125 s gives 0.25 and 0.5 s gives 1, where it stays up to 1.0
    // s. Steps of 0.125 are exact in binary, so the floats can be compared for equality.
    EXPECT_EQ(values, (std::vector<float>{0, 0.25f, 0.5f, 0.75f, 1.0f}));
    for (int i = 0; i < 5; ++i) player.Step(0.125);  // 1.625 s passes Interval + 0.5: back to 0
    EXPECT_EQ(sweep->offset, 0.0f);
    player.Step(0.125);
    // One step after the return to 0 gives 2 * 0.125 = 0.25, so the new cycle counts from zero.
    EXPECT_EQ(mat->GetFloat("_Offset"), 0.25f);
    sweep->Reset();
    EXPECT_EQ(sweep->offset, 0.0f);
    EXPECT_TRUE(sweep->gameObject()->activeSelf());
    // The hook refers to the local material, so it must not outlive this test.
    TimeInterval::AcquireMaterial = nullptr;
}
