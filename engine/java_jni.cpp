/*
 * Carries calls from C++ into a Java VM and lets Java send messages back to the player. Call packs
 * the receiver, method and types into a key, looks it up in this thread's tables and asks JNI only
 * on a miss; Invoke then converts the arguments, makes the call and converts the result. Classes
 * and objects are global references in Impl, shared by the threads under its mutex, while resolved
 * call sites are thread-local. Check turns a pending Java exception into JavaError.
 */
#include "engine/java_jni.h"

#include <jni.h>

#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <string_view>
#include <unordered_map>

#include "engine/player.h"
#include "engine/utf.h"

namespace engine {

// What a call site resolves to: cached per thread, so that a repeated call
// takes no lock. Keyed by the backend's serial (never reused), then the
// receiver, the method and one letter per parameter and result type.
struct JniResolved {
    // Null for a static call, which is how Invoke picks the JNI function. Both references are
    // borrowed from Impl's global ones, so a cached entry must not delete them.
    jobject target;  // object calls
    jclass cls;
    jmethodID mid;
};

struct JniStringHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>()(s); }
};
template <class V>
using JniStringMap = std::unordered_map<std::string, V, JniStringHash, std::equal_to<>>;

// The per-thread state of the calls, in one place: one TLS lookup a call.
// A small direct-mapped table in front of the map serves the hot call
// sites without the map's hashing and bucket division.
struct JniScratch {
    struct Front {
        uint64_t hash = 0;
        std::string key;
        JniResolved r{};
    };
    std::string key;
    std::u16string utf16;
    JniStringMap<JniResolved> resolved;
    std::array<Front, 256> front;
};

namespace {

using Resolved = JniResolved;

// Returns the calling thread's env and attaches the thread if needed. A thread that is already
// attached, such as one of Java's own, returns at once and is not detached by us.
JNIEnv* EnvOf(JavaVM* vm) {
    JNIEnv* env = nullptr;
    if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) == JNI_OK) return env;
    // A thread of ours: attached as a daemon, so it never holds the VM up,
    // and detached when it ends (a VM may abort on a thread that exits
    // attached).
    struct Detach {
        JavaVM* vm = nullptr;
        ~Detach() {
            if (vm) vm->DetachCurrentThread();
        }
    };
    thread_local Detach detach;
    if (vm->AttachCurrentThreadAsDaemon(reinterpret_cast<void**>(&env), nullptr) != JNI_OK)
        throw JavaError("java.lang.IllegalStateException", "cannot attach the thread to the Java VM");
    detach.vm = vm;
    return env;
}

using Scratch = JniScratch;

// Two independent multiply chains, so the short keys hash in a few cycles.
uint64_t FastHash(const char* p, size_t n) {
    // The length goes into the start value because the tail below is padded with zeros; without
    // it, keys that differ only in trailing zero bytes could hash alike.
    uint64_t a = 0x9E3779B97F4A7C15ull ^ n, b = 0xC2B2AE3D27D4EB4Full;
    for (; n >= 16; p += 16, n -= 16) {
        uint64_t x, y;
        std::memcpy(&x, p, 8);
        std::memcpy(&y, p + 8, 8);
        a = (a ^ x) * 0xff51afd7ed558ccdull;
        b = (b ^ y) * 0xc4ceb9fe1a85ec53ull;
        a ^= a >> 31;
        b ^= b >> 29;
    }
    // The tail holds 0 to 15 bytes. For n = 20 the loop has taken 16, x gets the last 4 and y
    // stays 0; for a tail of 11, x gets 8 and y gets 3.
    uint64_t x = 0, y = 0;
    std::memcpy(&x, p, n < 8 ? n : 8);
    if (n > 8) std::memcpy(&y, p + 8, n - 8);
    a = (a ^ x) * 0xff51afd7ed558ccdull;
    b = (b ^ y) * 0xc4ceb9fe1a85ec53ull;
    const uint64_t h = (a ^ (b >> 32) ^ (b << 32)) * 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 29);
}

Scratch& TheScratch() {
    thread_local Scratch s;
    return s;
}

// Well-formed UTF-8 takes no more UTF-16 units than it has bytes (four bytes give two units), so
// utf8.size() is room enough. The buffer only grows here, and n, not its size, is the string's
// length. The result is a local reference that the caller deletes.
jstring NewJavaString(JNIEnv* env, std::string_view utf8, Scratch& t = TheScratch()) {
    std::u16string& buf = t.utf16;
    if (buf.size() < utf8.size()) buf.resize(utf8.size());
    const size_t n = utf::Utf8ToUtf16(utf8, buf.data());
    return env->NewString(reinterpret_cast<const jchar*>(buf.data()), static_cast<jsize>(n));
}

// A null reference gives an empty string, so callers can't tell null from empty. The reference
// stays the caller's to delete.
std::string FromJavaString(JNIEnv* env, jstring s) {
    if (!s) return {};
    std::u16string& buf = TheScratch().utf16;
    const jsize n = env->GetStringLength(s);
    buf.resize(static_cast<size_t>(n));
    env->GetStringRegion(s, 0, n, reinterpret_cast<jchar*>(buf.data()));
    std::string out;
    utf::AppendUtf8(buf, out);
    return out;
}

char DescriptorChar(JavaType t) {
    switch (t) {
        case JavaType::String:
            return 'S';  // spelled out below
        case JavaType::Int:
            return 'I';
        case JavaType::Long:
            return 'J';
        case JavaType::Bool:
            return 'Z';
        case JavaType::Double:
            return 'D';
        default:
            return 'V';
    }
}

// Must mirror DescriptorChar: on a cache miss Call reads the parameter types back out of the key
// with it.
JavaType TypeOfChar(char c) {
    switch (c) {
        case 'S':
            return JavaType::String;
        case 'I':
            return JavaType::Int;
        case 'J':
            return JavaType::Long;
        case 'Z':
            return JavaType::Bool;
        case 'D':
            return JavaType::Double;
        default:
            return JavaType::Void;
    }
}

void AppendDescriptor(std::string& out, JavaType t) {
    if (t == JavaType::String)
        out += "Ljava/lang/String;";
    else
        out += DescriptorChar(t);
}

// Java names use dots, JNI slashes.
std::string JniClassName(std::string_view name) {
    std::string s(name);
    for (char& c : s)
        if (c == '.') c = '/';
    return s;
}

// The parameters must match the signature that RegisterMessageSink passes. Null arguments arrive
// as empty strings, and with no current player the message is dropped.
void JNICALL NativeSendMessage(JNIEnv* env, jclass, jstring object, jstring method, jstring arg) {
    const std::string o = FromJavaString(env, object), m = FromJavaString(env, method),
                      a = FromJavaString(env, arg);
    if (Player* p = Player::Current()) p->SendMessage(o, m, a);
}

// Serials start at 1. An address would not do as a key, since a later backend could get the same
// one and then match a thread's old entries, whose references are deleted.
uint64_t NextSerial() {
    static std::atomic<uint64_t> next{0};
    return ++next;
}

}  // namespace

// The shared state of one backend. Entries are added but not removed before the destructor runs,
// so a reference read under the lock stays good after the lock is released.
struct JniJavaBackend::Impl {
    JavaVM* vm;
    std::shared_mutex mutex;                                          // the caches
    JniStringMap<jclass> classes;                                     // global refs
    JniStringMap<jmethodID> methods;                                  // by class or object, name, descriptor
    std::unordered_map<int64_t, std::pair<jobject, jclass>> objects;  // global refs
    int64_t lastObject = 0;
    const uint64_t serial = NextSerial();
    jmethodID throwableGetMessage = nullptr, classGetName = nullptr, objectGetClass = nullptr;

    explicit Impl(JavaVM* v) : vm(v) {
        JNIEnv* env = EnvOf(vm);
        jclass obj = env->FindClass("java/lang/Object");
        jclass klass = env->FindClass("java/lang/Class");
        jclass thr = env->FindClass("java/lang/Throwable");
        objectGetClass = env->GetMethodID(obj, "getClass", "()Ljava/lang/Class;");
        classGetName = env->GetMethodID(klass, "getName", "()Ljava/lang/String;");
        throwableGetMessage = env->GetMethodID(thr, "getMessage", "()Ljava/lang/String;");
        env->DeleteLocalRef(obj);
        env->DeleteLocalRef(klass);
        env->DeleteLocalRef(thr);
    }

    // Raises the pending Java exception, if any, as JavaError.
    void Check(JNIEnv* env) {
        if (!env->ExceptionCheck()) return;
        jthrowable t = env->ExceptionOccurred();
        // Cleared before anything else, as JNI forbids most calls while an exception is pending.
        env->ExceptionClear();
        std::string cls = "java.lang.Throwable", msg;
        // Each step checks: describing the exception may itself throw.
        jobject c = env->CallObjectMethod(t, objectGetClass);
        if (env->ExceptionCheck()) {
            env->ExceptionClear();
            c = nullptr;
        }
        if (c) {
            auto name = static_cast<jstring>(env->CallObjectMethod(c, classGetName));
            if (env->ExceptionCheck())
                env->ExceptionClear();
            else
                cls = FromJavaString(env, name);
            if (name) env->DeleteLocalRef(name);
            env->DeleteLocalRef(c);
        }
        auto m = static_cast<jstring>(env->CallObjectMethod(t, throwableGetMessage));
        if (env->ExceptionCheck())
            env->ExceptionClear();
        else
            msg = FromJavaString(env, m);
        if (m) env->DeleteLocalRef(m);
        env->DeleteLocalRef(t);
        throw JavaError(cls, msg);
    }

    // Finds a class by its dotted name and caches a global reference, since a local one is valid
    // only on this thread and for a limited time. A failed lookup raises before anything is
    // cached, so the next call tries again.
    jclass ClassFor(JNIEnv* env, std::string_view name) {
        {
            std::shared_lock lock(mutex);
            if (auto it = classes.find(name); it != classes.end()) return it->second;
        }
        jclass local = env->FindClass(JniClassName(name).c_str());
        Check(env);
        auto global = static_cast<jclass>(env->NewGlobalRef(local));
        env->DeleteLocalRef(local);
        // FindClass ran without the lock, so two threads may both get here with the same class.
        // emplace keeps the first entry; the second thread deletes its own reference and returns
        // the stored one.
        std::unique_lock lock(mutex);
        auto [it, added] = classes.emplace(std::string(name), global);
        if (!added) env->DeleteGlobalRef(global);
        return it->second;
    }
};

JniJavaBackend::JniJavaBackend(JavaVM_* vm) : impl_(std::make_unique<Impl>(vm)) {}

// Other threads may still hold resolved entries of this backend; they can no longer match, because
// its serial is not reused. No call may be running at this point.
JniJavaBackend::~JniJavaBackend() {
    JNIEnv* env = nullptr;
    if (impl_->vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) != JNI_OK) return;
    for (auto& [_, c] : impl_->classes) env->DeleteGlobalRef(c);
    for (auto& [_, o] : impl_->objects) {
        env->DeleteGlobalRef(o.first);
        env->DeleteGlobalRef(o.second);
    }
}

// Reads a static field and registers its value under a new id for later calls. Each call takes a
// new id, even for the same field; a null value gives the default JavaObjectId.
JavaObjectId JniJavaBackend::GetStaticObject(const std::string& className, const std::string& field) {
    JNIEnv* env = EnvOf(impl_->vm);
    jclass cls = impl_->ClassFor(env, className);
    // The field's type is not known here: reflection finds it.
    jclass classClass = env->GetObjectClass(cls);
    // cls is itself a java.lang.Class object, so its own class supplies getField, which finds
    // public fields only, inherited ones included.
    jmethodID getField =
        env->GetMethodID(classClass, "getField", "(Ljava/lang/String;)Ljava/lang/reflect/Field;");
    env->DeleteLocalRef(classClass);
    jstring name = NewJavaString(env, field);
    jobject reflected = env->CallObjectMethod(cls, getField, name);
    env->DeleteLocalRef(name);
    impl_->Check(env);
    jfieldID fid = env->FromReflectedField(reflected);
    env->DeleteLocalRef(reflected);
    jobject value = env->GetStaticObjectField(cls, fid);
    impl_->Check(env);
    if (!value) return {};
    // The value's runtime class, not the field's declared type: Call looks methods up on it.
    jclass valueClass = env->GetObjectClass(value);
    std::unique_lock lock(impl_->mutex);
    const int64_t id = ++impl_->lastObject;
    impl_->objects[id] = {env->NewGlobalRef(value), static_cast<jclass>(env->NewGlobalRef(valueClass))};
    env->DeleteLocalRef(valueClass);
    env->DeleteLocalRef(value);
    return JavaObjectId{id};
}

JavaValue JniJavaBackend::Call(const JavaCallRef& call) {
    JNIEnv* env = EnvOf(impl_->vm);
    // What a call site resolves to, cached per thread so that a repeated
    // call takes no lock. The key starts with the backend's serial (never
    // reused), then the receiver, the method and its descriptor.
    Scratch& t = TheScratch();
    // Built in place: the key costs a few stores, not a string of appends.
    const size_t receiverLen = call.object ? 1 + sizeof call.object.id : call.className.size();
    // Index of the first type letter. For class a.B and method f, taking a String and an int and
    // returning a bool, the key is the 8 serial bytes, then "a.B.f(SIZ": typesAt is 8 + 3 + 1 + 1
    // + 1 = 14, and the size is 14 + 2 + 1 = 17.
    const size_t typesAt = sizeof impl_->serial + receiverLen + 1 + call.method.size() + 1;
    std::string& key = t.key;
    key.resize(typesAt + call.args.size() + 1);
    char* k = key.data();
    std::memcpy(k, &impl_->serial, sizeof impl_->serial);
    k += sizeof impl_->serial;
    if (call.object) {
        *k++ = '#';
        std::memcpy(k, &call.object.id, sizeof call.object.id);
        k += sizeof call.object.id;
    } else {
        std::memcpy(k, call.className.data(), call.className.size());
        k += call.className.size();
    }
    *k++ = '.';
    std::memcpy(k, call.method.data(), call.method.size());
    k += call.method.size();
    *k++ = '(';
    for (const JavaArg& a : call.args) *k++ = DescriptorChar(JavaTypeOfArg(a));
    *k = DescriptorChar(call.returns);
    const uint64_t hash = FastHash(key.data(), key.size());
    Scratch::Front& front = t.front[hash & (t.front.size() - 1)];
    // The hash is the cheap test and comes first; the key must match too, since two keys can share
    // a hash.
    if (front.hash == hash && front.key == key) return Invoke(env, call, front.r, t);
    auto& resolved = t.resolved;
    auto found = resolved.find(key);
    if (found == resolved.end()) {
        Resolved r{nullptr, nullptr, nullptr};
        if (call.object) {
            std::shared_lock lock(impl_->mutex);
            auto it = impl_->objects.find(call.object.id);
            if (it == impl_->objects.end())
                throw JavaError("java.lang.NullPointerException", "no such Java object");
            r.target = it->second.first;
            r.cls = it->second.second;
        } else {
            r.cls = impl_->ClassFor(env, call.className);
        }
        const std::string name(call.method);
        std::string descriptor = "(";
        // Reads the parameter letters and stops before the last one, the result. In the example
        // above, letters 14 and 15 give "Ljava/lang/String;I", and call.returns adds the Z.
        for (size_t i = typesAt; i + 1 < key.size(); ++i) AppendDescriptor(descriptor, TypeOfChar(key[i]));
        descriptor += ')';
        AppendDescriptor(descriptor, call.returns);
        r.mid = r.target ? env->GetMethodID(r.cls, name.c_str(), descriptor.c_str())
                         : env->GetStaticMethodID(r.cls, name.c_str(), descriptor.c_str());
        impl_->Check(env);
        found = resolved.emplace(key, r).first;
    }
    // Evicts whatever call site shared this slot; the map still has it, so next time it costs a
    // map lookup, not a JNI one.
    front.hash = hash;
    front.key = key;
    front.r = found->second;
    return Invoke(env, call, found->second, t);
}

JavaValue JniJavaBackend::Invoke(JNIEnv_* env, const JavaCallRef& call, const Resolved& r, JniScratch& t) {
    // Copied out before Java runs: a nested Call on this thread could overwrite the front slot
    // that r refers to.
    jobject target = r.target;
    jclass cls = r.cls;
    jmethodID mid = r.mid;

    // Arguments; strings are local references deleted after the call.
    constexpr size_t INLINE_ARGS = 16;
    jvalue inlineArgs[INLINE_ARGS];
    std::unique_ptr<jvalue[]> heapArgs;
    jvalue* args = inlineArgs;
    if (call.args.size() > INLINE_ARGS) {
        heapArgs = std::make_unique<jvalue[]>(call.args.size());
        args = heapArgs.get();
    }
    size_t strings = 0;
    for (size_t i = 0; i < call.args.size(); ++i) {
        const JavaArg& a = call.args[i];
        // The numbers are positions in the JavaArg variant, as the std::get in each case shows,
        // and have to follow a change there. Another alternative is passed as null.
        switch (a.index()) {
            case 1:
                args[i].l = NewJavaString(env, std::get<std::string_view>(a), t);
                ++strings;
                break;
            case 2:
                args[i].i = std::get<int32_t>(a);
                break;
            case 3:
                args[i].j = std::get<int64_t>(a);
                break;
            case 4:
                args[i].z = std::get<bool>(a) ? JNI_TRUE : JNI_FALSE;
                break;
            case 5:
                args[i].d = std::get<double>(a);
                break;
            default:
                args[i].l = nullptr;
        }
    }
    // On a thread attached from native code, local references are otherwise kept until it
    // detaches, so they would pile up call by call.
    auto releaseStrings = [&] {
        if (!strings) return;
        for (size_t i = 0; i < call.args.size(); ++i)
            if (call.args[i].index() == 1) env->DeleteLocalRef(args[i].l);
    };

    JavaValue result;
    switch (call.returns) {
        case JavaType::String: {
            auto s = static_cast<jstring>(target ? env->CallObjectMethodA(target, mid, args)
                                                 : env->CallStaticObjectMethodA(cls, mid, args));
            // With an exception pending the result must not be read; Check raises it below.
            if (!env->ExceptionCheck()) result = FromJavaString(env, s);
            if (s) env->DeleteLocalRef(s);
            break;
        }
        case JavaType::Int:
            result = int32_t(target ? env->CallIntMethodA(target, mid, args)
                                    : env->CallStaticIntMethodA(cls, mid, args));
            break;
        case JavaType::Long:
            result = int64_t(target ? env->CallLongMethodA(target, mid, args)
                                    : env->CallStaticLongMethodA(cls, mid, args));
            break;
        case JavaType::Bool:
            result = (target ? env->CallBooleanMethodA(target, mid, args)
                             : env->CallStaticBooleanMethodA(cls, mid, args)) == JNI_TRUE;
            break;
        case JavaType::Double:
            result = double(target ? env->CallDoubleMethodA(target, mid, args)
                                   : env->CallStaticDoubleMethodA(cls, mid, args));
            break;
        default:
            if (target)
                env->CallVoidMethodA(target, mid, args);
            else
                env->CallStaticVoidMethodA(cls, mid, args);
    }
    // Comes before Check, which may throw and so skip it. DeleteLocalRef is one of the calls JNI
    // allows while an exception is pending.
    releaseStrings();
    impl_->Check(env);
    return result;
}

void JniJavaBackend::RegisterMessageSink(const std::string& className, const std::string& method) {
    JNIEnv* env = EnvOf(impl_->vm);
    jclass cls = impl_->ClassFor(env, className);
    // The three Strings and the void result must agree with NativeSendMessage, as JNI can't check
    // the function pointer against them.
    JNINativeMethod m{const_cast<char*>(method.c_str()),
                      const_cast<char*>("(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V"),
                      reinterpret_cast<void*>(&NativeSendMessage)};
    env->RegisterNatives(cls, &m, 1);
    impl_->Check(env);
}

}  // namespace engine
