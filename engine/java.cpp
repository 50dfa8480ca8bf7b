/*
 * Routes Java calls to the current backend and supplies the desktop host that stands in when there
 * is no Java side. A call arrives as borrowed views; the desktop host copies it into its log, asks
 * the responder if one is set, and otherwise answers with the empty value of the return type. The
 * rest maps between Java type names, the type enum and the variants that carry values.
 */
#include "engine/java.h"

#include "engine/player.h"

#include <cstdio>

namespace engine {

namespace {

std::mutex g_backendMutex;
std::shared_ptr<JavaBackend> g_backend;

std::shared_ptr<DesktopJavaHost> DesktopShared() {
    static auto host = std::make_shared<DesktopJavaHost>();
    return host;
}

}  // namespace

JavaValue JavaEmptyValue(JavaType t) {
    switch (t) {
        case JavaType::String:
            // Each case returns the exact alternative that CallReturn looks up; a plain 0 of
            // another type would not match.
            return std::string();
        case JavaType::Int:
            return int32_t{0};
        case JavaType::Long:
            return int64_t{0};
        case JavaType::Bool:
            return false;
        case JavaType::Double:
            return 0.0;
        case JavaType::Void:
        case JavaType::Object:
            break;
    }
    return std::monostate{};
}

JavaValue DesktopJavaHost::Call(const JavaCallRef& ref) {
    JavaCall call = ref.ToCall();
    Responder responder;
    {
        std::lock_guard lock(mutex_);
        // Logged before the responder runs, so a call whose responder throws is still on record.
        calls_.push_back(call);
        responder = responder_;
    }
    if (responder) {
        // Called outside the lock, so a responder may read calls() or replace itself. Its answer
        // isn't checked against call.returns: an int32_t given to CallReturn<bool> comes out as
        // false.
        JavaValue v = responder(call);
        if (!std::holds_alternative<std::monostate>(v)) return v;
    }
    return JavaEmptyValue(call.returns);
}

JavaObjectId DesktopJavaHost::GetStaticObject(const std::string&, const std::string&) {
    std::lock_guard lock(mutex_);
    // Ids start at 1, because 0 means no object. Asking twice for the same field gives two
    // different ids.
    return JavaObjectId{++lastObject_};
}

std::vector<JavaCall> DesktopJavaHost::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

void DesktopJavaHost::ClearCalls() {
    std::lock_guard lock(mutex_);
    calls_.clear();
}

void DesktopJavaHost::SetResponder(Responder r) {
    std::lock_guard lock(mutex_);
    responder_ = std::move(r);
}

void DesktopJavaHost::SendMessage(const std::string& objectName, const std::string& method,
                                  const std::string& arg) {
    // Without a current player the message is dropped.
    if (Player* p = Player::Current()) p->SendMessage(objectName, method, arg);
}

void JavaBridge::SetBackend(std::shared_ptr<JavaBackend> backend) {
    std::lock_guard lock(g_backendMutex);
    if (!backend) backend = DesktopShared();
    static std::vector<std::shared_ptr<JavaBackend>> retired;  // see Current()
    // Current() hands out a bare reference, so the old backend must keep an owner here after it is
    // replaced.
    if (g_backend) retired.push_back(g_backend);
    g_backend = std::move(backend);
    current_.store(g_backend.get(), std::memory_order_release);
}

std::shared_ptr<JavaBackend> JavaBridge::backend() {
    std::lock_guard lock(g_backendMutex);
    // current_ stays null here, which is consistent: Current() then falls back to this same
    // desktop host.
    if (!g_backend) g_backend = DesktopShared();
    return g_backend;
}

JavaBackend& JavaBridge::DefaultBackend() {
    return *DesktopShared();
}

DesktopJavaHost& JavaBridge::Desktop() {
    return *DesktopShared();
}

JavaCall JavaCallRef::ToCall() const {
    JavaCall c{std::string(className), object, std::string(method), {}, returns};
    c.args.reserve(args.size());
    for (const JavaArg& a : args) {
        std::visit(
            [&](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                // A view lives only as long as the call, so its text is copied; the other
                // alternatives carry over by value.
                if constexpr (std::is_same_v<T, std::string_view>)
                    c.args.emplace_back(std::string(v));
                else
                    c.args.emplace_back(v);
            },
            a);
    }
    return c;
}

const char* JavaTypeName(JavaType t) {
    switch (t) {
        case JavaType::Void:
            return "void";
        case JavaType::String:
            return "String";
        case JavaType::Int:
            return "int";
        case JavaType::Long:
            return "long";
        case JavaType::Bool:
            return "boolean";
        case JavaType::Double:
            return "double";
        case JavaType::Object:
            return "Object";
    }
    return "?";
}

bool ParseJavaType(std::string_view name, JavaType& out) {
    // Object is left out, so "Object" is refused like an unknown name, and `out` is then
    // untouched.
    for (JavaType t : {JavaType::Void, JavaType::String, JavaType::Int, JavaType::Long, JavaType::Bool,
                       JavaType::Double}) {
        if (name == JavaTypeName(t)) {
            out = t;
            return true;
        }
    }
    return false;
}

JavaType JavaTypeOfValue(const JavaValue& v) {
    // Indexed by the variant's alternative, so the order must match JavaValue: an int64_t has
    // index 3, giving Long. A new alternative needs an entry here and in JavaTypeOfArg.
    static constexpr JavaType kinds[] = {JavaType::Void, JavaType::String, JavaType::Int,
                                         JavaType::Long, JavaType::Bool,   JavaType::Double};
    return kinds[v.index()];
}

JavaType JavaTypeOfArg(const JavaArg& v) {
    static constexpr JavaType kinds[] = {JavaType::Void, JavaType::String, JavaType::Int,
                                         JavaType::Long, JavaType::Bool,   JavaType::Double};
    return kinds[v.index()];
}

std::string JavaValueText(const JavaValue& v) {
    std::string out = JavaTypeName(JavaTypeOfValue(v));
    std::visit(
        [&](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                return;
            else if constexpr (std::is_same_v<T, std::string>)
                out += ":" + x;
            else if constexpr (std::is_same_v<T, bool>)
                out += x ? ":true" : ":false";
            else if constexpr (std::is_same_v<T, double>) {
                char buf[40];
                // 17 significant digits let a double be read back exactly; 0.1 prints as
                // "double:0.10000000000000001".
                std::snprintf(buf, sizeof buf, ":%.17g", x);
                out += buf;
            } else
                out += ":" + std::to_string(x);
        },
        v);
    return out;
}

AndroidJavaObject AndroidJavaClass::GetStaticObject(const std::string& field) const {
    JavaObjectId id = JavaBridge::backend()->GetStaticObject(className_, field);
    // The handle's class name is built from the field, so field "b" of class "A" gives "A.b", and
    // later calls on it carry that name. With an empty id the handle tests false.
    return AndroidJavaObject(className_ + "." + field, id);
}

}  // namespace engine
