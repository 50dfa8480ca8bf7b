// The JNI backend of the Java bridge against a real JVM: the method table,
// strings beyond the BMP both ways, Java exceptions, local references over
// many calls, and messages from Java threads.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "TestJvm.h"
#include "common/BridgeRows.h"
#include "common/FrameLoop.h"
#include "engine/console.h"
#include "engine/java_jni.h"
#include "engine/player.h"
#include "platform/SdkInterface.h"

using namespace qel;

// Under ThreadSanitizer: the JVM's own threads synchronise in ways it cannot
// see (at exit, for one); what it reports inside the VM is not ours.
extern "C" const char* __tsan_default_suppressions() {
    // The sanitizer's runtime finds this function by its exact name, hence the C linkage. The line
    // silences race reports whose stack includes a frame in libjvm.so.
    return "race:libjvm.so\n";
}

namespace {

// -Xcheck:jni warns when a native frame holds more local references than
// it asked for: that is how a leak over many calls shows.
JavaVM* Vm() {
    // TestJvm creates the VM on its first call and ignores the options of later ones, so this has
    // to run before anything else asks for the VM. SetUp sees to that.
    return qeltest::TestJvm({"-Xcheck:jni"});
}

// Connects the bridge to the real VM for each test. The backend is installed before the player and
// the SdkInterface component exist, so their calls already have somewhere to go. The Java side
// outlives each test, so SetUp ends by emptying the recorder of whatever was logged so far.
class JniBridgeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        engine::Console::SetEcho(false);
        backend = std::make_shared<engine::JniJavaBackend>(reinterpret_cast<JavaVM_*>(Vm()));
        engine::JavaBridge::SetBackend(backend);
        player = std::make_unique<engine::Player>();
        sdk = engine::GameObject::Create("SdkInterface")->AddComponent<SdkInterface>();
        sdk->Reset();
        Take();
    }
    void TearDown() override {
        // The player goes before the backend, so objects torn down with it still find a bridge.
        player.reset();
        engine::JavaBridge::SetBackend(nullptr);
    }
    // Returns the calls logged since the last time and clears the log.
    static std::string Take() { return recorder.CallStaticReturn<std::string>("take"); }
    static void Answer(const std::string& key, const std::string& v) {
        recorder.CallStatic("answer", key, v);
    }

    // Both are static and so are constructed before SetUp installs a backend. Constructing one
    // must not need the VM; the Java class is looked up later, when a call is made.
    static inline engine::AndroidJavaClass recorder{"com.quelmora.test.Recorder"};
    static inline engine::AndroidJavaClass probe{"com.quelmora.test.Probe"};
    std::shared_ptr<engine::JniJavaBackend> backend;
    std::unique_ptr<engine::Player> player;
    SdkInterface* sdk = nullptr;
};

TEST_F(JniBridgeTest, EveryRowReachesItsJavaMethodWithTypedArguments) {
    for (const auto& row : qeltest::SdkBridgeRows()) {
        SCOPED_TRACE(row.name);
        try {
            // An error is recorded as a failure of this row only, and the loop goes on to the rest
            // of the table.
            row.call(*sdk);
        } catch (const engine::JavaError& e) {
            ADD_FAILURE() << e.what();
        }
        // The log holds one line per call, so comparing all of it also catches a row that calls
        // twice. A row without a receiver must leave the log empty.
        EXPECT_EQ(Take(), row.receiver.empty() ? "" : row.Expected() + "\n");
    }
}

TEST_F(JniBridgeTest, ResultsComeBackTyped) {
    engine::Screen::height = 1920;
    // Answers are set as text and come back as the type each Java method returns, such as a
    // number, a string or a boolean.
    Answer("activity.getKeyboardHeight", "1200");
    Answer("activity.getLang", "ZH_TW");
    Answer("activity.isPad", "true");
    Answer("activity.getSdkResult", "1");
    EXPECT_EQ(sdk->GetKeyboardHeight(), 720);
    EXPECT_EQ(sdk->getLang(), "zh_tw");
    EXPECT_TRUE(sdk->IsAndroidPad());
    EXPECT_EQ(sdk->GetSdkResult("isGooglePlayGamesOnPC", ""), "1");
    EXPECT_EQ(sdk->AndroidOSVersion(), 0);
    // The height is static and outlives this test, so 720 is put in place for those that follow.
    engine::Screen::height = 720;
    // 2^40 does not fit in 32 bits, so an argument or result narrowed to a Java int would show
    // here.
    EXPECT_EQ(probe.CallStaticReturn<int64_t>("twice", int64_t(1) << 40), int64_t(1) << 41);
    EXPECT_EQ(probe.CallStaticReturn<double>("half", 5.0), 2.5);
    EXPECT_TRUE(probe.CallStaticReturn<bool>("not", false));
}

TEST_F(JniBridgeTest, TextOutsideTheBmpSurvivesBothWays) {
    const std::string samples[] = {
        "",
        "plain",
        "\xF0\x9F\x98\x80 emoji",                                     // U+1F600
        "\xE4\xBD\xA0\xE5\xA5\xBD \xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A",  // CJK, Arabic
        std::string("nul\0inside", 10),                               // modified UTF-8 would re-encode it
        "\xF4\x8F\xBF\xBF last",                                      // U+10FFFF
    };
    for (const auto& s : samples) EXPECT_EQ(probe.CallStaticReturn<std::string>("echo", s), s);
    // Java strings count UTF-16 units: U+1F600 is the pair D83D DE00, so two units but one code
    // point.
    EXPECT_EQ(probe.CallStaticReturn<int32_t>("units", "\xF0\x9F\x98\x80"), 2);
    EXPECT_EQ(probe.CallStaticReturn<int32_t>("codePoints", "\xF0\x9F\x98\x80"), 1);
    EXPECT_EQ(probe.CallStaticReturn<std::string>("fromCodePoints", int32_t(0x1F600), int32_t(0x10FFFF)),
              "\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF");
    // Ill-formed UTF-8 goes over as U+FFFD rather than breaking the VM.
    EXPECT_EQ(probe.CallStaticReturn<std::string>("echo",
                                                  "a\xFF"
                                                  "b\xED\xA0\x80"),
              "a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST_F(JniBridgeTest, JavaExceptionsBecomeBridgeErrorsAndAreCleared) {
    // Calling echo with an int fails although a method of that name exists, because the lookup
    // goes by the argument types as well. An empty message matches any text, so for raiseNull only
    // the class is really checked.
    struct Case {
        std::function<void()> call;
        const char* javaClass;
        const char* message;
    } cases[] = {
        {[] { probe.CallStatic("raise", "bad input"); }, "java.lang.IllegalArgumentException", "bad input"},
        {[] { probe.CallStaticReturn<std::string>("raiseNull"); }, "java.lang.NullPointerException", ""},
        {[] { probe.CallStatic("noSuchMethod"); }, "java.lang.NoSuchMethodError", "noSuchMethod"},
        {[] { probe.CallStatic("echo", int32_t(1)); }, "java.lang.NoSuchMethodError", "echo"},
        {[] { engine::AndroidJavaClass("no.such.Cls").CallStatic("x"); }, "java.lang.NoClassDefFoundError",
         "no/such/Cls"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.javaClass);
        try {
            c.call();
            ADD_FAILURE() << "no error";
        } catch (const engine::JavaError& e) {
            EXPECT_EQ(e.javaClass(), c.javaClass);
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
        // The exception is not left pending: the next call works.
        EXPECT_EQ(probe.CallStaticReturn<std::string>("echo", "ok"), "ok");
    }
    // A Java error in a row of the table reaches the caller of SdkInterface.
    recorder.CallStatic("fail", "activity.quitGame", "not now");
    EXPECT_THROW(sdk->QuitGame(), engine::JavaError);
    // Empties the log in case the failed call was recorded.
    Take();
}

// Runs fn with the VM's warnings (stdout) captured; returns them.
std::string CapturingStdout(const std::function<void()>& fn) {
    // The VM writes to descriptor 1 itself, so the descriptor is swapped, not a C++ stream.
    // Flushing first sends text already buffered to the real output and not into the file.
    std::fflush(stdout);
    char path[] = "/tmp/qel-jni-XXXXXX";
    int fd = mkstemp(path);
    int saved = dup(1);
    dup2(fd, 1);
    fn();
    // Flushed again before the swap back, or output buffered during fn would miss the file. The
    // restore runs only if fn returns normally, so callers catch Java errors inside it.
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    close(fd);
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    std::remove(path);
    return ss.str();
}

TEST_F(JniBridgeTest, NoLocalReferenceGrowthOverManyCalls) {
    const std::string text = "payload \xF0\x9F\x98\x80";
    std::string warnings = CapturingStdout([&] {
        for (int i = 0; i < 100000; ++i) {
            probe.CallStatic("touch", text);
            // Stops at the first wrong answer, since further rounds would add nothing.
            if (probe.CallStaticReturn<std::string>("echo", text).size() != text.size()) break;
        }
        sdk->SetPlayerInfo("a", "b", "c");
        try {
            for (int i = 0; i < 1000; ++i) probe.CallStatic("raise", "x");
        } catch (const engine::JavaError&) {
        }
    });
    EXPECT_EQ(warnings.find("local refs"), std::string::npos) << warnings;
    // The check does see a leak.
    warnings = CapturingStdout([] {
        JNIEnv* env = qeltest::TestEnv();
        // JNI promises a native frame room for 16 local references. These 200 are never released,
        // so the checker has to complain, which shows that the silence above means something.
        for (int i = 0; i < 200; ++i) env->NewStringUTF("leak");
        probe.CallStatic("touch", "x");
    });
    EXPECT_NE(warnings.find("local refs"), std::string::npos) << "the leak check is blind";
}

TEST_F(JniBridgeTest, MessagesFromJavaThreadsArriveOnTheMainThread) {
    // Registered before any Java thread sends, so that no message arrives without a receiver.
    backend->RegisterMessageSink(SdkInterface::JAVA_PLAYER_CLASS);
    const auto mainThread = std::this_thread::get_id();
    int got = 0, offThread = 0, garbled = 0;
    // Plain counters suffice because the callback should run on this thread alone, and offThread
    // reports it if it does not.
    sdk->AddSdkCallBack([&](const std::string& s) {
        ++got;
        if (std::this_thread::get_id() != mainThread) ++offThread;
        // Each message must end in a whole U+1F600, four bytes in UTF-8, with at least one byte of
        // text before it.
        if (s.size() < 5 || s.substr(s.size() - 4) != "\xF0\x9F\x98\x80") ++garbled;
    });
    probe.CallStatic("sendFromThreads", int32_t(4), int32_t(50));
    ASSERT_TRUE(qeltest::RunUntil(*player, [&] { return got >= 200; }));
    // The wait ends at 200 or more (4 threads with 50 messages each), so this is what catches
    // duplicates.
    EXPECT_EQ(got, 200);
    EXPECT_EQ(offThread, 0);
    EXPECT_EQ(garbled, 0);
}

}  // namespace

namespace {

TEST_F(JniBridgeTest, CallsFromNativeThreadsAttachAndDetach) {
    std::vector<std::thread> threads;
    std::atomic<int> ok{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // Each thread sends its own text, so results mixed up between threads would not
            // compare equal.
            const std::string s = "thread " + std::to_string(t) + " \xF0\x9F\x98\x80";
            for (int i = 0; i < 200; ++i)
                if (probe.CallStaticReturn<std::string>("echo", s) == s) ++ok;
        });
    for (auto& th : threads) th.join();  // each detaches as it ends
    EXPECT_EQ(ok.load(), 800);
    // The main thread must still be attached after the others have detached.
    EXPECT_EQ(probe.CallStaticReturn<std::string>("echo", "main"), "main");
}

}  // namespace
