#include "platform/SdkInterface.h"

#include <algorithm>

#include "engine/player.h"
#include "support/Debuger.h"
#include "support/QELLog.h"
#include "support/QELUtils.h"

namespace qel {

ENGINE_DEFINE_TYPE(SdkInterface, engine::MonoBehaviour)

namespace {
engine::Ref<SdkInterface> instance_;
}

SdkInterface* SdkInterface::Instance() {
    if (!instance_ && engine::Player::Current())
        instance_ = engine::GameObject::FindObjectOfType<SdkInterface>();
    Debuger::Assert(instance_.get() != nullptr, "SdkInterface Is Null");
    return instance_.get();
}

engine::AndroidJavaObject& SdkInterface::Activity() {
    if (!currentActivity_)
        currentActivity_ =
            engine::AndroidJavaClass(JAVA_PLAYER_CLASS).GetStaticObject(CURRENT_ACTIVITY_FIELD);
    return currentActivity_;
}

void SdkInterface::Reset() {
    currentActivity_ = engine::AndroidJavaClass(JAVA_PLAYER_CLASS).GetStaticObject(CURRENT_ACTIVITY_FIELD);
    onSdkCallback.Clear();
    onSdkCallbacks.clear();
}

void SdkInterface::Run() {
    SetSDKLanguage();
}

void SdkInterface::SetSDKLanguage() {
    std::string code = QELUtils::SdkLang();
    if (code.empty()) return;
    QELLog::Info("SdkInterface", "[=============Set SDK Language=============]: {0}", code);
    Activity().Call("setLanguage", code);
}

std::string SdkInterface::GetDeviceID() {
    return Activity().CallReturn<std::string>("getDeviceID");
}

std::string SdkInterface::getLang() {
    std::string s = Activity().CallReturn<std::string>("getLang");
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
    return s;
}

std::string SdkInterface::ReadSdcardFile(const std::string& path) {
    return Activity().CallReturn<std::string>("readSdcardFile", path);
}
bool SdkInterface::WriteSdcardFile(const std::string& path, const std::string& content) {
    return Activity().CallReturn<bool>("writeSdcardFile", path, content);
}
bool SdkInterface::DeleteSdcardFile(const std::string& path) {
    return Activity().CallReturn<bool>("deleteSdcardFile", path);
}
int32_t SdkInterface::AndroidOSVersion() {
    return Activity().CallReturn<int32_t>("androidOSVersion");
}
bool SdkInterface::IsAndroidPad() {
    return Activity().CallReturn<bool>("isPad");
}
std::string SdkInterface::GetSdkResult(const std::string& method, const std::string& param) {
    return Activity().CallReturn<std::string>("getSdkResult", method, param);
}
void SdkInterface::LogGameLoginEvent(const std::string& info, int32_t stageId,
                                     const std::string& appVersion) {
    Activity().Call("logGameLoginEvent", info, stageId, appVersion);
}

}  // namespace qel
