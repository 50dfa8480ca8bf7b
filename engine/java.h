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

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

namespace engine {

using JavaValue = std::variant<std::monostate, std::string, int32_t, int64_t, bool, double>;
enum class JavaType { Void, String, Int, Long, Bool, Double, Object };

// A Java object as the program sees it: an opaque id of the backend.
struct JavaObjectId {
    int64_t id = 0;
    explicit operator bool() const { return id != 0; }
    friend bool operator==(JavaObjectId, JavaObjectId) = default;
};

struct JavaCall {
    std::string className;  // class of a static call, or of the object
    JavaObjectId object;    // empty for a static call
    std::string method;
    std::vector<JavaValue> args;
    JavaType returns = JavaType::Void;
};

class JavaBackend {
  public:
    virtual ~JavaBackend() = default;
    virtual JavaValue Call(const JavaCall& call) = 0;
    // The object held in a static field of a class; empty when there is none.
    virtual JavaObjectId GetStaticObject(const std::string& className, const std::string& field) = 0;
};

class DesktopJavaHost : public JavaBackend {
  public:
    using Responder = std::function<JavaValue(const JavaCall&)>;

    JavaValue Call(const JavaCall& call) override;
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
    // The desktop host (always exists; the backend only when not replaced).
    static DesktopJavaHost& Desktop();
};

// Boxing of call arguments and unboxing of results.
inline JavaValue JavaBox(const char* s) {
    return JavaValue(std::string(s ? s : ""));
}
inline JavaValue JavaBox(const std::string& s) {
    return JavaValue(s);
}
inline JavaValue JavaBox(bool v) {
    return JavaValue(v);
}
inline JavaValue JavaBox(int32_t v) {
    return JavaValue(v);
}
inline JavaValue JavaBox(int64_t v) {
    return JavaValue(v);
}
inline JavaValue JavaBox(double v) {
    return JavaValue(v);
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
    JavaValue Invoke(const std::string& method, JavaType returns, std::vector<JavaValue> args) const;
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
