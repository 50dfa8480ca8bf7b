// Local notifications: the stored-id clean-up, pause and resume, colour and
// time conversions, refused delays.
#include <gtest/gtest.h>

#include <cmath>

#include "common/TempDir.h"
#include "engine/console.h"
#include "engine/java.h"
#include "engine/player.h"
#include "engine/prefs.h"
#include "platform/LocalNotification.h"
#include "platform/NotificationInterface.h"

using namespace qel;

namespace {

// Each test gets its own data directory, so the ids stored in the preferences cannot carry over to
// the next. The directory member is declared before the player and is therefore destroyed after
// it.
class NotificationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        engine::Console::SetEcho(false);
        engine::JavaBridge::SetBackend(nullptr);
        engine::PlayerConfig cfg;
        cfg.persistentDataPath = dir.str();
        player = std::make_unique<engine::Player>(cfg);
        // Cleared after the player exists, so the recorded calls are only those the test itself
        // causes.
        engine::JavaBridge::Desktop().ClearCalls();
    }
    void TearDown() override {
        // The responder sits on the shared desktop layer and would otherwise answer, or throw, in
        // the next test.
        engine::JavaBridge::Desktop().SetResponder(nullptr);
        player.reset();
    }
    // Collects the ids in call order. A call whose first argument is missing or is no 32-bit
    // integer makes at or get throw, which fails the test.
    std::vector<int32_t> Cancelled() {
        std::vector<int32_t> ids;
        for (auto& c : engine::JavaBridge::Desktop().calls())
            if (c.method == "CancelNotification") ids.push_back(std::get<int32_t>(c.args.at(0)));
        return ids;
    }

    qeltest::TempDir dir{"qel-notify"};
    std::unique_ptr<engine::Player> player;
};

TEST_F(NotificationTest, CreationCancelsEveryListedIdAndEmptiesTheList) {
    // The list is separated by "|". The empty entry, "abc" and the number too large for 32 bits
    // are skipped without stopping the rest, while the negative id is valid.
    engine::PlayerPrefs::SetString(NotificationInterface::NOTIFY_IDS_KEY, "12|13||abc|14|99999999999|-3");
    auto* ni = engine::GameObject::Create("SdkInterface")->AddComponent<NotificationInterface>();
    // No frame has been stepped: adding the component is enough to run the clean-up.
    EXPECT_EQ(Cancelled(), (std::vector<int32_t>{12, 13, 14, -3}));
    EXPECT_TRUE(engine::PlayerPrefs::HasKey(NotificationInterface::NOTIFY_IDS_KEY));
    // The key stays with an empty value. The default "x" would come back if it had been deleted.
    EXPECT_EQ(engine::PlayerPrefs::GetString(NotificationInterface::NOTIFY_IDS_KEY, "x"), "");
    for (auto& c : engine::JavaBridge::Desktop().calls()) {
        EXPECT_FALSE(c.object);
        EXPECT_EQ(c.className, LocalNotification::fullClassName);
    }
    EXPECT_EQ(NotificationInterface::Instance(), ni);
}

TEST_F(NotificationTest, AFailingCancelKeepsItsIdAndLosesNoOther) {
    // Only id 13 fails, and it stands in the middle so that the ids on both sides show whether the
    // loop goes on.
    engine::JavaBridge::Desktop().SetResponder([](const engine::JavaCall& c) -> engine::JavaValue {
        if (c.method == "CancelNotification" && std::get<int32_t>(c.args[0]) == 13)
            throw engine::JavaError("java.lang.SecurityException", "denied");
        return std::monostate{};
    });
    engine::PlayerPrefs::SetString(NotificationInterface::NOTIFY_IDS_KEY, "12|13|14");
    auto* ni = engine::GameObject::Create("SdkInterface")->AddComponent<NotificationInterface>();
    // The refused call is recorded too, so all three ids appear although 13 was not cancelled.
    EXPECT_EQ(Cancelled(), (std::vector<int32_t>{12, 13, 14}));
    EXPECT_EQ(engine::PlayerPrefs::GetString(NotificationInterface::NOTIFY_IDS_KEY), "13");
    engine::JavaBridge::Desktop().SetResponder(nullptr);
    // With the error gone, a second clean-up retries the id that was kept and empties the list.
    ni->CleanNotification();
    EXPECT_EQ(engine::PlayerPrefs::GetString(NotificationInterface::NOTIFY_IDS_KEY), "");
}

TEST_F(NotificationTest, PauseTellsScriptsResumeAlsoCancels) {
    auto* ni = engine::GameObject::Create("SdkInterface")->AddComponent<NotificationInterface>();
    std::vector<bool> heard;
    ni->onAppPause = [&](bool p) { heard.push_back(p); };
    player->Step(1.0 / 30);  // the component joins the frame loop
    // Stored after the component was created, because creation would have cancelled the id
    // already.
    engine::PlayerPrefs::SetString(NotificationInterface::NOTIFY_IDS_KEY, "5");
    engine::JavaBridge::Desktop().ClearCalls();
    player->PostPause(true);
    // PostPause only queues the change; the script callback runs during the next step.
    player->Step(1.0 / 30);
    EXPECT_EQ(heard, std::vector<bool>{true});
    // Pausing leaves the stored ids alone; only resuming cancels them.
    EXPECT_TRUE(Cancelled().empty());
    player->PostPause(false);
    player->Step(1.0 / 30);
    EXPECT_EQ(heard, (std::vector<bool>{true, false}));
    EXPECT_EQ(Cancelled(), std::vector<int32_t>{5});
    // Reset drops the callback, which holds a reference to a local variable of this test.
    ni->Reset();
    EXPECT_FALSE(ni->onAppPause);
}

TEST_F(NotificationTest, ColoursAndTimes) {
    struct {
        engine::Color c;
        // Red is the high byte, so pure red is 255 * 65536 = 16711680. In the last row NaN counts
        // as 0, 0.2 * 255 is 51 (0x33) and 0.0039 * 255 is about 0.99, which rounds to 1.
        int32_t rgb;
    } colours[] = {
        {{1, 0, 0, 1}, 16711680},
        {{0.5f, 0.5f, 0.5f, 0}, 0x808080},  // 127.5 rounds to the even 128; alpha is dropped
        {{2, -1, 1, 1}, 0xFF00FF},          // clamped
        {{NAN, 0.2f, 0.0039f, 1}, 0x003301},
    };
    for (auto& c : colours) EXPECT_EQ(LocalNotification::ToRgb(c.c), c.rgb);
    int64_t ms = 0;
    EXPECT_TRUE(LocalNotification::ToMillis(60, ms));
    EXPECT_EQ(ms, 60000);
    // A hundred years of 365 days is 3153600000 seconds; the result in milliseconds needs 64 bits.
    EXPECT_TRUE(LocalNotification::ToMillis(86400.0 * 365 * 100, ms));
    EXPECT_EQ(ms, 3153600000000);
    // 1e300 is finite but does not fit into 64-bit milliseconds, so it is refused like NaN and the
    // infinities.
    for (double bad : {double(NAN), double(INFINITY), -double(INFINITY), 1e300})
        EXPECT_FALSE(LocalNotification::ToMillis(bad, ms)) << bad;

    // A delay that is no time is refused: nothing reaches the plug-in.
    LocalNotification::SendNotification(1, NAN, "t", "m");
    // One bad time is enough to refuse the call, even though the 10 beside it is valid.
    LocalNotification::SendRepeatingNotification(1, 10, INFINITY, "t", "m", "s", {}, "", "", "");
    EXPECT_TRUE(engine::JavaBridge::Desktop().calls().empty());
    LocalNotification::SendNotification(1, 60, "t", "m");
    auto calls = engine::JavaBridge::Desktop().calls();
    ASSERT_EQ(calls.size(), 1u);
    // The plug-in gets milliseconds as a 64-bit integer: 60 seconds arrive as 60000.
    EXPECT_EQ(std::get<int64_t>(calls[0].args.at(1)), 60000);
}

}  // namespace
