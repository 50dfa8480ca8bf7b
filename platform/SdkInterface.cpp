/*
 * Carries calls between the game and the Java activity in both directions. Going out, methods pass
 * their arguments to a named Java method on the handle from Activity(), which is fetched when
 * first needed and kept until Reset replaces it. Coming in, the constructor ties message names to
 * member functions: keyboard messages are handed to KeyboardWrapper, BeCallFunc reaches the
 * listeners in onSdkCallback, and BeCallFunc2 picks one entry of onSdkCallbacks by the opCode in
 * its JSON. A callback for a reply has to be registered before that reply arrives.
 */
#include "platform/SdkInterface.h"

#include <charconv>

#include "core/ComponentSingleton.h"
#include "engine/device.h"
#include "platform/KeyboardWrapper.h"
#include "platform/LowerCase.h"
#include "support/JsonNode.h"
#include "support/QELLog.h"
#include "support/QELUtils.h"

namespace qel {

ENGINE_DEFINE_TYPE(SdkInterface, engine::MonoBehaviour)

SdkInterface* SdkInterface::Instance() {
    return ComponentSingleton<SdkInterface>::Get();
}

SdkInterface::SdkInterface() {
    using M = void (SdkInterface::*)(const std::string&);
    // Each name is a literal string, separate from the C++ identifier: renaming a method leaves
    // its message name alone, while editing the string cuts the handler off from whoever sends the
    // old one. The table is static and built once, but the handlers are registered for each
    // instance.
    static const std::pair<const char*, M> messages[] = {
        {"BeCallFunc", &SdkInterface::BeCallFunc},
        {"BeCallFunc2", &SdkInterface::BeCallFunc2},
        {"DeleteSurroundingText", &SdkInterface::DeleteSurroundingText},
        {"KeyboardCommitText", &SdkInterface::KeyboardCommitText},
        {"KeyboardReplaceText", &SdkInterface::KeyboardReplaceText},
        {"ComposingTextEvent", &SdkInterface::ComposingTextEvent},
        {"finishComposingTextEvent", &SdkInterface::finishComposingTextEvent},
        {"ComposingRegionEvent", &SdkInterface::ComposingRegionEvent},
        {"KeyboardVisiabilityChanged", &SdkInterface::KeyboardVisiabilityChanged},
    };
    // The init-capture fn = fn is needed because C++17 does not let a lambda capture a structured
    // binding by name. The handler also holds this, so it must not run after the component is
    // gone.
    for (const auto& [name, fn] : messages)
        RegisterMessage(name, [this, fn = fn](const std::string& arg) { (this->*fn)(arg); });
}

// Looks up the static field on the first call only and then returns the stored handle. The
// reference is to the member itself, so a later Reset changes what it refers to.
engine::AndroidJavaObject& SdkInterface::Activity() {
    if (!currentActivity_)
        currentActivity_ =
            engine::AndroidJavaClass(JAVA_PLAYER_CLASS).GetStaticObject(CURRENT_ACTIVITY_FIELD);
    return currentActivity_;
}

// Fetches the handle even when one is already held, unlike Activity(), so later calls go to the
// activity that the field names now. The message handlers from the constructor stay registered;
// BeCallFunc and BeCallFunc2 texts simply find no callback until new ones are added.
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
    // Without a code no Java call is made, so an empty language is not sent from here.
    if (code.empty()) return;
    QELLog::Info("SdkInterface", "[=============Set SDK Language=============]: {0}", code);
    Activity().Call("setLanguage", code);
}

// ---- callbacks ---------------------------------------------------------------

void SdkInterface::AddSdkCallBack(SdkCallback callback) {
    onSdkCallback.Add(std::move(callback));
}
void SdkInterface::RemoveSdkCallBack(SdkCallback callback) {
    if (!onSdkCallback.empty()) onSdkCallback.Remove(callback);
}
void SdkInterface::AddSdkCallback(int32_t opCode, SdkCallback callback) {
    // Inserts or overwrites: a second registration for the same opCode silently replaces the
    // first.
    onSdkCallbacks[opCode] = std::move(callback);
}
void SdkInterface::RemoveSdkCallback(int32_t opCode) {
    onSdkCallbacks.erase(opCode);
}
void SdkInterface::RemoveAllSdkCallback() {
    onSdkCallbacks.clear();
}

// ---- messages from the Android layer -------------------------------------------

void SdkInterface::BeCallFunc(const std::string& text) {
    // Invoking a snapshot: a callback may add or remove entries meanwhile.
    if (!onSdkCallback.empty()) onSdkCallback(text);
}

int32_t SdkInterface::OpCodeOf(const std::string& json) {
    JsonNode doc = ParseJson(json);
    // Text that does not parse is treated like text without a usable opCode. The resulting -1 is
    // an ordinary key to BeCallFunc2, so a callback registered under -1 would receive such texts.
    if (!doc) return -1;
    const rapidjson::Value* code = JsonMember(*doc, "opCode");
    // 20.5, "20", 2^40: not a code any caller registered; unknown.
    if (!code || !code->IsInt()) return -1;
    return code->GetInt();
}

// With 7 registered, {"opCode":7,"data":"x"} calls that entry with the whole text, opCode
// included, so the callback parses whatever else it needs. A code with no entry, or with an empty
// callback stored, is dropped without a log line.
void SdkInterface::BeCallFunc2(const std::string& json) {
    auto it = onSdkCallbacks.find(OpCodeOf(json));
    if (it == onSdkCallbacks.end() || !it->second) return;
    // A copy: the callback may remove or replace its own entry.
    SdkCallback cb = it->second;
    // The entry stays in the map afterwards and fires again for the next text with its code, until
    // it is removed or replaced. The iterator must not be used past this call, since the callback
    // may have erased its entry.
    cb(json);
}

namespace {

// A decimal integer message text; empty counts as 0. False when malformed.
bool ParseCount(std::string_view s, int32_t& out) {
    // from_chars reports an error for empty text, so this case has to be settled first.
    if (s.empty()) {
        out = 0;
        return true;
    }
    // from_chars takes a leading minus but no plus, so one plus is removed: "+4" gives 4, while a
    // lone "+" becomes empty and fails below.
    if (s.front() == '+') s.remove_prefix(1);
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    // Both tests are needed: "2147483648" sets an out-of-range error, whereas "12a" yields 12
    // without an error but stops before the end.
    return ec == std::errc() && p == s.data() + s.size();
}

}  // namespace

void SdkInterface::DeleteSurroundingText(const std::string& counts) {
    // Splits at the first colon: "2:1" gives before 2 and after 1, and "3:" gives 3 and 0. In
    // "1:2:3" the second part is "2:3", which ParseCount refuses, so the whole message is ignored.
    const size_t colon = counts.find(':');
    int32_t before = 0, after = 0;
    // The colon test must come first: npos + 1 wraps to 0, and both parts would then be the whole
    // text, so "5" would read as 5 and 5.
    if (colon == std::string::npos || !ParseCount(std::string_view(counts).substr(0, colon), before) ||
        !ParseCount(std::string_view(counts).substr(colon + 1), after)) {
        QELLog::Warning("SdkInterface", "DeleteSurroundingText: malformed counts '{0}' ignored", counts);
        return;
    }
    KeyboardWrapper::Instance()->DeleteSurroundingText(before, after);
}

void SdkInterface::KeyboardCommitText(const std::string& text) {
    KeyboardWrapper::Instance()->commitText(text);
}
void SdkInterface::KeyboardReplaceText(const std::string& json) {
    KeyboardWrapper::Instance()->replaceText(json);
}
void SdkInterface::ComposingTextEvent(const std::string& text) {
    KeyboardWrapper::Instance()->ComposingTextEvent(text);
}
void SdkInterface::finishComposingTextEvent(const std::string&) {
    KeyboardWrapper::Instance()->finishComposingTextEvent();
}
void SdkInterface::ComposingRegionEvent(const std::string& length) {
    int32_t n = 0;
    // An empty length is a valid 0 and is passed on; text that is not a 32-bit decimal number
    // stops here.
    if (!ParseCount(length, n)) {
        QELLog::Warning("SdkInterface", "ComposingRegionEvent: malformed length '{0}' ignored", length);
        return;
    }
    KeyboardWrapper::Instance()->ComposingRegionEvent(n);
}
void SdkInterface::KeyboardVisiabilityChanged(const std::string& visible) {
    // The comparison is exact: "True", "1" and an empty text all store false.
    KeyboardWrapper::Instance()->visible = visible == "true";
}

// ---- outgoing calls ----------------------------------------------------------------

const char* SdkInterface::LoginMethod(int32_t tp) {
    // The results are string literals, valid for the whole run, so the caller neither copies nor
    // frees them. Numbers without a case, such as 3, 4, 9 or a negative value, share the default.
    switch (tp) {
        case 1:
            return "fbLogin";
        case 2:
            return "googleLogin";
        case 5:
            return "lineLogin";
        case 6:
            return "twitterLogin";
        case 7:
            return "vkLogin";
        case 8:
            return "amazonLogin";
        case 10:
            return "gpgLogin";
        case 11:
            // A marker, not a method name: Login tests for it before calling. Null would not do in
            // its place, because Login reads the first character.
            return "";
        case 12:
            return "yandexLogin";
        case 13:
            return "epicLogin";
        default:
            return "login";
    }
}

// Kind 2 calls googleLogin on the activity with no arguments; kind 11 takes the other branch and
// arrives as quorlCallSdk with "gpgLoginNew" and an empty parameter.
void SdkInterface::Login(int32_t tp) {
    const char* method = LoginMethod(tp);
    if (*method == '\0')
        CallSdkMethod("gpgLoginNew", "");
    else
        Activity().Call(method);
}

using S = const std::string&;

void SdkInterface::DoPurchaseWithDefaultMethod(S channelID, S serverID, S packageID, bool is_on, S extra) {
    Activity().Call("doPurchaseWithDefaultMethod", channelID, serverID, packageID, is_on, extra);
}
void SdkInterface::CheckSpecialOrder(S channelID, S serverID, S packageID, S extra) {
    // The Java method gets packageID first and channelID third, unlike the signature above. All
    // four are strings, so the compiler cannot notice a changed order.
    Activity().Call("checkSpecialOrder", packageID, serverID, channelID, extra);
}
void SdkInterface::OfferSpecialOrder(S packageID, S orderSn) {
    Activity().Call("offerSpecialOrder", packageID, orderSn);
}
void SdkInterface::DoVerticalPay(S channelID, S mainPay, S serverID, S packageID, S packageName,
                                 S defaultPrice, bool is_on, S extra) {
    Activity().Call("doVerticalPay", channelID, mainPay, serverID, packageID, packageName, defaultPrice,
                    is_on, extra);
}
void SdkInterface::TpBind(S tpType) {
    Activity().Call("tpBind", tpType);
}
void SdkInterface::TpUnbind(S tpType) {
    Activity().Call("tpUnbind", tpType);
}
void SdkInterface::GetBindTpType() {
    Activity().Call("getBindTpType");
}
int32_t SdkInterface::GetKeyboardHeight() {
    // The Java value is subtracted from the screen height: with a height of 1920 and a returned
    // 1200 the result is 720. Both must therefore be in the same pixel units.
    return engine::Screen::height - Activity().CallReturn<int32_t>("getKeyboardHeight");
}
void SdkInterface::ShowKeyboard(int32_t keyboardType, bool autocorrection, bool multiline, bool secure) {
    Activity().Call("showKeyboard", keyboardType, autocorrection, multiline, secure);
}
void SdkInterface::ShowKeyboard() {
    // Shares its Java name with the four-argument form; the argument list alone tells the two
    // calls apart.
    Activity().Call("showKeyboard");
}
void SdkInterface::HideKeyboard() {
    Activity().Call("hideKeyboard");
}
void SdkInterface::ForceFinishComposing() {
    Activity().Call("forceFinishComposing");
}
void SdkInterface::ToggleKeyboard() {
    Activity().Call("toggleKeyboard");
}
void SdkInterface::ChangeTopBar(int32_t hide) {
    Activity().Call("changeTopBar", hide);
}
std::string SdkInterface::GetDeviceID() {
    return Activity().CallReturn<std::string>("getDeviceID");
}
std::string SdkInterface::getLang() {
    // The casing used by the Java side does not reach the caller: "zh-TW" comes back as "zh-tw",
    // with the separator unchanged.
    return LowerCase::Invariant(Activity().CallReturn<std::string>("getLang"));
}
void SdkInterface::QuitGame() {
    Activity().Call("quitGame");
}
void SdkInterface::FbShare(S shareUrl, S shareFlag, S hashTag, S quote) {
    Activity().Call("fbShare", shareUrl, shareFlag, hashTag, quote);
}
void SdkInterface::FbShare(bool useAppLink, S homePage, S title, S link, S msg, S img_link, S tag, S quote,
                           S player_id, S type) {
    // Ten arguments go out under the Java name that the four-string form also uses, so their
    // number, types and order are what select and fill the call.
    Activity().Call("fbShare", useAppLink, homePage, title, link, msg, img_link, tag, quote, player_id, type);
}
void SdkInterface::TwitterShare(S shareUrl, S shareFlag) {
    Activity().Call("twitterShare", shareUrl, shareFlag);
}
void SdkInterface::TwitterShare(S msg, S img_link, S tag, S type) {
    Activity().Call("twitterShare", msg, img_link, tag, type);
}
void SdkInterface::TwitterShare2(S title, S link, S desc, S imgLink, S hashTag, S type) {
    // The 2 exists only in C++: the Java method is twitterShare here too, with six strings where
    // the overloads send two or four.
    Activity().Call("twitterShare", title, link, desc, imgLink, hashTag, type);
}
void SdkInterface::VKShare(S shareUrl, S shareFlag) {
    Activity().Call("vkShare", shareUrl, shareFlag);
}
void SdkInterface::VKShare(S title, S link, S msg, S img_link, S type) {
    // msg goes out ahead of title and link, so the Java order differs from this signature.
    Activity().Call("vkShare", msg, title, link, img_link, type);
}
void SdkInterface::INSShare(S img_link, S type) {
    Activity().Call("insShare", img_link, type);
}
void SdkInterface::LineShare(S shareUrl, S shareFlag) {
    Activity().Call("lineShare", shareUrl, shareFlag);
}
void SdkInterface::LineShare(S type, S title, S desc, S imgUrl, S link) {
    Activity().Call("lineShare", type, title, desc, imgUrl, link);
}
std::string SdkInterface::PopLocalIntentMsg() {
    return Activity().CallReturn<std::string>("popLocalIntentMsg");
}
void SdkInterface::ReportMessage(S message) {
    Activity().Call("reportMessage", message);
}
void SdkInterface::ReportMessageWithPingAddress(S message, S address, S port) {
    Activity().Call("reportMessageWithPingAddress", message, address, port);
}
void SdkInterface::SetServerNotification(bool value) {
    Activity().Call("setServerNotification", value);
}
bool SdkInterface::GetServerNotification() {
    return Activity().CallReturn<bool>("getServerNotification");
}
void SdkInterface::AfterAutoLogin(bool value) {
    Activity().Call("afterAutoLogin", value);
}
void SdkInterface::GpgLogin() {
    Activity().Call("gpgLogin");
}
void SdkInterface::PickupGallery() {
    Activity().Call("pickupGallery");
}
void SdkInterface::GetImageFromAlbum(S channel) {
    Activity().Call("getImageFromAlbum", channel);
}
void SdkInterface::ClearAllNotify() {
    Activity().Call("clearAllNotify");
}
void SdkInterface::DoBeforeSwitch(S tpStr) {
    // The Java name differs from the C++ one; search the Android side for getTpUserGameInfo.
    Activity().Call("getTpUserGameInfo", tpStr);
}
void SdkInterface::TakePhoto() {
    Activity().Call("takePhoto");
}
void SdkInterface::OpenHelperActivity(S title) {
    Activity().Call("openHelperActivity", title);
}
void SdkInterface::OpenHelperActivityWithArticleID(int32_t articleID) {
    // Calls the same Java method as OpenHelperActivity but with an integer. Turning articleID into
    // a string would make the two calls identical in form.
    Activity().Call("openHelperActivity", articleID);
}
void SdkInterface::GetFbInviteFriendList() {
    // Asks for getInvitableFriendList and returns at once with no value; the list is not available
    // when this method ends.
    Activity().Call("getInvitableFriendList");
}
void SdkInterface::FbInviteFriends(S message, S friends) {
    Activity().Call("fbInviteFriends", message, friends);
}
std::string SdkInterface::ReadSdcardFile(S path) {
    return Activity().CallReturn<std::string>("readSdcardFile", path);
}
bool SdkInterface::WriteSdcardFile(S path, S content) {
    return Activity().CallReturn<bool>("writeSdcardFile", path, content);
}
bool SdkInterface::DeleteSdcardFile(S path) {
    return Activity().CallReturn<bool>("deleteSdcardFile", path);
}
void SdkInterface::Tracking(S eventName, S jsonParams) {
    Activity().Call("tracking", eventName, jsonParams);
}
void SdkInterface::FbTracking(S eventName, double valueToSum, S jsonParams) {
    Activity().Call("fbTracking", eventName, valueToSum, jsonParams);
}
void SdkInterface::AfTracking(S eventName, S jsonParams) {
    Activity().Call("afTracking", eventName, jsonParams);
}
void SdkInterface::SetLanguage(S lang) {
    // Sends lang as given, even when empty, whereas SetSDKLanguage picks the code itself and skips
    // an empty one.
    Activity().Call("setLanguage", lang);
}
void SdkInterface::FbLoginToUpdateToke() {
    Activity().Call("fbLoginToUpdateToke");
}
void SdkInterface::GetPingRes(S str, bool inGame) {
    Activity().Call("getPingRes", str, inGame);
}
void SdkInterface::GetPingRes2(int32_t opCode, S str, bool inGame, SdkCallback callback) {
    // Registered before the Java call so that a quick reply already finds its entry. The opCode is
    // not passed to Java, so it must equal the one that the reply will carry.
    AddSdkCallback(opCode, std::move(callback));
    Activity().Call("getPingRes2", str, inGame);
}
void SdkInterface::UpLoadGameLogFile(S playerID, S logPath) {
    Activity().Call("upLoadGameLogFile", playerID, logPath);
}
void SdkInterface::UpLoadGameLogFile2(int32_t opCode, S playerID, S logPath, SdkCallback callback) {
    // Same order as in GetPingRes2, for the same reason. The callback is moved into the map, so
    // the local parameter must not be used after this line.
    AddSdkCallback(opCode, std::move(callback));
    Activity().Call("upLoadGameLogFile2", playerID, logPath);
}
void SdkInterface::CancelPing() {
    // The Java method is named shutdownPingAction. The call leaves a callback registered by
    // GetPingRes2 in the map.
    Activity().Call("shutdownPingAction");
}
void SdkInterface::CheckPermission(int32_t requestCode, S permissions) {
    Activity().Call("checkPermission", requestCode, permissions);
}
void SdkInterface::RequestPermission(int32_t requestCode, S permissions) {
    Activity().Call("requestPermission", requestCode, permissions);
}
void SdkInterface::OpenForum(S title, S url) {
    Activity().Call("openForum", title, url);
}
void SdkInterface::buySubscribe(S channelID, S serverID, S packageID) {
    Activity().Call("buySubscribe", channelID, serverID, packageID);
}
void SdkInterface::TempFunc(S str) {
    Activity().Call("tempFunc", str);
}
int32_t SdkInterface::AndroidOSVersion() {
    return Activity().CallReturn<int32_t>("androidOSVersion");
}
bool SdkInterface::IsAndroidPad() {
    return Activity().CallReturn<bool>("isPad");
}
void SdkInterface::TrackStart(int32_t playerID) {
    Activity().Call("trackStart", playerID);
}
void SdkInterface::LogEvent(S str) {
    Activity().Call("logEvent", str);
}
void SdkInterface::getTranslateFrontend(int32_t time, S sid, S msgID, S text, S target, int32_t gameID) {
    Activity().Call("getTranslateFrontend", time, sid, msgID, text, target, gameID);
}
void SdkInterface::bindEmail(S mail, S isSubScribed, S isRebound, S serverID, S playerID, S extra) {
    // isSubScribed and isRebound travel as strings like the rest, so the caller chooses their text
    // and nothing here checks it.
    Activity().Call("bindEmail", mail, isSubScribed, isRebound, serverID, playerID, extra);
}
void SdkInterface::updateEmailSubscription(S mail, S isSubScribed) {
    Activity().Call("updateEmailSubscription", mail, isSubScribed);
}
void SdkInterface::UploadVideo() {
    Activity().Call("uploadVideo");
}
void SdkInterface::PlayVideo(S url) {
    Activity().Call("playVideo", url);
}
void SdkInterface::StartVibrator(int32_t time) {
    Activity().Call("startVibrator", time);
}
void SdkInterface::QueryRefillGiftbags(S playerID) {
    Activity().Call("queryRefillGiftbags", playerID);
}
void SdkInterface::CreateRefillOrder(S giftbagId, S serverId, S playerId) {
    Activity().Call("createRefillOrder", giftbagId, serverId, playerId);
}
void SdkInterface::ShareTextToOtherApp(S type, S url) {
    Activity().Call("shareTextToOtherApp", type, url);
}
void SdkInterface::PostEvent(S str) {
    Activity().Call("postEvent", str);
}
void SdkInterface::ShareVideoToFB(S videoURL, S hashtag, S type) {
    Activity().Call("shareVideoToFB", videoURL, hashtag, type);
}
void SdkInterface::GetInviterInfo() {
    Activity().Call("getInviterInfo");
}
void SdkInterface::DownloadImageToAlbum(S imgPath) {
    Activity().Call("downloadImageToAlbum", imgPath);
}
void SdkInterface::queryUserEmail(S playerID) {
    Activity().Call("queryUserEmail", playerID);
}
void SdkInterface::bindUserEmail(S playerID, S mail) {
    Activity().Call("bindUserEmail", playerID, mail);
}
void SdkInterface::unbindUserEmail(S playerID) {
    Activity().Call("unbindUserEmail", playerID);
}
void SdkInterface::queryGooglePrice(bool isSubs) {
    Activity().Call("queryGooglePrice", isSubs);
}
void SdkInterface::InitGMChatSystem(int32_t width, int32_t height, int32_t top) {
    Activity().Call("initGMChatSystem", width, height, top);
}
void SdkInterface::ShowGMChatView(S errorMsg, S errorCode) {
    Activity().Call("showGMChatView", errorMsg, errorCode);
}
void SdkInterface::HideGMChatView() {
    Activity().Call("hideGMChatView");
}
void SdkInterface::SetPlayerInfo(S playerID, S playerName, S displayPlayerID) {
    Activity().Call("setPlayerInfo", playerID, playerName, displayPlayerID);
}
std::string SdkInterface::getCurrDomain() {
    // The Java name is spelled out in full, getCurrentDomain, unlike the C++ one.
    return Activity().CallReturn<std::string>("getCurrentDomain");
}
void SdkInterface::LogGameLoginEvent(S info, int32_t stageId, S appVersion) {
    Activity().Call("logGameLoginEvent", info, stageId, appVersion);
}
void SdkInterface::CallSdkMethod(S method, S param) {
    // The wanted operation travels as data to one fixed Java method, so a further operation needs
    // no new wrapper here. Nothing comes back; GetSdkResult is the form that returns a string,
    // through a different Java method.
    Activity().Call("quorlCallSdk", method, param);
}
std::string SdkInterface::GetSdkResult(S method, S param) {
    return Activity().CallReturn<std::string>("getSdkResult", method, param);
}
void SdkInterface::CallGMNative(S param) {
    // Takes one string and no method name, so whatever selects the action must be inside param.
    Activity().Call("callGMNative", param);
}

}  // namespace qel
