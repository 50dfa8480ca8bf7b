// Fills the hooks through which the lower layers reach the ones above them
// (support/ServiceHooks.h, core/PlatformHooks.h, the script API's export
// list). It runs before main, from a static initialiser, so every program
// that links the framework sees one connected whole, as it did when the
// framework was a single library; the build keeps this object in every link
// (see qel_wiring_layer_hooks in CMakeLists.txt).
#include "core/Const.h"
#include "core/EngineConfig.h"
#include "core/PlatformHooks.h"
#include "core/QELException.h"
#include "core/Scheduler.h"
#include "engine/scene.h"
#include "engine/ui/ui_label.h"
#include "platform/NotificationInterface.h"
#include "platform/SdkInterface.h"
#include "res/api/ResManager.h"
#include "res/path/ResPath.h"
#include "script/bind/Registry.h"
#include "support/ServiceHooks.h"
#include "widgets/BidiInterface.h"

namespace qel {
namespace lua {
void RunAllExports(Registry& r);  // generated: wiring/generate.cmake
}  // namespace lua

namespace {

void ConnectLayers() {
    // Labels with Arabic fixing, while the Arabic switch is on: reshaped and
    // in visual order, with the base level of their first strong character.
    engine::UILabel::textTransform = [](const engine::UILabel& label, const std::string& text, bool* rtl) {
        if (!label.AutoFixArabic || !Const::IS_ARABIC) return text;
        int level = label.supportEncoding ? BidiInterface::GetBBCodeBaseLevel(text)
                                          : BidiInterface::GetBaseLevel(text);
        *rtl = level == 1;
        return label.supportEncoding ? BidiInterface::GetBBCodeDisplay(text, level)
                                     : BidiInterface::GetDisplay(text, level);
    };
    using S = ServiceHooks;
    S::DefaultLang = [] { return EngineConfig::getDefaultLang(); };
    S::ConfigLangs = []() -> const std::optional<StringSet>* { return &EngineConfig::Instance()->Langs; };
    S::ConfigSpecialLangs = []() -> const std::optional<std::unordered_map<std::string, std::string>>* {
        return &EngineConfig::Instance()->SpecialLangs;
    };
    S::ConfigDebug = [] { return EngineConfig::Instance()->DEBUG; };
    S::ConfigTest = [] { return EngineConfig::Instance()->TEST; };
    S::ConfigVersionCheckUrl = [] { return EngineConfig::Instance()->VERSION_CHECK_URL; };
    S::ConfigCdnUrl = [] { return EngineConfig::Instance()->CDN_URL; };
    S::ConfigAvatarUrl = [] { return EngineConfig::Instance()->AVATAR_URL; };

    S::PerformOnMainThread = [](Callback<void()> action) { Scheduler::performFuncs(std::move(action)); };
    S::CurrentThreadId = [] { return QELException::CurrentThreadId(); };
    S::ReportScriptError = [](const std::string& message, const std::string& stackTrace) {
        QELException::QEL_LUA_EXCEPTION(LuaErrorInfo{message, stackTrace});
    };

    S::SdkLang = [] { return SdkInterface::Instance()->getLang(); };
    S::ReadSdcardFile = [](const std::string& path) {
        return SdkInterface::Instance()->ReadSdcardFile(path);
    };
    S::WriteSdcardFile = [](const std::string& path, const std::string& content) {
        return SdkInterface::Instance()->WriteSdcardFile(path, content);
    };
    S::DeleteSdcardFile = [](const std::string& path) {
        return SdkInterface::Instance()->DeleteSdcardFile(path);
    };
    S::AndroidOSVersion = [] { return SdkInterface::Instance()->AndroidOSVersion(); };
    S::IsAndroidPad = [] { return SdkInterface::Instance()->IsAndroidPad(); };
    S::GetSdkResult = [](const std::string& method, const std::string& param) {
        return SdkInterface::Instance()->GetSdkResult(method, param);
    };
    S::LogGameLoginEvent = [](const std::string& info, int32_t stageId, const std::string& appVersion) {
        SdkInterface::Instance()->LogGameLoginEvent(info, stageId, appVersion);
    };

    S::IsResourceLocal = [](const std::string& relativeUrl) {
        return ResManager::IsLocalRes(ToLowerInvariant(relativeUrl) + ".bytes");
    };

    using P = PlatformHooks;
    P::CreateSdkObject = [](engine::GameObject& root) {
        engine::GameObject* sdk = engine::GameObject::Create("SdkInterface");
        sdk->AddComponent<SdkInterface>();
        sdk->transform()->SetParent(root.transform());
        sdk->AddComponent<NotificationInterface>();
    };
    P::SdkInterfaceReset = [] { SdkInterface::Instance()->Reset(); };
    P::NotificationInterfaceReset = [] { NotificationInterface::Instance()->Reset(); };
    P::SdkInterfaceRun = [] { SdkInterface::Instance()->Run(); };
    P::DeviceID = [] { return SdkInterface::Instance()->GetDeviceID(); };

    lua::Registry::ExportList = &lua::RunAllExports;
}

[[maybe_unused]] const bool connected = (ConnectLayers(), true);

}  // namespace
}  // namespace qel

// Referred to by the link options of the wiring layer, so that no link drops
// this object.
extern "C" void qel_wiring_layer_hooks() {}
