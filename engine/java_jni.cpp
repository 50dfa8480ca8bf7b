#include "engine/java_jni.h"

#include <jni.h>

#include <mutex>
#include <shared_mutex>
#include <string_view>
#include <unordered_map>

#include "engine/player.h"
#include "engine/utf.h"

namespace engine {

namespace {

struct StringHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>()(s); }
};
template <class V>
using StringMap = std::unordered_map<std::string, V, StringHash, std::equal_to<>>;

JNIEnv* EnvOf(JavaVM* vm) {
    JNIEnv* env = nullptr;
    if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) == JNI_OK) return env;
    // A thread of ours: attached as a daemon, so it never holds the VM up.
    if (vm->AttachCurrentThreadAsDaemon(reinterpret_cast<void**>(&env), nullptr) != JNI_OK)
        throw JavaError("java.lang.IllegalStateException", "cannot attach the thread to the Java VM");
    return env;
}

jstring NewJavaString(JNIEnv* env, std::string_view utf8) {
    thread_local std::u16string buf;
    buf.clear();
    utf::AppendUtf16(utf8, buf);
    return env->NewString(reinterpret_cast<const jchar*>(buf.data()), static_cast<jsize>(buf.size()));
}

std::string FromJavaString(JNIEnv* env, jstring s) {
    if (!s) return {};
    thread_local std::u16string buf;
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

void JNICALL NativeSendMessage(JNIEnv* env, jclass, jstring object, jstring method, jstring arg) {
    const std::string o = FromJavaString(env, object), m = FromJavaString(env, method),
                      a = FromJavaString(env, arg);
    if (Player* p = Player::Current()) p->SendMessage(o, m, a);
}

}  // namespace

struct JniJavaBackend::Impl {
    JavaVM* vm;
    std::shared_mutex mutex;                                          // the caches
    StringMap<jclass> classes;                                        // global refs
    StringMap<jmethodID> methods;                                     // by class or object, name, descriptor
    std::unordered_map<int64_t, std::pair<jobject, jclass>> objects;  // global refs
    int64_t lastObject = 0;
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

    jclass ClassFor(JNIEnv* env, std::string_view name) {
        {
            std::shared_lock lock(mutex);
            if (auto it = classes.find(name); it != classes.end()) return it->second;
        }
        jclass local = env->FindClass(JniClassName(name).c_str());
        Check(env);
        auto global = static_cast<jclass>(env->NewGlobalRef(local));
        env->DeleteLocalRef(local);
        std::unique_lock lock(mutex);
        auto [it, added] = classes.emplace(std::string(name), global);
        if (!added) env->DeleteGlobalRef(global);
        return it->second;
    }
};

JniJavaBackend::JniJavaBackend(JavaVM_* vm) : impl_(std::make_unique<Impl>(vm)) {}

JniJavaBackend::~JniJavaBackend() {
    JNIEnv* env = nullptr;
    if (impl_->vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) != JNI_OK) return;
    for (auto& [_, c] : impl_->classes) env->DeleteGlobalRef(c);
    for (auto& [_, o] : impl_->objects) {
        env->DeleteGlobalRef(o.first);
        env->DeleteGlobalRef(o.second);
    }
}

JavaObjectId JniJavaBackend::GetStaticObject(const std::string& className, const std::string& field) {
    JNIEnv* env = EnvOf(impl_->vm);
    jclass cls = impl_->ClassFor(env, className);
    // The field's type is not known here: reflection finds it.
    jclass classClass = env->GetObjectClass(cls);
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
    // The cache key: receiver, method and descriptor, built without
    // allocating once the buffer has grown.
    thread_local std::string key;
    key.clear();
    jobject target = nullptr;
    jclass cls = nullptr;
    if (call.object) {
        std::shared_lock lock(impl_->mutex);
        auto it = impl_->objects.find(call.object.id);
        if (it == impl_->objects.end())
            throw JavaError("java.lang.NullPointerException", "no such Java object");
        target = it->second.first;
        cls = it->second.second;
        key += '#';
        key.append(reinterpret_cast<const char*>(&call.object.id), sizeof call.object.id);
    } else {
        cls = impl_->ClassFor(env, call.className);
        key += call.className;
    }
    key += '.';
    key += call.method;
    const size_t descriptorAt = key.size();
    key += '(';
    for (const JavaArg& a : call.args) AppendDescriptor(key, JavaTypeOfArg(a));
    key += ')';
    AppendDescriptor(key, call.returns);

    jmethodID mid = nullptr;
    {
        std::shared_lock lock(impl_->mutex);
        if (auto it = impl_->methods.find(key); it != impl_->methods.end()) mid = it->second;
    }
    if (!mid) {
        const std::string name(call.method);
        const std::string descriptor = key.substr(descriptorAt);
        mid = target ? env->GetMethodID(cls, name.c_str(), descriptor.c_str())
                     : env->GetStaticMethodID(cls, name.c_str(), descriptor.c_str());
        impl_->Check(env);
        std::unique_lock lock(impl_->mutex);
        impl_->methods.emplace(key, mid);
    }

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
        switch (a.index()) {
            case 1:
                args[i].l = NewJavaString(env, std::get<std::string_view>(a));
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
    releaseStrings();
    impl_->Check(env);
    return result;
}

void JniJavaBackend::RegisterMessageSink(const std::string& className, const std::string& method) {
    JNIEnv* env = EnvOf(impl_->vm);
    jclass cls = impl_->ClassFor(env, className);
    JNINativeMethod m{const_cast<char*>(method.c_str()),
                      const_cast<char*>("(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V"),
                      reinterpret_cast<void*>(&NativeSendMessage)};
    env->RegisterNatives(cls, &m, 1);
    impl_->Check(env);
}

}  // namespace engine
