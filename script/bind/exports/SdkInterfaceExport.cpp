// The gateway to the game's Android layer, as scripts call it. Scripts read
// and replace both callback fields: the broadcast event and the table of
// callbacks by operation code.
#include "platform/SdkInterface.h"
#include "script/bind/Registry.h"

namespace qel::lua {

void LuaExport_SdkInterface(Registry& r) {
    using S = SdkInterface;
    auto q = r.ns("qel");
    q.delegate<SdkCallback>("SdkInterface.SdkCallback");
    q.cls<S>("SdkInterface")
        .base<engine::MonoBehaviour>()
        .prop<&S::Instance>("Instance")
        .event<&S::onSdkCallback>("onSdkCallback")
        .field<&S::onSdkCallbacks>("onSdkCallbacks")
        .method<&S::Reset>("Reset")
        .method<&S::Run>("Run")
        .method<&S::SetSDKLanguage>("SetSDKLanguage")
        .method<&S::GetDeviceID>("GetDeviceID")
        .method<&S::getLang>("getLang")
        .method<&S::ReadSdcardFile>("ReadSdcardFile")
        .method<&S::WriteSdcardFile>("WriteSdcardFile")
        .method<&S::DeleteSdcardFile>("DeleteSdcardFile")
        .method<&S::AndroidOSVersion>("AndroidOSVersion")
        .method<&S::IsAndroidPad>("IsAndroidPad")
        .method<&S::GetSdkResult>("GetSdkResult", {}, {"method", "param"})
        .method<&S::LogGameLoginEvent>("LogGameLoginEvent", {}, {"info", "stageId", "appVersion"});
}

QEL_LUA_EXPORT(SdkInterface)

}  // namespace qel::lua
