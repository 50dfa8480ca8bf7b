// The SDK bridge over the scripted Android layer: every row of the method
// table, the results, the contract's coverage, and the incoming messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "common/BridgeRows.h"
#include "common/ConsoleCapture.h"
#include "engine/device.h"
#include "engine/java_scripted.h"
#include "engine/player.h"
#include "platform/AndroidBoard.h"
#include "platform/AndroidLayerContract.h"
#include "platform/KeyboardWrapper.h"
#include "platform/LocalNotification.h"
#include "platform/SdkInterface.h"
#include "platform/UniClipboard.h"

using namespace qel;

namespace {

// Replaces the Java side with a layer that knows only the methods of the contract and logs each
// call. Tests set answers on the layer, call the bridge and compare the log, or let the layer send
// messages back through the player's frames.
class SdkBridgeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        engine::Console::SetEcho(false);
        layer =
            std::make_shared<engine::ScriptedJavaLayer>(engine::JavaContract::Parse(AndroidLayerContract()));
        // Installed before the player and the component are created, so whatever they call already
        // meets the scripted layer.
        engine::JavaBridge::SetBackend(layer);
        player = std::make_unique<engine::Player>();
        sdk = engine::GameObject::Create("SdkInterface")->AddComponent<SdkInterface>();
        sdk->Reset();
        UniClipboard::SetBoard(nullptr);
        // Set-up may have made calls of its own. Clearing the log last lets the tests count
        // entries from zero.
        layer->ClearLog();
    }
    void TearDown() override {
        // The player goes first, while the layer it works with is still installed.
        player.reset();
        engine::JavaBridge::SetBackend(nullptr);
        UniClipboard::SetBoard(nullptr);
    }
    // Turns each log entry into text such as "activity.setLanguage(en)", the form that a row's
    // Expected is compared with.
    std::vector<std::string> Calls() {
        std::vector<std::string> out;
        for (auto& e : layer->log()) {
            std::string s = e.receiver + "." + e.method + "(";
            for (size_t i = 0; i < e.args.size(); ++i)
                s += (i ? ", " : "") + engine::JavaValueText(e.args[i]);
            out.push_back(s + ")");
        }
        return out;
    }
    void Frames(int n) {
        // Each step is a thirtieth of a second, so 15 frames make half a second of game time.
        for (int i = 0; i < n; ++i) player->Step(1.0 / 30);
    }

    std::shared_ptr<engine::ScriptedJavaLayer> layer;
    std::unique_ptr<engine::Player> player;
    SdkInterface* sdk = nullptr;
};

TEST_F(SdkBridgeTest, EveryRowMakesItsJavaCallOrNone) {
    for (const auto& row : qeltest::SdkBridgeRows()) {
        SCOPED_TRACE(row.name);
        layer->ClearLog();
        row.call(*sdk);
        auto calls = Calls();
        // A row without a receiver stands for a bridge method that must not reach Java at all.
        if (row.receiver.empty()) {
            // The streamed part is evaluated only when the check fails, so front is not called on
            // an empty list.
            EXPECT_TRUE(calls.empty()) << calls.front();
            continue;
        }
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0], row.Expected());
        // Searching backwards from position 0 tests for a prefix: npos means that the result does
        // not begin with "error". A call with the right name and arguments can still have failed
        // in the layer.
        EXPECT_EQ(layer->log()[0].result.rfind("error", 0), std::string::npos) << layer->log()[0].result;
    }
}

TEST_F(SdkBridgeTest, TheRowsCoverTheWholeContract) {
    // Comparing the two sets works in both directions: a contract method without a row and a row
    // without a contract method both fail. The signature is part of each entry, so overloads count
    // separately.
    std::set<std::string> called, declared;
    for (const auto& row : qeltest::SdkBridgeRows())
        if (!row.receiver.empty())
            called.insert(row.receiver + "." + row.method + qeltest::RowSignature(row));
    const auto contract = engine::JavaContract::Parse(AndroidLayerContract());
    for (const auto& m : contract.methods()) declared.insert(m.receiver + "." + m.name + m.Signature());
    EXPECT_EQ(called, declared);
    // The classes the program names are the contract's.
    EXPECT_EQ(contract.ClassOf("player"), SdkInterface::JAVA_PLAYER_CLASS);
    EXPECT_EQ(contract.ClassOf("notification"), LocalNotification::fullClassName);
    EXPECT_EQ(contract.ClassOf("clipboard"), AndroidBoard::fullClassName);
}

TEST_F(SdkBridgeTest, ResultsOfTheValueRows) {
    // The height is an input of GetKeyboardHeight: 1920 less the answered 1200 gives the 720
    // expected below.
    engine::Screen::height = 1920;
    layer->SetAnswer("activity.getKeyboardHeight", int32_t(1200));
    layer->SetAnswer("activity.getLang", std::string("ZH_TW-\xC3\x84\xCE\xA3\xF0\x90\x90\x80"));
    layer->SetAnswer("activity.getDeviceID", std::string("Dev-1"));
    layer->SetAnswer("activity.isPad", true);
    layer->SetAnswer("activity.getCurrentDomain", std::string("d.example"));
    EXPECT_EQ(sdk->GetKeyboardHeight(), 720);
    // Invariant lower case of every letter: Ä, Σ and U+10400 (two units) too.
    EXPECT_EQ(sdk->getLang(), "zh_tw-\xC3\xA4\xCF\x83\xF0\x90\x90\xA8");
    EXPECT_EQ(sdk->GetDeviceID(), "Dev-1");
    EXPECT_TRUE(sdk->IsAndroidPad());
    EXPECT_EQ(sdk->getCurrDomain(), "d.example");
    EXPECT_EQ(sdk->ReadSdcardFile("x"), "");  // unset answers are the empty values
    EXPECT_FALSE(sdk->WriteSdcardFile("x", "y"));
    EXPECT_EQ(sdk->AndroidOSVersion(), 0);
    // Screen::height is global, so the value is put back for the tests that follow.
    engine::Screen::height = 720;

    // Rows without a call answer on their own; the iOS callback is not kept.
    EXPECT_EQ(sdk->GetIosSDKFuncResult("t", "j"), "");
    EXPECT_EQ(sdk->isAvailableIOS14(), "");
    EXPECT_EQ(sdk->isATTStatusAuthorized(), "");
    EXPECT_FALSE(sdk->IsGooglePlayGamesOnPC("p"));
    // The callback is given code 5, yet the list of coded callbacks stays empty.
    sdk->CallIosSDKFunc2(5, "t", "j", [](const std::string&) {});
    EXPECT_TRUE(sdk->onSdkCallbacks.empty());
}

TEST_F(SdkBridgeTest, JavaErrorsAndUndeclaredMethodsReachTheCaller) {
    engine::ScriptedJavaLayer::Behaviour b;
    b.errorClass = "java.lang.IllegalStateException";
    b.errorMessage = "not now";
    layer->SetBehaviour("activity.quitGame", b);
    // Caught by hand instead of with EXPECT_THROW, because the Java class and the message text are
    // checked as well.
    try {
        sdk->QuitGame();
        FAIL() << "no error";
    } catch (const engine::JavaError& e) {
        EXPECT_EQ(e.javaClass(), "java.lang.IllegalStateException");
        EXPECT_STREQ(e.what(), "java.lang.IllegalStateException: not now");
    }
    // A name or a signature the Android layer lacks fails as on a device.
    engine::AndroidJavaObject activity = engine::AndroidJavaClass(SdkInterface::JAVA_PLAYER_CLASS)
                                             .GetStaticObject(SdkInterface::CURRENT_ACTIVITY_FIELD);
    EXPECT_THROW(activity.Call("noSuchMethod"), engine::JavaError);
    // The signature is built from the C++ argument types. An int32_t asks for setLanguage(int),
    // which the contract does not declare.
    EXPECT_THROW(activity.Call("setLanguage", int32_t(3)), engine::JavaError);
    // The wanted return type takes part in the lookup too: asking for an int where the method
    // returns a string fails.
    EXPECT_THROW(activity.CallReturn<int32_t>("getDeviceID"), engine::JavaError);
    EXPECT_THROW(engine::AndroidJavaClass("no.such.Cls").CallStatic("x"), engine::JavaError);
    auto log = layer->log();
    // quitGame and the four refused calls. Fetching the activity through the static field adds no
    // entry, and a call that fails is still logged.
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[0].result, "error java.lang.IllegalStateException: not now");
    EXPECT_EQ(log[2].result, "error java.lang.NoSuchMethodError: activity.setLanguage(int)void");
}

TEST_F(SdkBridgeTest, ScriptedMessagesComeBackAtOnceAfterFramesSecondsAndFromAThread) {
    std::vector<std::string> got;
    sdk->AddSdkCallBack([&](const std::string& s) { got.push_back(s); });
    // Scripts the replies of two methods: Login(1) ends up in fbLogin and TpBind in tpBind. In the
    // reply text {0} is replaced by the first argument, so "fb" gives "bound fb".
    layer->LoadScriptText(R"({"methods": {
        "activity.fbLogin": {"messages": [{"method": "BeCallFunc", "arg": "now"},
                                          {"method": "BeCallFunc", "arg": "frames", "frames": 3},
                                          {"method": "BeCallFunc", "arg": "seconds", "seconds": 0.5},
                                          {"method": "BeCallFunc", "arg": "thread", "thread": true}]},
        "activity.tpBind": {"messages": [{"method": "BeCallFunc", "arg": "bound {0}"}]}}})");
    sdk->Login(1);
    sdk->TpBind("fb");
    EXPECT_TRUE(got.empty());  // messages wait for the main thread's frame
    Frames(1);
    // Gives the other thread real time to post its message; the next frame then delivers it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Frames(1);
    // "now", "bound fb" and "thread" are in. Two frames have passed, so the message that waits for
    // three is still out.
    ASSERT_EQ(got.size(), 3u);
    // The thread's message may come in between; the others keep their order.
    auto at = [&](const char* s) { return std::find(got.begin(), got.end(), s) - got.begin(); };
    EXPECT_LT(at("now"), at("bound fb"));
    EXPECT_LT(at("thread"), 3);
    Frames(2);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[3], "frames");
    // This makes 1 + 1 + 2 + 15 = 19 frames, about 0.63 seconds of stepped time and past the half
    // second the last message waits for.
    Frames(15);
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[4], "seconds");
}

TEST_F(SdkBridgeTest, BadScriptsAreRefusedWithTheirReason) {
    // In order: an undeclared method, an answer of the wrong type, a name without its receiver, a
    // message without a method, a negative frame count, an incomplete declaration, an array at the
    // top level and cut-off JSON.
    const char* bad[] = {
        R"({"methods": {"activity.noSuch": {}}})",
        R"({"methods": {"activity.getDeviceID": {"return": 5}}})",
        R"({"methods": {"getDeviceID": {}}})",
        R"({"methods": {"activity.fbLogin": {"messages": [{"arg": "x"}]}}})",
        R"({"methods": {"activity.fbLogin": {"messages": [{"method": "x", "frames": -1}]}}})",
        R"({"declare": ["activity broken"]})",
        R"([1, 2])",
        R"({"methods": )",
    };
    for (const char* s : bad) EXPECT_THROW(layer->LoadScriptText(s), std::runtime_error) << s;
    // A declared extra method answers like the contract's own.
    layer->LoadScriptText(R"({"declare": ["activity extraMethod String int"],
                              "methods": {"activity.extraMethod(String)int": {"return": 9}}})");
    engine::AndroidJavaObject activity = engine::AndroidJavaClass(SdkInterface::JAVA_PLAYER_CLASS)
                                             .GetStaticObject(SdkInterface::CURRENT_ACTIVITY_FIELD);
    EXPECT_EQ(activity.CallReturn<int32_t>("extraMethod", "x"), 9);
}

// ---- incoming messages --------------------------------------------------------------

TEST_F(SdkBridgeTest, BeCallFunc2FindsTheCodeOrMinusOne) {
    struct Case {
        const char* text;
        int32_t code;
    } cases[] = {
        {R"({"opCode":20,"x":[1]})", 20},
        {R"({"opCode":-7})", -7},
        {R"({"x":1})", -1},
        {R"({"opCode":20.5})", -1},
        {R"({"opCode":"20"})", -1},
        {R"({"opCode":4294967316})", -1},  // 2^32 + 20 is no 32-bit code
        {R"({"opCode":2147483647})", 2147483647},
        {R"({"opCode":null})", -1},
        {R"([20])", -1},
        {"not json", -1},
        {"", -1},
        {R"({"opCode":21} trailing)", -1},
    };
    // Only a complete JSON object whose opCode is an integer within 32 bits yields a code;
    // everything else gives -1. Cutting 4294967316 down to 32 bits would wrongly yield 20, and
    // trailing text spoils an otherwise good object.
    for (const auto& c : cases) EXPECT_EQ(SdkInterface::OpCodeOf(c.text), c.code) << c.text;
}

TEST_F(SdkBridgeTest, CodedCallbacksStayReplaceAndMayRemoveThemselves) {
    std::vector<std::string> got;
    sdk->AddSdkCallback(20, [&](const std::string& s) { got.push_back("a " + s); });
    // Code -1 is an ordinary key here: its callback receives the messages in which no code was
    // found.
    sdk->AddSdkCallback(-1, [&](const std::string& s) { got.push_back("none " + s); });
    const std::string text = R"({"opCode": 20, "ping": "12ms"})";
    // Sent twice to show that a callback stays registered after it ran. SendMessage only queues;
    // the frame below delivers all four in order.
    player->SendMessage("SdkInterface", "BeCallFunc2", text);
    player->SendMessage("SdkInterface", "BeCallFunc2", text);
    player->SendMessage("SdkInterface", "BeCallFunc2", R"({"noCode":1})");
    player->SendMessage("SdkInterface", "BeCallFunc2", R"({"opCode":99})");  // dropped
    Frames(1);
    EXPECT_EQ(got, (std::vector<std::string>{"a " + text, "a " + text, R"(none {"noCode":1})"}));

    got.clear();
    // Registering the same code again replaces the entry, so the "a" callback no longer runs.
    sdk->AddSdkCallback(20, [&](const std::string&) { got.push_back("b"); });
    // A callback that removes itself, and all others, while it runs.
    sdk->AddSdkCallback(30, [&](const std::string&) {
        // The entry is removed while its own callback is running, and the line after the removals
        // still uses a captured reference. The dispatcher must therefore keep the callable alive
        // until it returns.
        sdk->RemoveSdkCallback(30);
        sdk->RemoveAllSdkCallback();
        got.push_back("self");
    });
    sdk->BeCallFunc2(R"({"opCode":20})");
    sdk->BeCallFunc2(R"({"opCode":30})");
    // Both entries are gone by now, so this message and the next find nobody and add nothing.
    sdk->BeCallFunc2(R"({"opCode":30})");
    sdk->BeCallFunc2(R"({"opCode":20})");
    EXPECT_EQ(got, (std::vector<std::string>{"b", "self"}));

    // GetPingRes2 registers before it calls; the entry stays after the call.
    sdk->GetPingRes2(20, "host", true, [&](const std::string&) { got.push_back("ping"); });
    sdk->BeCallFunc2(R"({"opCode":20})");
    sdk->BeCallFunc2(R"({"opCode":20})");
    EXPECT_EQ(got.back(), "ping");
    // "b", "self" and two times "ping": the ping callback answered both messages.
    EXPECT_EQ(got.size(), 4u);
}

TEST_F(SdkBridgeTest, BroadcastCallbacksRunInOrderAndSurviveRemovalDuringDispatch) {
    std::vector<std::string> got;
    SdkCallback second = [&](const std::string& s) { got.push_back("2 " + s); };
    // Declared before it gets its value, because the lambda captures this variable by reference in
    // order to remove itself.
    SdkCallback first;
    first = SdkCallback([&](const std::string& s) {
        got.push_back("1 " + s);
        // Both removals happen during the dispatch of "x". The running dispatch must not walk the
        // list being changed, or the second callback would be skipped.
        sdk->RemoveSdkCallBack(first);
        sdk->RemoveSdkCallBack(second);
    });
    sdk->AddSdkCallBack(first);
    sdk->AddSdkCallBack(second);
    sdk->BeCallFunc("x");  // this dispatch still reaches both
    sdk->BeCallFunc("y");  // nobody is left
    EXPECT_EQ(got, (std::vector<std::string>{"1 x", "2 x"}));
    sdk->RemoveSdkCallBack(second);  // removing from an empty list is fine
    sdk->AddSdkCallBack(second);
    // The same callback may be listed twice. Removing it once leaves one entry, so "z" is heard a
    // single time and the total is 3.
    sdk->AddSdkCallBack(second);
    sdk->RemoveSdkCallBack(second);  // one occurrence only
    sdk->BeCallFunc("z");
    EXPECT_EQ(got.back(), "2 z");
    EXPECT_EQ(got.size(), 3u);
    sdk->Reset();
    EXPECT_TRUE(sdk->onSdkCallback.empty());
}

TEST_F(SdkBridgeTest, KeyboardMessagesReachTheWrapperAndOddCountsAreHarmless) {
    KeyboardWrapper& k = *KeyboardWrapper::Instance();
    // The wrapper is shared by the process and is not renewed with the player, so the test empties
    // it itself.
    k.set_text("");
    k.ComposingRegionEvent(0);
    k.Reset();
    player->SendMessage("SdkInterface", "KeyboardCommitText", "hello");
    // The text holds the counts before and after the cursor. Delivered after "hello", in the order
    // sent, it takes three units off the end and leaves "he".
    player->SendMessage("SdkInterface", "DeleteSurroundingText", "3:0");
    player->SendMessage("SdkInterface", "KeyboardVisiabilityChanged", "true");
    Frames(1);
    EXPECT_EQ(k.text(), "he");
    EXPECT_TRUE(k.visible);
    const char* odd[] = {"", ":", "3", "a:b", "-2:0", "99999999999:0", "1:2:3", " 1:0"};
    for (const char* s : odd) sdk->DeleteSurroundingText(s);
    // ":" reads as 0 and 0 (an empty count is 0); "-2:0" deletes nothing;
    // the rest are malformed and ignored.
    EXPECT_EQ(k.text(), "he");
    EXPECT_EQ(k.leftMoveLen(), 0);
    // A negative region counts as zero, and text that is no number leaves the composing length
    // unchanged.
    sdk->ComposingRegionEvent("-5");
    EXPECT_EQ(k.composingLen(), 0);
    sdk->ComposingRegionEvent("x");
    sdk->ComposingRegionEvent("");
    EXPECT_EQ(k.composingLen(), 0);
    sdk->ComposingTextEvent("wor");
    // The argument is not used: the composing "wor" stays in the buffer as plain text, which now
    // reads "hewor".
    sdk->finishComposingTextEvent("ignored");
    EXPECT_EQ(k.composingLen(), 0);
    // 0..3 is a length of three units from the end, so "wor" goes and "he" plus "ld" makes "held".
    sdk->KeyboardReplaceText(R"({"start": 0, "end": 3, "content": "ld"})");
    EXPECT_EQ(k.text(), "held");
    EXPECT_THROW(sdk->KeyboardReplaceText("{broken"), std::runtime_error);
    // Only the exact text "true" counts as visible. The flag was true before, so this check sees a
    // real change.
    sdk->KeyboardVisiabilityChanged("TRUE");
    EXPECT_FALSE(k.visible);
    k.set_text("");
    k.Reset();
}

}  // namespace
