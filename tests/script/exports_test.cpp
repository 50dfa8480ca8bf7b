// Exported classes whose behaviour needs the engine side: application
// events reaching the scripts' callbacks, and work queued from other threads.
#include <thread>

#include "LuaTestSupport.h"
#include "core/Director.h"
#include "core/Scheduler.h"

namespace {

TEST(ExportedDirector, ApplicationEventsReachTheScriptCallbacks) {
    qeltest::LuaHost h;
    h.root->AddComponent<qel::Director>();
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
    lua_State* L = h.L();
    lua_getglobal(L, "bump");
    auto action = qel::lua::Traits<qel::Scheduler::Action>::Get(L, -1);
    lua_pop(L, 1);
    std::thread worker([&] {
        for (int i = 0; i < 3; ++i) qel::Scheduler::performFuncs(action);
    });
    worker.join();
    EXPECT_EQ(h.Num("ran"), 1);
    h.player->RunFrames(1);
    EXPECT_EQ(h.Num("ran"), 4);
}

}  // namespace
