// Exported classes whose behaviour needs the engine side: application
// events reaching the scripts' callbacks, and work queued from other threads.
#include <thread>

#include "LuaTestSupport.h"
#include "core/Director.h"
#include "core/Scheduler.h"
#include "platform/NotificationInterface.h"
#include "platform/SdkInterface.h"

namespace {

// Checks exported engine components whose callbacks are set by script and fired from C++. A test
// attaches the component first, then a chunk assigns functions that write to script globals, and
// C++ reads those globals back. Posted application events and queued actions are given frames to
// run in, while the SDK callbacks are called directly and take effect at once.
TEST(ExportedDirector, ApplicationEventsReachTheScriptCallbacks) {
    qeltest::LuaHost h;
    h.root->AddComponent<qel::Director>();
    // The pause delegate is bound to `owner`, which arrives as self in front of the event's
    // argument; hence "ui pause true".
    h.Do(R"(
        events = {}
        local d = qel.Director.Instance
        local owner = {name = "ui"}
        d.OnApplicationFocusDelegate = function(focus) events[#events + 1] = "focus " .. tostring(focus) end
        d.OnApplicationPauseDelegate = qel.Delegate(function(self, pause)
            events[#events + 1] = self.name .. " pause " .. tostring(pause)
        end, owner)
        d.OnApplicationInputDelegate = function(code) events[#events + 1] = "key " .. code end
    )");
    h.player->RunFrames(1);  // the component starts
    h.player->PostFocus(false);
    h.player->PostPause(true);
    h.player->PostKey(27);
    h.player->RunFrames(2);
    EXPECT_EQ(h.Str("table.concat(events, ',')"), "focus false,ui pause true,key 27");

    // Cleared callbacks do nothing.
    h.Do("events = {} qel.Director.Instance.OnApplicationFocusDelegate = nil");
    // The other two delegates are still set, so an empty list also shows that a focus event
    // doesn't reach them.
    h.player->PostFocus(true);
    h.player->RunFrames(1);
    EXPECT_EQ(h.Num("#events"), 0);
}

TEST(ExportedScheduler, ScriptActionsQueuedFromAnotherThreadRunOnTheMainThread) {
    qeltest::LuaHost h;
    h.root->AddComponent<qel::Scheduler>();
    h.Do("ran = 0 function bump() ran = ran + 1 end");
    // The script function becomes a callback on the main thread; a worker
    // queues it, and the next pass runs it there.
    h.Do("qel.Scheduler.performFuncs(bump)");
    h.player->RunFrames(1);
    ASSERT_EQ(h.Num("ran"), 1);
    // The function is converted on the main thread because a lua_State must not be used from two
    // threads at once; the worker just hands the finished callback to the queue.
    lua_State* L = h.L();
    lua_getglobal(L, "bump");
    auto action = qel::lua::Traits<qel::Scheduler::Action>::Get(L, -1);
    lua_pop(L, 1);
    std::thread worker([&] {
        for (int i = 0; i < 3; ++i) qel::Scheduler::performFuncs(action);
    });
    worker.join();
    // The worker has ended, yet the count is still 1: queuing alone runs nothing.
    EXPECT_EQ(h.Num("ran"), 1);
    h.player->RunFrames(1);
    // One run from before plus the three queued by the worker.
    EXPECT_EQ(h.Num("ran"), 4);
}

TEST(ExportedSdkInterface, ScriptsKeepTheirCallbacksUntilReset) {
    qeltest::LuaHost h;
    auto* go = engine::GameObject::Create("SdkInterface");
    go->AddComponent<qel::SdkInterface>();
    go->AddComponent<qel::NotificationInterface>();
    // Both subscribers are counted before `all` is removed, so "login" below must be heard by the
    // second one alone.
    h.Do(R"(
        local sdk = qel.SdkInterface.Instance
        got = {}
        local function all(text) got[#got + 1] = "all " .. text end
        sdk.onSdkCallback:Add(all)
        sdk.onSdkCallback:Add(function(text) got[#got + 1] = "second " .. text end)
        sdk.onSdkCallbacks = {[5] = function(text) got[#got + 1] = "op5 " .. text end}
        assert(sdk.onSdkCallback:Count() == 2 and sdk.onSdkCallback:Remove(all))
        -- Without an Android layer the bridge answers with empty values.
        assert(sdk:GetDeviceID() == "" and sdk:IsAndroidPad() == false and sdk:AndroidOSVersion() == 0)
        local note = qel.NotificationInterface.Instance
        note.onAppPause = function(paused) got[#got + 1] = "pause " .. tostring(paused) end
    )");
    auto* sdk = qel::SdkInterface::Instance();
    sdk->onSdkCallback("login");
    // at() throws if key 5 of the script table didn't arrive in the map, instead of quietly adding
    // an empty callback.
    sdk->onSdkCallbacks.at(5)("paid");
    qel::NotificationInterface::Instance()->onAppPause(true);
    EXPECT_EQ(h.Str("table.concat(got, ',')"), "second login,op5 paid,pause true");

    // Reset has to empty all three kinds of holder: the event, the table of callbacks and the
    // single callback field.
    h.Do("qel.SdkInterface.Instance:Reset() qel.NotificationInterface.Instance:Reset()");
    EXPECT_EQ(h.Num("qel.SdkInterface.Instance.onSdkCallback:Count()"), 0);
    EXPECT_EQ(h.Str("tostring(next(qel.SdkInterface.Instance.onSdkCallbacks))"), "nil");
    EXPECT_EQ(h.Str("tostring(qel.NotificationInterface.Instance.onAppPause)"), "nil");
}

}  // namespace
