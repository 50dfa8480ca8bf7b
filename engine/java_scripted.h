// A scripted stand-in of a Java side for the desktop: it knows the methods of
// a JavaContract and nothing else. A declared method answers its set value
// (or the type's empty value), may send messages back to scene objects (at
// once, after some frames or seconds, or from another thread) or raise a
// Java error; a name or signature the contract does not declare raises
// NoSuchMethodError, as on a device. Every call is logged.
//
// Scripts are JSON (docs/android-layer.md):
//   {"echo": true,
//    "declare": ["activity extraMethod String void"],
//    "methods": {"activity.getDeviceID": {"return": "dev-1"},
//                "activity.fbLogin": {"messages": [{"method": "BeCallFunc", "arg": "{...}", "frames": 2}]},
//                "activity.quitGame": {"error": {"class": "java.lang.IllegalStateException", "message":
//                "no"}}}}
#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/java.h"
#include "engine/java_contract.h"

namespace engine {

class ScriptedJavaLayer : public JavaBackend, public std::enable_shared_from_this<ScriptedJavaLayer> {
  public:
    struct Message {
        std::string object = "SdkInterface";
        std::string method;
        std::string arg;      // "{0}".."{9}" stand for the call's arguments
        int frames = 0;       // delivered after this many frames
        double seconds = 0;   // or after this much real time
        bool thread = false;  // sent from a thread of its own
    };
    struct Behaviour {
        JavaValue answer;                      // monostate: the type's empty value
        std::string errorClass, errorMessage;  // set: the call raises
        std::vector<Message> messages;
    };
    struct LogEntry {
        int frame = 0;
        std::string receiver, method;
        std::vector<JavaValue> args;
        std::string result;  // typed result, "void", or "error <class>: <message>"
        std::string Text() const;
    };

    explicit ScriptedJavaLayer(JavaContract contract);
    ~ScriptedJavaLayer() override;

    // A script file or text (raises std::runtime_error on a bad script).
    void LoadScript(const std::string& path);
    void LoadScriptText(const std::string& json, const std::string& origin = "script");

    // The behaviour of "receiver.method" (every overload) or of one
    // signature, "receiver.method(String,int)".
    void SetBehaviour(const std::string& key, Behaviour b);
    void SetAnswer(const std::string& key, JavaValue v);
    // Log lines go to the console too.
    void SetEcho(bool on) { echo_ = on; }

    std::vector<LogEntry> log() const;
    void ClearLog();
    const JavaContract& contract() const { return contract_; }

    JavaValue Call(const JavaCallRef& call) override;
    JavaObjectId GetStaticObject(const std::string& className, const std::string& field) override;

  private:
    struct Pending {
        Message msg;
        int dueFrame;
        double dueTime;
    };
    std::string ReceiverOf(const JavaCallRef& call) const;
    const Behaviour* FindBehaviour(const std::string& receiver, const JavaMethodDecl& m) const;
    void Schedule(const Message& m, const std::vector<JavaValue>& args);
    void PumpNextFrame();
    void Pump();
    void Record(LogEntry e);

    JavaContract contract_;
    std::map<std::string, Behaviour> behaviours_;
    std::map<int64_t, std::string> objects_;  // object id -> receiver
    mutable std::mutex mutex_;
    std::vector<LogEntry> log_;
    std::vector<Pending> pending_;
    bool pumping_ = false;
    bool echo_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace engine
