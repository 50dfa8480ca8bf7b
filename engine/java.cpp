#include "engine/java.h"

#include "engine/player.h"

namespace engine {

namespace {

std::mutex g_backendMutex;
std::shared_ptr<JavaBackend> g_backend;

std::shared_ptr<DesktopJavaHost> DesktopShared() {
    static auto host = std::make_shared<DesktopJavaHost>();
    return host;
}

JavaValue DefaultAnswer(JavaType t) {
    switch (t) {
        case JavaType::String:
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

}  // namespace

JavaValue DesktopJavaHost::Call(const JavaCall& call) {
    Responder responder;
    {
        std::lock_guard lock(mutex_);
        calls_.push_back(call);
        responder = responder_;
    }
    if (responder) {
        JavaValue v = responder(call);
        if (!std::holds_alternative<std::monostate>(v)) return v;
    }
    return DefaultAnswer(call.returns);
}

JavaObjectId DesktopJavaHost::GetStaticObject(const std::string&, const std::string&) {
    std::lock_guard lock(mutex_);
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
    if (Player* p = Player::Current()) p->SendMessage(objectName, method, arg);
}

void JavaBridge::SetBackend(std::shared_ptr<JavaBackend> backend) {
    std::lock_guard lock(g_backendMutex);
    g_backend = std::move(backend);
}

std::shared_ptr<JavaBackend> JavaBridge::backend() {
    std::lock_guard lock(g_backendMutex);
    if (!g_backend) g_backend = DesktopShared();
    return g_backend;
}

DesktopJavaHost& JavaBridge::Desktop() {
    return *DesktopShared();
}

JavaValue AndroidJavaObject::Invoke(const std::string& method, JavaType returns,
                                    std::vector<JavaValue> args) const {
    JavaCall call{className_, id_, method, std::move(args), returns};
    return JavaBridge::backend()->Call(call);
}

AndroidJavaObject AndroidJavaClass::GetStaticObject(const std::string& field) const {
    JavaObjectId id = JavaBridge::backend()->GetStaticObject(className_, field);
    return AndroidJavaObject(className_ + "." + field, id);
}

}  // namespace engine
