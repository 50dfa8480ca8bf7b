/*
 * Checks two routes between native code and its hosts. Errors and crash reports go from
 * QELException through the ScriptHost hooks to global script handlers, but only from the main
 * thread and only while a script state exists. Calls on SdkInterface go to the Java bridge's
 * desktop host, and messages from the Java side come back through the player's frame step. Both
 * tests replace process-wide hooks or responders and take them away again at the end.
 */
#include <gtest/gtest.h>

#include <thread>

#include "core/QELException.h"
#include "engine/java.h"
#include "engine/player.h"
#include "platform/SdkInterface.h"
#include "support/ScriptHost.h"

using namespace qel;

namespace {

// Stands in for the script side while it lives: each global call is recorded as the function name
// followed by its arguments. The lambda holds this, so the destructor has to clear the hooks. With
// defined set to false, a call reports failure and records nothing.
struct ScriptCalls {
    std::vector<std::string> calls;
    bool defined = true;
    ScriptCalls() {
        ScriptHost::HasState = [] { return true; };
        ScriptHost::CrashStackTrace = [] { return std::string("lua stack"); };
        ScriptHost::CallGlobal = [this](const std::string& fn, const std::vector<ScriptValue>& args,
                                        std::vector<ScriptValue>*) {
            if (!defined) return false;
            std::string line = fn;
            // std::get throws for any argument that is not a string, so a handler called with
            // another type fails the test.
            for (auto& a : args) line += " " + std::get<std::string>(a);
            calls.push_back(line);
            return true;
        };
    }
    ~ScriptCalls() {
        ScriptHost::HasState = nullptr;
        ScriptHost::CrashStackTrace = nullptr;
        ScriptHost::CallGlobal = nullptr;
    }
};

}  // namespace

TEST(ScriptErrorRouting, MainThreadRulesAndTheTracebackHandlers) {
    // Before the main thread is known every thread counts as main.
    bool before = false;
    // Has to run before SetMainThread below; the join makes the worker's write to before visible
    // here.
    std::thread([&] { before = QELException::IsMainThread(); }).join();
    EXPECT_TRUE(before);

    ScriptCalls lua;
    QELException::SetMainThread();
    EXPECT_TRUE(QELException::IsMainThread());
    QELException::ERROR("boom", "trace");
    QELException::QEL_LUA_EXCEPTION({"bad call", "lua trace"});
    QELException::QEL_LUA_CRASH("/crash/1.dmp");
    std::thread([] {
        EXPECT_FALSE(QELException::IsMainThread());
        // Neither worker call may add a line, which is why three entries are expected below and
        // not five.
        QELException::ERROR("from worker", "t");
        QELException::QEL_LUA_CRASH("/crash/2.dmp");
    }).join();
    EXPECT_EQ(lua.calls,
              (std::vector<std::string>{"__G__TRACKBACK__ boom trace", "__G__TRACKBACK__ bad call lua trace",
                                        "__G__TRACKBACK_CRASH__ /crash/1.dmp lua stack"}));
    // Without a Lua state nothing is called.
    ScriptHost::HasState = [] { return false; };
    QELException::ERROR("none", "t");
    EXPECT_EQ(lua.calls.size(), 3u);
}

TEST(SdkBridge, ResetReacquiresTheActivityAndCallsGoToIt) {
    engine::Player player;
    auto& host = engine::JavaBridge::Desktop();
    host.ClearCalls();
    host.SetResponder([](const engine::JavaCall& c) -> engine::JavaValue {
        if (c.method == "getLang") return std::string("ZH_TW");
        return std::monostate{};
    });
    auto* sdk = engine::GameObject::Create("SdkInterface")->AddComponent<SdkInterface>();
    EXPECT_EQ(SdkInterface::Instance(), sdk);
    // Gives Reset one handler of each kind to drop; otherwise the empty checks would hold without
    // it.
    sdk->onSdkCallback.Add([](const std::string&) {});
    sdk->onSdkCallbacks[20] = [](const std::string&) {};
    sdk->Reset();
    EXPECT_TRUE(sdk->onSdkCallback.empty());
    EXPECT_TRUE(sdk->onSdkCallbacks.empty());
    // The responder answers in upper case, so this also shows that the code is lowered.
    EXPECT_EQ(sdk->getLang(), "zh_tw");
    EXPECT_EQ(sdk->GetDeviceID(), "");  // the desktop host's answer
    // An empty variant from the responder turns into the default of each return type: "", false or
    // 0.
    EXPECT_FALSE(sdk->IsAndroidPad());
    EXPECT_EQ(sdk->AndroidOSVersion(), 0);
    sdk->LogGameLoginEvent("stage", 7, "1.0");
    auto calls = host.calls();
    ASSERT_FALSE(calls.empty());
    // Looks at the newest bridge call, so no other SDK call may be placed after LogGameLoginEvent.
    const engine::JavaCall& last = calls.back();
    EXPECT_EQ(last.method, "logGameLoginEvent");
    EXPECT_TRUE(last.object);  // on the activity object, not a static call
    EXPECT_EQ(last.className, SdkInterface::JAVA_PLAYER_CLASS + "." + SdkInterface::CURRENT_ACTIVITY_FIELD);
    ASSERT_EQ(last.args.size(), 3u);
    EXPECT_EQ(std::get<std::string>(last.args[0]), "stage");
    EXPECT_EQ(std::get<int32_t>(last.args[1]), 7);
    host.SetResponder(nullptr);

    // Messages from the Java side reach the named object on the main thread.
    std::string got;
    sdk->RegisterMessage("BeCallFunc", [&](const std::string& arg) { got = arg; });
    host.SendMessage("SdkInterface", "BeCallFunc", "{\"x\":1}");
    // SendMessage only queues the message; the handler runs during the next Step.
    EXPECT_EQ(got, "");
    player.Step(0.02);
    EXPECT_EQ(got, "{\"x\":1}");
}
