// The gateway to the game's Android layer: outgoing calls on the current
// activity through the Java bridge, callbacks coming back as messages to the
// "SdkInterface" scene object.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "engine/java.h"
#include "engine/scene.h"
#include "support/Callback.h"

namespace qel {

using SdkCallback = Callback<void(const std::string&)>;

// Two callback stores sit side by side: a shared list for plain texts and a map with one entry per
// opCode. Their method names differ only in the case of one letter, AddSdkCallBack for the list
// and AddSdkCallback for the map, so a slip still compiles when the arguments fit.
class SdkInterface : public engine::MonoBehaviour {
    ENGINE_OBJECT(SdkInterface)
  public:
    // The engine's Java player class and its static field with the activity.
    static inline const std::string JAVA_PLAYER_CLASS = "com.quelmora.engine.EnginePlayer";
    static inline const std::string CURRENT_ACTIVITY_FIELD = "currentActivity";

    static SdkInterface* Instance();

    // Every listener gets the full text of each BeCallFunc message; no opCode is looked at.
    MulticastCallback<void(const std::string&)> onSdkCallback;
    // Holds at most one callback per opCode. Entries are not used up by a reply, so a one-time
    // caller has to remove its own.
    std::unordered_map<int32_t, SdkCallback> onSdkCallbacks;

    // Registers the message handlers but does not fetch the activity, which waits for the first
    // outgoing call or Reset.
    SdkInterface();

    // Re-acquires the activity handle and forgets every callback.
    void Reset();
    // Pushes the SDK language.
    void Run();
    // Sends the code chosen by QELUtils::SdkLang; use SetLanguage to send a particular one.
    void SetSDKLanguage();

    void AddSdkCallBack(SdkCallback callback);
    // Does nothing when no listener is registered.
    void RemoveSdkCallBack(SdkCallback callback);
    void AddSdkCallback(int32_t opCode, SdkCallback callback);
    // An opCode that is not registered is ignored.
    void RemoveSdkCallback(int32_t opCode);
    // Empties only the map by opCode; listeners added through AddSdkCallBack stay, and Reset is
    // what clears both.
    void RemoveAllSdkCallback();

    // Messages from the Android layer (also registered as message handlers).
    void BeCallFunc(const std::string& text);
    void BeCallFunc2(const std::string& json);
    // Expects "before:after" in decimal, where an empty side counts as 0; a malformed text is
    // logged and changes nothing.
    void DeleteSurroundingText(const std::string& counts);
    void KeyboardCommitText(const std::string& text);
    // The JSON is handed to KeyboardWrapper as received, with no check here.
    void KeyboardReplaceText(const std::string& json);
    void ComposingTextEvent(const std::string& text);
    // The argument is unused but must stay, because the handler table in the constructor holds
    // only members that take one string.
    void finishComposingTextEvent(const std::string& ignored);
    // Expects one decimal number; a malformed text is logged and dropped.
    void ComposingRegionEvent(const std::string& length);
    void KeyboardVisiabilityChanged(const std::string& visible);
    // The code of a BeCallFunc2 text: its "opCode" member when that is a
    // 32-bit integer, else -1.
    static int32_t OpCodeOf(const std::string& json);

    // Outgoing calls, one per row of the Android layer's method table.
    void Login(int32_t tp);
    // The Java method of a login kind; empty for kind 11 (a quorlCallSdk call).
    static const char* LoginMethod(int32_t tp);
    // Has an empty body: no Java call is made and the caller gets no sign of that. The same holds
    // for DoGooglePurchase, which also ignores its arguments.
    void DoPurchase() {}
    void DoGooglePurchase(const std::string&, const std::string&, const std::string&) {}
    // Leaving out extra still sends five arguments, the last one an empty string, so the Java
    // method needs only one form. CheckSpecialOrder and DoVerticalPay treat their own extra the
    // same way.
    void DoPurchaseWithDefaultMethod(const std::string& channelID, const std::string& serverID,
                                     const std::string& packageID, bool is_on, const std::string& extra = {});
    void CheckSpecialOrder(const std::string& channelID, const std::string& serverID,
                           const std::string& packageID, const std::string& extra = {});
    void OfferSpecialOrder(const std::string& packageID, const std::string& orderSn);
    void DoVerticalPay(const std::string& channelID, const std::string& mainPay, const std::string& serverID,
                       const std::string& packageID, const std::string& packageName,
                       const std::string& defaultPrice, bool is_on, const std::string& extra = {});
    void TpBind(const std::string& tpType);
    void TpUnbind(const std::string& tpType);
    void GetBindTpType();
    // The screen height minus the value returned by Java, not that value itself.
    int32_t GetKeyboardHeight();
    void ShowKeyboard(int32_t keyboardType, bool autocorrection, bool multiline, bool secure);
    void ShowKeyboard();
    void HideKeyboard();
    void ForceFinishComposing();
    void ToggleKeyboard();
    void ChangeTopBar(int32_t hide);
    // Empty, like UnlockAchievement below: calling either has no effect.
    void InitGooglePlayGamesClient() {}
    void UnlockAchievement(const std::string&, int32_t) {}
    std::string GetDeviceID();
    // Returns the code in lower case, so compare it with lower-case constants.
    std::string getLang();
    void QuitGame();
    void FbShare(const std::string& shareUrl, const std::string& shareFlag, const std::string& hashTag,
                 const std::string& quote);
    void FbShare(bool useAppLink, const std::string& homePage, const std::string& title,
                 const std::string& link, const std::string& msg, const std::string& img_link,
                 const std::string& tag, const std::string& quote, const std::string& player_id,
                 const std::string& type);
    void TwitterShare(const std::string& shareUrl, const std::string& shareFlag);
    void TwitterShare(const std::string& msg, const std::string& img_link, const std::string& tag,
                      const std::string& type);
    void TwitterShare2(const std::string& title, const std::string& link, const std::string& desc,
                       const std::string& imgLink, const std::string& hashTag, const std::string& type);
    void VKShare(const std::string& shareUrl, const std::string& shareFlag);
    void VKShare(const std::string& title, const std::string& link, const std::string& msg,
                 const std::string& img_link, const std::string& type);
    void INSShare(const std::string& img_link, const std::string& type);
    void LineShare(const std::string& shareUrl, const std::string& shareFlag);
    void LineShare(const std::string& type, const std::string& title, const std::string& desc,
                   const std::string& imgUrl, const std::string& link);
    std::string PopLocalIntentMsg();
    // Accepts both strings and does nothing with them.
    void ShowBorgoLikesWindow(const std::string&, const std::string&) {}
    void ReportMessage(const std::string& message);
    // The port is a string, not a number, and is passed on without a range check.
    void ReportMessageWithPingAddress(const std::string& message, const std::string& address,
                                      const std::string& port);
    void SetServerNotification(bool value);
    bool GetServerNotification();
    void AfterAutoLogin(bool value);
    void GpgLogin();
    // Empty: the game keeps running after this call.
    void RestartGame() {}
    void PickupGallery();
    void GetImageFromAlbum(const std::string& channel);
    void ClearAllNotify();
    void DoBeforeSwitch(const std::string& tpStr);
    void TakePhoto();
    void OpenHelperActivity(const std::string& title);
    void OpenHelperActivityWithArticleID(int32_t articleID);
    void GetFbInviteFriendList();
    void FbInviteFriends(const std::string& message, const std::string& friends);
    std::string ReadSdcardFile(const std::string& path);
    // Returns the Java method's own success flag, which the caller has to check because nothing is
    // logged here on false.
    bool WriteSdcardFile(const std::string& path, const std::string& content);
    bool DeleteSdcardFile(const std::string& path);
    void Tracking(const std::string& eventName, const std::string& jsonParams);
    void FbTracking(const std::string& eventName, double valueToSum, const std::string& jsonParams);
    void AfTracking(const std::string& eventName, const std::string& jsonParams);
    void SetLanguage(const std::string& lang);
    void FbLoginToUpdateToke();
    void GetPingRes(const std::string& str, bool inGame);
    // The callback runs later, from BeCallFunc2, and receives the whole JSON text. A second
    // request with the same opCode replaces the callback of the first, even if that one is still
    // waiting.
    void GetPingRes2(int32_t opCode, const std::string& str, bool inGame, SdkCallback callback);
    void UpLoadGameLogFile(const std::string& playerID, const std::string& logPath);
    // Follows the same callback rules as GetPingRes2; the variant without the 2 registers no
    // callback.
    void UpLoadGameLogFile2(int32_t opCode, const std::string& playerID, const std::string& logPath,
                            SdkCallback callback);
    void CancelPing();
    // Returns no answer. Like RequestPermission, it passes requestCode to Java unchanged, and
    // permissions is one string, not a list.
    void CheckPermission(int32_t requestCode, const std::string& permissions);
    void RequestPermission(int32_t requestCode, const std::string& permissions);
    void OpenForum(const std::string& title, const std::string& url);
    void buySubscribe(const std::string& channelID, const std::string& serverID,
                      const std::string& packageID);
    // Empty: it starts nothing and reports nothing.
    void restoreSubscription(const std::string&, const std::string&, const std::string&) {}
    void TempFunc(const std::string& str);
    int32_t AndroidOSVersion();
    // Ignores its arguments and makes no call.
    void CallIosSDKFunc(const std::string&, const std::string&) {}
    // The callback is neither stored nor called, so a caller that waits for it would wait forever.
    void CallIosSDKFunc2(int32_t, const std::string&, const std::string&, SdkCallback) {}
    // The result is an empty string for any input.
    std::string GetIosSDKFuncResult(const std::string&, const std::string&) { return {}; }
    bool IsAndroidPad();
    // Takes the player id as a 32-bit integer, while the other calls with a playerID take a
    // string.
    void TrackStart(int32_t playerID);
    void LogEvent(const std::string& str);
    void getTranslateFrontend(int32_t time, const std::string& sid, const std::string& msgID,
                              const std::string& text, const std::string& target, int32_t gameID);
    void bindEmail(const std::string& mail, const std::string& isSubScribed, const std::string& isRebound,
                   const std::string& serverID, const std::string& playerID, const std::string& extra);
    void updateEmailSubscription(const std::string& mail, const std::string& isSubScribed);
    void UploadVideo();
    void PlayVideo(const std::string& url);
    void StartVibrator(int32_t time);
    void QueryRefillGiftbags(const std::string& playerID);
    void CreateRefillOrder(const std::string& giftbagId, const std::string& serverId,
                           const std::string& playerId);
    void ShareTextToOtherApp(const std::string& type, const std::string& url);
    void PostEvent(const std::string& str);
    void ShareVideoToFB(const std::string& videoURL, const std::string& hashtag, const std::string& type);
    void GetInviterInfo();
    void DownloadImageToAlbum(const std::string& imgPath);
    void queryUserEmail(const std::string& playerID);
    void bindUserEmail(const std::string& playerID, const std::string& mail);
    void unbindUserEmail(const std::string& playerID);
    void queryGooglePrice(bool isSubs);
    // This and isATTStatusAuthorized return an empty string, not "false", so a test against
    // "false" does not match.
    std::string isAvailableIOS14() { return {}; }
    std::string isATTStatusAuthorized() { return {}; }
    void InitGMChatSystem(int32_t width, int32_t height, int32_t top);
    void ShowGMChatView(const std::string& errorMsg, const std::string& errorCode);
    void HideGMChatView();
    void SetPlayerInfo(const std::string& playerID, const std::string& playerName,
                       const std::string& displayPlayerID);
    std::string getCurrDomain();
    void LogGameLoginEvent(const std::string& info, int32_t stageId, const std::string& appVersion);
    // The general way out for operations without a wrapper of their own; Login uses it for kind
    // 11.
    void CallSdkMethod(const std::string& method, const std::string& param);
    // The answer is a fixed false, whatever the argument.
    bool IsGooglePlayGamesOnPC(const std::string&) { return false; }
    // Unlike CallSdkMethod, it hands the Java method's string straight back to the caller.
    std::string GetSdkResult(const std::string& method, const std::string& param);
    void CallGMNative(const std::string& param);

  private:
    // Outgoing calls must use this accessor; reading currentActivity_ directly would skip the
    // first fetch.
    engine::AndroidJavaObject& Activity();
    // Unset until Activity() or Reset fills it, then reused by all outgoing calls.
    engine::AndroidJavaObject currentActivity_;
};

}  // namespace qel
