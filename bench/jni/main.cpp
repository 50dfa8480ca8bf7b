// 1,000,000 bridge calls of a Java method taking one string, through the
// JNI backend (AndroidJavaClass::CallStatic) and through hand-written JNI
// with the class and method id cached, in the same JVM. Each round makes
// the 1,000,000 calls of each side in alternating chunks of 100,000, so a
// busy machine slows both alike; the best round of each side counts.
// Last line: "jni: ratio=<ours/hand>".
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "TestJvm.h"
#include "engine/java_jni.h"

namespace {

constexpr int CALLS = 1000000;
constexpr int CHUNK = 100000;
constexpr int ROUNDS = 7;

template <class F>
double Seconds(F&& f) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main() {
    JavaVM* vm = qeltest::TestJvm();
    JNIEnv* env = qeltest::TestEnv();
    auto backend = std::make_shared<engine::JniJavaBackend>(reinterpret_cast<JavaVM_*>(vm));
    engine::JavaBridge::SetBackend(backend);

    const std::string text = "player-4242 purchase ok";
    const engine::AndroidJavaClass probe("com.quelmora.test.Probe");

    jclass local = env->FindClass("com/quelmora/test/Probe");
    auto cls = static_cast<jclass>(env->NewGlobalRef(local));
    env->DeleteLocalRef(local);
    jmethodID touch = env->GetStaticMethodID(cls, "touch", "(Ljava/lang/String;)V");

    auto ours = [&] {
        for (int i = 0; i < CHUNK; ++i) probe.CallStatic("touch", text);
    };
    auto hand = [&] {
        for (int i = 0; i < CHUNK; ++i) {
            jstring s = env->NewStringUTF(text.c_str());
            env->CallStaticVoidMethod(cls, touch, s);
            env->DeleteLocalRef(s);
            if (env->ExceptionCheck()) env->ExceptionClear();
        }
    };
    // Warm-up: class loading, method ids, the JIT.
    for (int i = 0; i < 20; ++i) {
        ours();
        hand();
    }
    double bestOurs = 1e9, bestHand = 1e9;
    for (int r = 0; r < ROUNDS; ++r) {
        double o = 0, h = 0;
        for (int c = 0; c < CALLS / CHUNK; ++c) {
            o += Seconds(ours);
            h += Seconds(hand);
        }
        bestOurs = std::min(bestOurs, o);
        bestHand = std::min(bestHand, h);
        std::printf("round %d: ours %.1f ns/call, hand-written %.1f ns/call\n", r + 1, bestOurs * 1e9 / CALLS,
                    bestHand * 1e9 / CALLS);
        std::fflush(stdout);
    }
    std::printf("bridge (AndroidJavaClass::CallStatic, one string): %.1f ns/call\n", bestOurs * 1e9 / CALLS);
    std::printf("hand-written JNI (cached class and method id, NewStringUTF): %.1f ns/call\n",
                bestHand * 1e9 / CALLS);
    std::printf("jni: ratio=%.2f\n", bestOurs / bestHand);
    engine::JavaBridge::SetBackend(nullptr);
    return 0;
}
