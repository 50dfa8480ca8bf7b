// The gateway to the game's Android layer, as scripts call it. Scripts read
// and replace both callback fields: the broadcast event and the table of
// callbacks by operation code. HideKeyboard and ToggleKeyboard belong to the
// keyboard wrapper and are not offered.
#include "platform/SdkInterface.h"
#include "script/bind/Registry.h"

namespace qel::lua {

// Binds the members of SdkInterface one by one, nearly all under their native names and with the
// argument names scripts may see. Nothing is wrapped here, so a change to a native signature
// reaches scripts directly. The names in braces follow the order of the parameters. S shortens the
// class name, and Str exists only to keep the casts near the end readable, where overloads are
// chosen by their full parameter lists.
void LuaExport_SdkInterface(Registry& r) {
    using S = SdkInterface;
    using Str = const std::string&;
    // Two families of callback methods differ only in the case of one letter, and Lua tells them
    // apart. AddSdkCallBack and RemoveSdkCallBack, with a capital B, take just a callback.
    // AddSdkCallback and RemoveSdkCallback are keyed by opCode: the first takes the code and a
    // callback, the second only the code. So AddSdkCallback(7, f) is undone with
    // RemoveSdkCallback(7), while AddSdkCallBack(f) is undone by passing f again. The fields are
    // as close: onSdkCallback is bound as an event and onSdkCallbacks as a plain field.
    auto q = r.ns("qel");
    // Three requests come in a plain form and in a form ending in 2 that takes opCode first and
    // callback last: GetPingRes, UpLoadGameLogFile and CallIosSDKFunc. GetPingRes(str, inGame)
    // thus becomes GetPingRes2(opCode, str, inGame, callback). The ending does not mean this
    // everywhere: BeCallFunc2 takes a single json argument, and TwitterShare2 takes six share
    // arguments with neither code nor callback. Check the names list before moving a call from one
    // form to the other.
    q.delegate<SdkCallback>("SdkInterface.SdkCallback");
    // ShowKeyboard, FbShare, TwitterShare, VKShare and LineShare are overloaded, so each address
    // needs a static_cast to say which one is meant. The forms of one name differ in their number
    // of arguments: FbShare takes 4 or 10, TwitterShare 2 or 4, VKShare and LineShare 2 or 5,
    // ShowKeyboard 4 or none. A new overload should keep that difference. Argument order varies
    // between similar calls: type comes last in the long VKShare but first in the long LineShare,
    // and since both take only strings, a mix-up raises no type error.
    q.cls<S>("SdkInterface")
        .base<engine::MonoBehaviour>()
        .prop<&S::Instance>("Instance")
        .event<&S::onSdkCallback>("onSdkCallback")
        .field<&S::onSdkCallbacks>("onSdkCallbacks")
        .method<&S::Reset>("Reset")
        .method<&S::Run>("Run")
        .method<&S::SetSDKLanguage>("SetSDKLanguage")
        .method<&S::AddSdkCallBack>("AddSdkCallBack", {}, {"callback"})
        .method<&S::RemoveSdkCallBack>("RemoveSdkCallBack", {}, {"callback"})
        .method<&S::AddSdkCallback>("AddSdkCallback", {}, {"opCode", "callback"})
        .method<&S::RemoveSdkCallback>("RemoveSdkCallback", {}, {"opCode"})
        .method<&S::RemoveAllSdkCallback>("RemoveAllSdkCallback")
        .method<&S::BeCallFunc>("BeCallFunc", {}, {"text"})
        .method<&S::BeCallFunc2>("BeCallFunc2", {}, {"json"})
        .method<&S::DeleteSurroundingText>("DeleteSurroundingText", {}, {"counts"})
        .method<&S::KeyboardCommitText>("KeyboardCommitText", {}, {"text"})
        .method<&S::KeyboardReplaceText>("KeyboardReplaceText", {}, {"json"})
        .method<&S::ComposingTextEvent>("ComposingTextEvent", {}, {"text"})
        .method<&S::finishComposingTextEvent>("finishComposingTextEvent", {}, {"arg"})
        .method<&S::ComposingRegionEvent>("ComposingRegionEvent", {}, {"length"})
        .method<&S::KeyboardVisiabilityChanged>("KeyboardVisiabilityChanged", {}, {"visible"})
        .method<&S::Login>("Login", {}, {"tp"})
        .method<&S::DoPurchase>("DoPurchase")
        .method<&S::DoGooglePurchase>("DoGooglePurchase", {}, {"channelID", "serverID", "packageID"})
        .method<&S::DoPurchaseWithDefaultMethod>("DoPurchaseWithDefaultMethod", defaults(std::string()),
                                                 {"channelID", "serverID", "packageID", "is_on", "extra"})
        .method<&S::CheckSpecialOrder>("CheckSpecialOrder", defaults(std::string()),
                                       {"channelID", "serverID", "packageID", "extra"})
        .method<&S::OfferSpecialOrder>("OfferSpecialOrder", {}, {"packageID", "orderSn"})
        .method<&S::DoVerticalPay>("DoVerticalPay", defaults(std::string()),
                                   {"channelID", "mainPay", "serverID", "packageID", "packageName",
                                    "defaultPrice", "is_on", "extra"})
        .method<&S::TpBind>("TpBind", {}, {"tpType"})
        .method<&S::TpUnbind>("TpUnbind", {}, {"tpType"})
        .method<&S::GetBindTpType>("GetBindTpType")
        .method<&S::GetKeyboardHeight>("GetKeyboardHeight")
        .method<&S::ForceFinishComposing>("ForceFinishComposing")
        .method<&S::ChangeTopBar>("ChangeTopBar", {}, {"hide"})
        .method<&S::InitGooglePlayGamesClient>("InitGooglePlayGamesClient")
        .method<&S::UnlockAchievement>("UnlockAchievement", {}, {"achievementID", "step"})
        .method<&S::GetDeviceID>("GetDeviceID")
        .method<&S::getLang>("getLang")
        .method<&S::QuitGame>("QuitGame")
        .method<&S::TwitterShare2>("TwitterShare2", {},
                                   {"title", "link", "desc", "imgLink", "hashTag", "type"})
        .method<&S::INSShare>("INSShare", {}, {"img_link", "type"})
        .method<&S::PopLocalIntentMsg>("PopLocalIntentMsg")
        .method<&S::ShowBorgoLikesWindow>("ShowBorgoLikesWindow", {}, {"pageUrl", "pageId"})
        .method<&S::ReportMessage>("ReportMessage", {}, {"message"})
        .method<&S::ReportMessageWithPingAddress>("ReportMessageWithPingAddress", {},
                                                  {"message", "address", "port"})
        .method<&S::SetServerNotification>("SetServerNotification", {}, {"value"})
        .method<&S::GetServerNotification>("GetServerNotification")
        .method<&S::AfterAutoLogin>("AfterAutoLogin", {}, {"value"})
        .method<&S::GpgLogin>("GpgLogin")
        .method<&S::RestartGame>("RestartGame")
        .method<&S::PickupGallery>("PickupGallery")
        .method<&S::GetImageFromAlbum>("GetImageFromAlbum", {}, {"channel"})
        .method<&S::ClearAllNotify>("ClearAllNotify")
        .method<&S::DoBeforeSwitch>("DoBeforeSwitch", {}, {"tpStr"})
        .method<&S::TakePhoto>("TakePhoto")
        .method<&S::OpenHelperActivity>("OpenHelperActivity", {}, {"title"})
        .method<&S::OpenHelperActivityWithArticleID>("OpenHelperActivityWithArticleID", {}, {"articleID"})
        .method<&S::GetFbInviteFriendList>("GetFbInviteFriendList")
        .method<&S::FbInviteFriends>("FbInviteFriends", {}, {"message", "friends"})
        .method<&S::ReadSdcardFile>("ReadSdcardFile", {}, {"path"})
        .method<&S::WriteSdcardFile>("WriteSdcardFile", {}, {"path", "content"})
        .method<&S::DeleteSdcardFile>("DeleteSdcardFile", {}, {"path"})
        .method<&S::Tracking>("Tracking", {}, {"eventName", "jsonParams"})
        .method<&S::FbTracking>("FbTracking", {}, {"eventName", "valueToSum", "jsonParams"})
        .method<&S::AfTracking>("AfTracking", {}, {"eventName", "jsonParams"})
        .method<&S::SetLanguage>("SetLanguage", {}, {"lang"})
        .method<&S::FbLoginToUpdateToke>("FbLoginToUpdateToke")
        .method<&S::GetPingRes>("GetPingRes", {}, {"str", "inGame"})
        .method<&S::GetPingRes2>("GetPingRes2", {}, {"opCode", "str", "inGame", "callback"})
        .method<&S::UpLoadGameLogFile>("UpLoadGameLogFile", {}, {"playerID", "logPath"})
        .method<&S::UpLoadGameLogFile2>("UpLoadGameLogFile2", {},
                                        {"opCode", "playerID", "logPath", "callback"})
        .method<&S::CancelPing>("CancelPing")
        .method<&S::CheckPermission>("CheckPermission", {}, {"requestCode", "permissions"})
        .method<&S::RequestPermission>("RequestPermission", {}, {"requestCode", "permissions"})
        .method<&S::OpenForum>("OpenForum", {}, {"title", "url"})
        .method<&S::buySubscribe>("buySubscribe", {}, {"channelID", "serverID", "packageID"})
        .method<&S::restoreSubscription>("restoreSubscription", {}, {"channelID", "serverID", "packageID"})
        .method<&S::TempFunc>("TempFunc", {}, {"str"})
        .method<&S::AndroidOSVersion>("AndroidOSVersion")
        .method<&S::CallIosSDKFunc>("CallIosSDKFunc", {}, {"type", "jsonParam"})
        .method<&S::CallIosSDKFunc2>("CallIosSDKFunc2", {}, {"opCode", "type", "jsonParam", "callback"})
        .method<&S::GetIosSDKFuncResult>("GetIosSDKFuncResult", {}, {"type", "jsonParam"})
        .method<&S::IsAndroidPad>("IsAndroidPad")
        .method<&S::TrackStart>("TrackStart", {}, {"playerID"})
        .method<&S::LogEvent>("LogEvent", {}, {"str"})
        .method<&S::getTranslateFrontend>("getTranslateFrontend", {},
                                          {"time", "sid", "msgID", "text", "target", "gameID"})
        .method<&S::bindEmail>("bindEmail", {},
                               {"mail", "isSubScribed", "isRebound", "serverID", "playerID", "extra"})
        .method<&S::updateEmailSubscription>("updateEmailSubscription", {}, {"mail", "isSubScribed"})
        .method<&S::UploadVideo>("UploadVideo")
        .method<&S::PlayVideo>("PlayVideo", {}, {"url"})
        .method<&S::StartVibrator>("StartVibrator", {}, {"time"})
        .method<&S::QueryRefillGiftbags>("QueryRefillGiftbags", {}, {"playerID"})
        .method<&S::CreateRefillOrder>("CreateRefillOrder", {}, {"giftbagId", "serverId", "playerId"})
        .method<&S::ShareTextToOtherApp>("ShareTextToOtherApp", {}, {"type", "url"})
        .method<&S::PostEvent>("PostEvent", {}, {"str"})
        .method<&S::ShareVideoToFB>("ShareVideoToFB", {}, {"videoURL", "hashtag", "type"})
        .method<&S::GetInviterInfo>("GetInviterInfo")
        .method<&S::DownloadImageToAlbum>("DownloadImageToAlbum", {}, {"imgPath"})
        .method<&S::queryUserEmail>("queryUserEmail", {}, {"playerID"})
        .method<&S::bindUserEmail>("bindUserEmail", {}, {"playerID", "mail"})
        .method<&S::unbindUserEmail>("unbindUserEmail", {}, {"playerID"})
        .method<&S::queryGooglePrice>("queryGooglePrice", {}, {"isSubs"})
        .method<&S::isAvailableIOS14>("isAvailableIOS14")
        .method<&S::isATTStatusAuthorized>("isATTStatusAuthorized")
        .method<&S::InitGMChatSystem>("InitGMChatSystem", {}, {"width", "height", "top"})
        .method<&S::ShowGMChatView>("ShowGMChatView", {}, {"errorMsg", "errorCode"})
        .method<&S::HideGMChatView>("HideGMChatView")
        .method<&S::SetPlayerInfo>("SetPlayerInfo", {}, {"playerID", "playerName", "displayPlayerID"})
        .method<&S::getCurrDomain>("getCurrDomain")
        .method<&S::LogGameLoginEvent>("LogGameLoginEvent", {}, {"info", "stageId", "appVersion"})
        .method<&S::CallSdkMethod>("CallSdkMethod", {}, {"method", "param"})
        .method<&S::IsGooglePlayGamesOnPC>("IsGooglePlayGamesOnPC", {}, {"param"})
        .method<&S::GetSdkResult>("GetSdkResult", {}, {"method", "param"})
        .method<&S::CallGMNative>("CallGMNative", {}, {"param"})
        .method<static_cast<void (S::*)(int32_t, bool, bool, bool)>(&S::ShowKeyboard)>(
            "ShowKeyboard", {}, {"keyboardType", "autocorrection", "multiline", "secure"})
        .method<static_cast<void (S::*)()>(&S::ShowKeyboard)>("ShowKeyboard")
        .method<static_cast<void (S::*)(Str, Str, Str, Str)>(&S::FbShare)>(
            "FbShare", {}, {"shareUrl", "shareFlag", "hashTag", "quote"})
        .method<static_cast<void (S::*)(bool, Str, Str, Str, Str, Str, Str, Str, Str, Str)>(&S::FbShare)>(
            "FbShare", {},
            {"useAppLink", "homePage", "title", "link", "msg", "img_link", "tag", "quote", "player_id",
             "type"})
        .method<static_cast<void (S::*)(Str, Str)>(&S::TwitterShare)>("TwitterShare", {},
                                                                      {"shareUrl", "shareFlag"})
        .method<static_cast<void (S::*)(Str, Str, Str, Str)>(&S::TwitterShare)>(
            "TwitterShare", {}, {"msg", "img_link", "tag", "type"})
        .method<static_cast<void (S::*)(Str, Str)>(&S::VKShare)>("VKShare", {}, {"shareUrl", "shareFlag"})
        .method<static_cast<void (S::*)(Str, Str, Str, Str, Str)>(&S::VKShare)>(
            "VKShare", {}, {"title", "link", "msg", "img_link", "type"})
        .method<static_cast<void (S::*)(Str, Str)>(&S::LineShare)>("LineShare", {}, {"shareUrl", "shareFlag"})
        .method<static_cast<void (S::*)(Str, Str, Str, Str, Str)>(&S::LineShare)>(
            "LineShare", {}, {"type", "title", "desc", "imgUrl", "link"});
}

// Only extra, the last argument of DoPurchaseWithDefaultMethod, CheckSpecialOrder and
// DoVerticalPay, has a default here. DoVerticalPay can therefore be called with 7 of its 8
// arguments. It also places mainPay between channelID and serverID, unlike the other purchase
// calls that take both, so their argument lists cannot be swapped for one another. An argument
// added after extra would need a default of its own for existing script calls to keep working.
QEL_LUA_EXPORT(SdkInterface)

}  // namespace qel::lua
