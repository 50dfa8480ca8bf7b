// The Java bridge: call a Java method by name, on a class (static) or on an
// object handle, with boxed arguments, and get a string, integer, boolean or
// double back. Messages from Java reach a named scene object's method on the
// main thread (Player::SendMessage).
//
// The backend is pluggable: JNI on Android, and the desktop host used when
// there is no Java side. The desktop host answers value-returning calls with
// "", 0 or false (unless a test installs a responder), records every call,
// and can send messages back as the Java side would.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace engine {

using JavaValue = std::variant<std::monostate, std::string, int32_t, int64_t, bool, double>;
// An argument on its way out: strings are borrowed from the caller for the
// length of the call, so a call copies nothing it does not have to.
using JavaArg = std::variant<std::monostate, std::string_view, int32_t, int64_t, bool, double>;
enum class JavaType { Void, String, Int, Long, Bool, Double, Object };

// The Java type names of the contract files and call logs: "int", "String"...
const char* JavaTypeName(JavaType t);
// Void for "void"; false when the name is no Java type we box.
bool ParseJavaType(std::string_view name, JavaType& out);
JavaType JavaTypeOfValue(const JavaValue& v);
// "", 0, false or 0.0; nothing for void.
JavaValue JavaEmptyValue(JavaType t);
JavaType JavaTypeOfArg(const JavaArg& v);
// "String:abc", "int:5", "boolean:true": one typed value of a call log.
std::string JavaValueText(const JavaValue& v);

// A failure on the Java side (an exception thrown by the Java method, no
// such method, no such class), raised in the caller of the bridge.
class JavaError : public std::runtime_error {
  public:
    JavaError(std::string javaClass, const std::string& message)
        : std::runtime_error(javaClass + (message.empty() ? "" : ": " + message)),
          javaClass_(std::move(javaClass)) {}
    const std::string& javaClass() const { return javaClass_; }

  private:
    std::string javaClass_;
};

// A Java object as the program sees it: an opaque id of the backend.
struct JavaObjectId {
    int64_t id = 0;
    explicit operator bool() const { return id != 0; }
    friend bool operator==(JavaObjectId, JavaObjectId) = default;
};

// A call as recorded: owns its texts.
struct JavaCall {
    std::string className;  // class of a static call, or of the object
    JavaObjectId object;    // empty for a static call
    std::string method;
    std::vector<JavaValue> args;
    JavaType returns = JavaType::Void;
};

// A call on its way to the backend: borrows everything from the caller.
struct JavaCallRef {
    std::string_view className;
    JavaObjectId object;
    std::string_view method;
    std::span<const JavaArg> args;
    JavaType returns = JavaType::Void;
    JavaCall ToCall() const;
};

class JavaBackend {
  public:
    virtual ~JavaBackend() = default;
    // Raises JavaError for a failure on the Java side.
    virtual JavaValue Call(const JavaCallRef& call) = 0;
    // The object held in a static field of a class; empty when there is none.
    virtual JavaObjectId GetStaticObject(const std::string& className, const std::string& field) = 0;
};

class DesktopJavaHost : public JavaBackend {
  public:
    using Responder = std::function<JavaValue(const JavaCall&)>;

    JavaValue Call(const JavaCallRef& call) override;
    JavaObjectId GetStaticObject(const std::string& className, const std::string& field) override;

    std::vector<JavaCall> calls() const;
    void ClearCalls();
    // Answers calls instead of the defaults; a std::monostate answer means
    // "use the default".
    void SetResponder(Responder r);
    // As the Java side's UnitySendMessage: delivered on the main thread.
    void SendMessage(const std::string& objectName, const std::string& method, const std::string& arg);

  private:
    mutable std::mutex mutex_;
    std::vector<JavaCall> calls_;
    Responder responder_;
    int64_t lastObject_ = 0;
};

class JavaBridge {
  public:
    // The desktop host is the backend until another is set.
    static void SetBackend(std::shared_ptr<JavaBackend> backend);
    static std::shared_ptr<JavaBackend> backend();
    // The backend of the next call without taking a reference (the hot path).
    // A replaced backend stays alive until the process ends, so a call that
    // raced a replacement still finishes on a live object.
    static JavaBackend& Current() {
        JavaBackend* b = current_.load(std::memory_order_acquire);
        return b ? *b : DefaultBackend();
    }
    // The desktop host (always exists; the backend only when not replaced).
    static DesktopJavaHost& Desktop();

  private:
    static JavaBackend& DefaultBackend();
    static inline std::atomic<JavaBackend*> current_{nullptr};
};

// Boxing of call arguments and unboxing of results.
inline JavaArg JavaBox(const char* s) {
    return JavaArg(std::string_view(s ? s : ""));
}
inline JavaArg JavaBox(const std::string& s) {
    return JavaArg(std::string_view(s));
}
inline JavaArg JavaBox(std::string_view s) {
    return JavaArg(s);
}
inline JavaArg JavaBox(bool v) {
    return JavaArg(v);
}
inline JavaArg JavaBox(int32_t v) {
    return JavaArg(v);
}
inline JavaArg JavaBox(int64_t v) {
    return JavaArg(v);
}
inline JavaArg JavaBox(double v) {
    return JavaArg(v);
}

template <class R>
constexpr JavaType JavaTypeOf() {
    if constexpr (std::is_same_v<R, std::string>)
        return JavaType::String;
    else if constexpr (std::is_same_v<R, bool>)
        return JavaType::Bool;
    else if constexpr (std::is_same_v<R, int32_t>)
        return JavaType::Int;
    else if constexpr (std::is_same_v<R, int64_t>)
        return JavaType::Long;
    else {
        static_assert(std::is_same_v<R, double>, "Java results are string, bool, int32, int64 or double");
        return JavaType::Double;
    }
}

// A Java object handle (object calls) or a class (static calls, when the id
// is empty).
class AndroidJavaObject {
  public:
    AndroidJavaObject() = default;
    AndroidJavaObject(std::string className, JavaObjectId id) : className_(std::move(className)), id_(id) {}
    explicit operator bool() const { return static_cast<bool>(id_); }
    JavaObjectId id() const { return id_; }
    const std::string& className() const { return className_; }

    template <class... A>
    void Call(const std::string& method, const A&... args) const {
        Invoke(method, JavaType::Void, {JavaBox(args)...});
    }
    template <class R, class... A>
    R CallReturn(const std::string& method, const A&... args) const {
        JavaValue v = Invoke(method, JavaTypeOf<R>(), {JavaBox(args)...});
        if (const R* r = std::get_if<R>(&v)) return *r;
        return R{};
    }

  protected:
    JavaValue Invoke(std::string_view method, JavaType returns, std::initializer_list<JavaArg> args) const {
        return JavaBridge::Current().Call(
            JavaCallRef{className_, id_, method, {args.begin(), args.size()}, returns});
    }
    std::string className_;
    JavaObjectId id_;
};

// A Java class: static calls and static object fields.
class AndroidJavaClass : public AndroidJavaObject {
  public:
    explicit AndroidJavaClass(std::string className) : AndroidJavaObject(std::move(className), {}) {}

    template <class... A>
    void CallStatic(const std::string& method, const A&... args) const {
        Call(method, args...);
    }
    template <class R, class... A>
    R CallStaticReturn(const std::string& method, const A&... args) const {
        return CallReturn<R>(method, args...);
    }
    AndroidJavaObject GetStaticObject(const std::string& field) const;
};

}  // namespace engine
