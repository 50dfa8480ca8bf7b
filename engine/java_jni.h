// The Java bridge over JNI: the backend on Android, and on the desktop
// against a JVM. Classes and method ids are looked up once and cached;
// strings cross as UTF-16 (NewString / GetStringRegion with our own
// UTF-8 conversion, not JNI's modified UTF-8, so text outside the BMP
// survives); every local reference a call makes is deleted before it
// returns; a Java exception is cleared and raised as JavaError in the
// caller. Calls may come from any thread (it is attached on first use).
#pragma once

#include <memory>
#include <string>

#include "engine/java.h"

struct JavaVM_;
struct JNIEnv_;

namespace engine {

struct JniResolved;
struct JniScratch;

class JniJavaBackend : public JavaBackend {
  public:
    explicit JniJavaBackend(JavaVM_* vm);
    ~JniJavaBackend() override;
    JniJavaBackend(const JniJavaBackend&) = delete;
    JniJavaBackend& operator=(const JniJavaBackend&) = delete;

    JavaValue Call(const JavaCallRef& call) override;
    JavaObjectId GetStaticObject(const std::string& className, const std::string& field) override;

    // Binds the static native method `void <method>(String object, String
    // method, String arg)` of `className`: Java calls it from any thread, and
    // the message reaches the named scene object on the main thread.
    void RegisterMessageSink(const std::string& className, const std::string& method = "SendMessage");

  private:
    struct Impl;
    JavaValue Invoke(JNIEnv_* env, const JavaCallRef& call, const JniResolved& r, JniScratch& scratch);
    std::unique_ptr<Impl> impl_;
};

}  // namespace engine
