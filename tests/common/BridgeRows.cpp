/*
 * Holds a table that pairs C++ calls into the platform layer with the Java call expected from
 * them, plus two helpers that turn a row into text. SdkBridgeRows builds the table; a row has a
 * label, a lambda that makes the call, and the receiver, method, arguments and return type
 * expected on the Java side. BridgeRow::Expected renders the call with its argument values, while
 * RowSignature renders only types, so overloads that share a method name can be told apart.
 * Building the table makes none of the calls: a lambda acts only when it is invoked.
 */
#include "common/BridgeRows.h"

#include "engine/math.h"
#include "platform/LocalNotification.h"
#include "platform/SdkInterface.h"
#include "platform/UniClipboard.h"

namespace qeltest {

using namespace qel;

// Joins receiver, method and argument values into one line, with ", " between the values. The row
// ShowKeyboard 0 has no arguments, so it gives activity.showKeyboard(). The fields are joined as
// they stand, without validation, and the return type is left out; RowSignature covers that.
std::string BridgeRow::Expected() const {
    std::string s = receiver + "." + method + "(";
    for (size_t i = 0; i < args.size(); ++i) {
        if (i) s += ", ";
        s += engine::JavaValueText(args[i]);
    }
    return s + ")";
}

// Builds text in the order of a JVM method descriptor, argument types in parentheses and then the
// return type, but with commas between the types and with the names that JavaTypeName gives. The
// method name is not part of it. The commas have no space after them, unlike those in Expected(),
// so text compared with this result must use the same spacing.
std::string RowSignature(const BridgeRow& row) {
    std::string s = "(";
    for (size_t i = 0; i < row.args.size(); ++i) {
        if (i) s += ",";
        // The type is derived from the stored value and not declared in the row, so the way a
        // value is written in the table decides the signature: int32_t(60000) and int64_t(60000)
        // hold the same number but are different types.
        s += engine::JavaTypeName(engine::JavaTypeOfValue(row.args[i]));
    }
    return s + ")" + engine::JavaTypeName(row.returns);
}

// Returns a new vector on each call, so a caller may reorder or filter it without touching anyone
// else's. The lambdas capture nothing and take the SdkInterface as a parameter, so the rows hold
// no reference to an object whose lifetime would matter. Expected values are written out as
// constants, so a changed argument order or default shows up as a mismatch.
std::vector<BridgeRow> SdkBridgeRows() {
    // Fields are positional: label, call, receiver, method, arguments, return type. Receiver and
    // method are both written as strings, so swapping them would show only in the text from
    // Expected(). String arguments are wrapped in std::string because a bare literal is a pointer,
    // and the language ranks pointer-to-bool above a conversion to a class type, so the value
    // could end up as a boolean.
    return {
        {"SetLanguage",
         [](SdkInterface& sdk) {
             (void)sdk;
             // The simplest shape of row: one C++ argument reaches Java unchanged, under the same
             // method name with a lower-case first letter. The comments below point out where rows
             // depart from this.
             sdk.SetLanguage("ar");
         },
         "activity",
         "setLanguage",
         {engine::JavaValue(std::string("ar"))},
         engine::JavaType::Void},
        {"Login 1",
         [](SdkInterface& sdk) {
             (void)sdk;
             // Login takes a number and picks the Java method from it. Since the number itself is
             // not passed on, the method name is what shows which branch ran, and a number without
             // a row here goes unchecked.
             sdk.Login(1);
         },
         "activity",
         "fbLogin",
         {},
         engine::JavaType::Void},
        {"Login 2",
         [](SdkInterface& sdk) {
             (void)sdk;
             sdk.Login(2);
         },
         "activity",
         "googleLogin",
         {},
         engine::JavaType::Void},
        {"Login 3",
         [](SdkInterface& sdk) {
             (void)sdk;
             // 3 expects the plain login method, the same as 4, 9, 0 and -1. These rows produce
             // identical text, so only their labels tell which number failed.
             sdk.Login(3);
         },
         "activity",
         "login",
         {},
         engine::JavaType::Void},
        {"Login 4",
         [](SdkInterface& sdk) {
             (void)sdk;
             sdk.Login(4);
         },
         "activity",
         "login",
         {},
         engine::JavaType::Void},
        {"Login 5",
         [](SdkInterface& sdk) {
             (void)sdk;
             sdk.Login(5);
         },
         "activity",
         "lineLogin",
         {},
         engine::JavaType::Void},
        {"Login 6",
         [](SdkInterface& sdk) {
             (void)sdk;
             sdk.Login(6);
         },
         "activity",
         "twitterLogin",
         {},
         engine::JavaType::Void},
        {"Login 7",
         [](SdkInterface& sdk) {
             (void)sdk;
             sdk.Login(7);
         },
         "activity",
         "vkLogin",
         {},
         engine::JavaType::Void},
        {"Login 8",
         [](SdkInterface& sdk) {
             (void)sdk;
             sdk.Login(8);
         },
         "activity",
         "amazonLogin",
         {},
         engine::JavaType::Void},
        {"Login 9",
         [](SdkInterface& sdk) {
             (void)sdk;
             sdk.Login(9);
         },
         "activity",
         "login",
         {},
         engine::JavaType::Void},
        {"Login 10",
         [](SdkInterface& sdk) {
             (void)sdk;
             // 10 expects gpgLogin, the same Java call as the separate GpgLogin row further down,
             // so the two C++ routes have to stay in step on the Java name.
             sdk.Login(10);
         },
         "activity",
         "gpgLogin",
         {},
         engine::JavaType::Void},
        {"Login 12",
         [](SdkInterface& sdk) {
             (void)sdk;
             // The numbers jump from 10 to 12 because 11 is expected to take another route; its
             // row comes after those for 0 and -1.
             sdk.Login(12);
         },
         "activity",
         "yandexLogin",
         {},
         engine::JavaType::Void},
        {"Login 13",
         [](SdkInterface& sdk) {
             (void)sdk;
             sdk.Login(13);
         },
         "activity",
         "epicLogin",
         {},
         engine::JavaType::Void},
        {"Login 0",
         [](SdkInterface& sdk) {
             (void)sdk;
             sdk.Login(0);
         },
         "activity",
         "login",
         {},
         engine::JavaType::Void},
        {"Login -1",
         [](SdkInterface& sdk) {
             (void)sdk;
             // A negative number must end at the plain login too, so any lookup by number has to
             // cope with values below zero.
             sdk.Login(-1);
         },
         "activity",
         "login",
         {},
         engine::JavaType::Void},
        {"Login 11",
         [](SdkInterface& sdk) {
             (void)sdk;
             // The one login number here that expects arguments: 11 goes through quorlCallSdk,
             // with gpgLoginNew as the first of two strings. CallSdkMethod expects the same Java
             // method, so a change to that method's signature affects both rows. The second string
             // has to be present, because leaving it out would give a one-argument signature.
             sdk.Login(11);
         },
         "activity",
         "quorlCallSdk",
         {engine::JavaValue(std::string("gpgLoginNew")), engine::JavaValue(std::string(""))},
         engine::JavaType::Void},
        {"DoPurchase",
         [](SdkInterface& sdk) {
             (void)sdk;
             sdk.DoPurchase();
         },
         "",
         "",
         {},
         engine::JavaType::Void},
        {"DoGooglePurchase",
         [](SdkInterface& sdk) {
             (void)sdk;
             sdk.DoGooglePurchase("c", "s", "p");
         },
         "",
         "",
         {},
         engine::JavaType::Void},
        {"DoPurchaseWithDefaultMethod",
         [](SdkInterface& sdk) {
             (void)sdk;
             // All five arguments pass in the order given, with the boolean between the strings.
             // Each string is a different letter, so a swapped pair changes the rendered text;
             // equal strings would hide it.
             sdk.DoPurchaseWithDefaultMethod("c", "s", "p", true, "x");
         },
         "activity",
         "doPurchaseWithDefaultMethod",
         {engine::JavaValue(std::string("c")), engine::JavaValue(std::string("s")),
          engine::JavaValue(std::string("p")), engine::JavaValue(true), engine::JavaValue(std::string("x"))},
         engine::JavaType::Void},
        {"DoPurchaseWithDefaultMethod no extra",
         [](SdkInterface& sdk) {
             (void)sdk;
             // The last C++ argument is left off, yet five values are still expected: the default
             // is filled in on the C++ side, and Java sees one signature for both forms. The
             // boolean is false here and true in the row above, so a constant in its place would
             // fail one of them.
             sdk.DoPurchaseWithDefaultMethod("c", "s", "p", false);
         },
         "activity",
         "doPurchaseWithDefaultMethod",
         {engine::JavaValue(std::string("c")), engine::JavaValue(std::string("s")),
          engine::JavaValue(std::string("p")), engine::JavaValue(false), engine::JavaValue(std::string(""))},
         engine::JavaType::Void},
        {"CheckSpecialOrder",
         [](SdkInterface& sdk) {
             (void)sdk;
             // Java gets the three arguments in reverse: C, S, P on the C++ side becomes P, S, C.
             // They are all strings, so the signature would not change if the order were lost;
             // only the values from Expected() reveal it. The call gives three arguments but four
             // are expected, the last one being a default.
             sdk.CheckSpecialOrder("C", "S", "P");
         },
         "activity",
         "checkSpecialOrder",
         {engine::JavaValue(std::string("P")), engine::JavaValue(std::string("S")),
          engine::JavaValue(std::string("C")), engine::JavaValue(std::string(""))},
         engine::JavaType::Void},
        {"CheckSpecialOrder extra",
         [](SdkInterface& sdk) {
             (void)sdk;
             // With the fourth argument given, only the first three are reversed and E stays last.
             // The result is P, S, C, E, not the full reversal E, P, S, C.
             sdk.CheckSpecialOrder("C", "S", "P", "E");
         },
         "activity",
         "checkSpecialOrder",
         {engine::JavaValue(std::string("P")), engine::JavaValue(std::string("S")),
          engine::JavaValue(std::string("C")), engine::JavaValue(std::string("E"))},
         engine::JavaType::Void},
        {"OfferSpecialOrder",
         [](SdkInterface& sdk) {
             (void)sdk;
             sdk.OfferSpecialOrder("p", "o");
         },
         "activity",
         "offerSpecialOrder",
         {engine::JavaValue(std::string("p")), engine::JavaValue(std::string("o"))},
         engine::JavaType::Void},
        {"DoVerticalPay",
         [](SdkInterface& sdk) {
             (void)sdk;
             // Eight values in call order, with the boolean seventh. The other seven are all
             // strings and could be exchanged without a compile error, so their different letters
             // are what guards the order.
             sdk.DoVerticalPay("c", "m", "s", "p", "n", "d", true, "e");
         },
         "activity",
         "doVerticalPay",
         {engine::JavaValue(std::string("c")), engine::JavaValue(std::string("m")),
          engine::JavaValue(std::string("s")), engine::JavaValue(std::string("p")),
          engine::JavaValue(std::string("n")), engine::JavaValue(std::string("d")), engine::JavaValue(true),
          engine::JavaValue(std::string("e"))},
         engine::JavaType::Void},
        {"TpBind",
         [](SdkInterface& sdk) {
             (void)sdk;
             sdk.TpBind("t");
         },
         "activity",
         "tpBind",
         {engine::JavaValue(std::string("t"))},
         engine::JavaType::Void},
        {"TpUnbind",
         [](SdkInterface& sdk) {
             (void)sdk;
             sdk.TpUnbind("t");
         },
         "activity",
         "tpUnbind",
         {engine::JavaValue(std::string("t"))},
         engine::JavaType::Void},
        {"GetBindTpType",
         [](SdkInterface& sdk) {
             (void)sdk;
             // The expected return type is void although the name starts with Get. The Java call
             // itself hands nothing back, so code that needs the answer cannot take it from this
             // call's Java result.
             sdk.GetBindTpType();
         },
         "activity",
         "getBindTpType",
         {},
         engine::JavaType::Void},
        {"GetKeyboardHeight",
         [](SdkInterface& sdk) {
             (void)sdk;
             // The first row that expects a Java result. The lambda drops what the C++ call
             // returns, so the row pins down the call and its int return type, not what becomes of
             // the number.
             sdk.GetKeyboardHeight();
         },
         "activity",
         "getKeyboardHeight",
         {},
         engine::JavaType::Int},
        {"ShowKeyboard 4",
         [](SdkInterface& sdk) {
             (void)sdk;
             // One int followed by three booleans. The pattern true, false, true catches a swap of
             // the middle flag with either neighbour, but a swap of the first and third would give
             // the same text.
             sdk.ShowKeyboard(3, true, false, true);
         },
         "activity",
         "showKeyboard",
         {engine::JavaValue(int32_t(3)), engine::JavaValue(true), engine::JavaValue(false),
          engine::JavaValue(true)},
         engine::JavaType::Void},
        {"ShowKeyboard 0",
         [](SdkInterface& sdk) {
             (void)sdk;
             // The form without arguments expects an empty list, not the four-argument form filled
             // with defaults. That differs from DoPurchaseWithDefaultMethod, where the missing
             // value is filled in, so the Java side needs both showKeyboard signatures.
             sdk.ShowKeyboard();
         },
         "activity",
         "showKeyboard",
         {},
         engine::JavaType::Void},
        {"HideKeyboard",
         [](SdkInterface& sdk) {
             (void)sdk;
             sdk.HideKeyboard();
         },
         "activity",
         "hideKeyboard",
         {},
         engine::JavaType::Void},
        {"ForceFinishComposing",
         [](SdkInterface& sdk) {
             (void)sdk;
             sdk.ForceFinishComposing();
         },
         "activity",
         "forceFinishComposing",
         {},
         engine::JavaType::Void},
        {"ToggleKeyboard",
         [](SdkInterface& sdk) {
             (void)sdk;
             sdk.ToggleKeyboard();
         },
         "activity",
         "toggleKeyboard",
         {},
         engine::JavaType::Void},
        {"ChangeTopBar",
         [](SdkInterface& sdk) {
             (void)sdk;
             sdk.ChangeTopBar(1);
         },
         "activity",
         "changeTopBar",
         {engine::JavaValue(int32_t(1))},
         engine::JavaType::Void},
        {"InitGooglePlayGamesClient",
         [](SdkInterface& sdk) {
             (void)sdk;
             sdk.InitGooglePlayGamesClient();
         },
         "",
         "",
         {},
         engine::JavaType::Void},
        {"UnlockAchievement",
         [](SdkInterface& sdk) {
             (void)sdk;
             sdk.UnlockAchievement("a", 2);
         },
         "",
         "",
         {},
         engine::JavaType::Void},
        {"GetDeviceID",
         [](SdkInterface& sdk) {
             (void)sdk;
             sdk.GetDeviceID();
         },
         "activity",
         "getDeviceID",
         {},
         engine::JavaType::String},
        {"getLang",
         [](SdkInterface& sdk) {
             (void)sdk;
             sdk.getLang();
         },
         "activity",
         "getLang",
         {},
         engine::JavaType::String},
        {"QuitGame",
         [](SdkInterface& sdk) {
             (void)sdk;
             sdk.QuitGame();
         },
         "activity",
         "quitGame",
         {},
         engine::JavaType::Void},
        {"FbShare 4",
         [](SdkInterface& sdk) {
             (void)sdk;
             // FbShare has two overloads that both end at the Java name fbShare. This one expects
             // four strings; the other expects ten values and starts with a boolean. Only the
             // argument list separates them, so the signature has to be right for the right Java
             // method to be found.
             sdk.FbShare("u", "f", "h", "q");
         },
         "activity",
         "fbShare",
         {engine::JavaValue(std::string("u")), engine::JavaValue(std::string("f")),
          engine::JavaValue(std::string("h")), engine::JavaValue(std::string("q"))},
         engine::JavaType::Void},
        {"TwitterShare 2",
         [](SdkInterface& sdk) {
             (void)sdk;
             // twitterShare is expected with two, four and six strings across three rows. The
             // count alone selects the overload, so dropping or adding an argument would name a
             // different Java method rather than pass a bad value.
             sdk.TwitterShare("u", "f");
         },
         "activity",
         "twitterShare",
         {engine::JavaValue(std::string("u")), engine::JavaValue(std::string("f"))},
         engine::JavaType::Void},
        {"VKShare 2",
         [](SdkInterface& sdk) {
             (void)sdk;
             sdk.VKShare("u", "f");
         },
         "activity",
         "vkShare",
         {engine::JavaValue(std::string("u")), engine::JavaValue(std::string("f"))},
         engine::JavaType::Void},
        {"LineShare 2",
         [](SdkInterface& sdk) {
             (void)sdk;
             sdk.LineShare("u", "f");
         },
         "activity",
         "lineShare",
         {engine::JavaValue(std::string("u")), engine::JavaValue(std::string("f"))},
         engine::JavaType::Void},
        {"FbShare 10",
         [](SdkInterface& sdk) {
             (void)sdk;
             // A boolean, then nine strings in the order of the C++ call. The letters h and q also
             // occur in the four-string FbShare row but at other positions, so neither list can be
             // derived from the other.
             sdk.FbShare(true, "h", "t", "l", "m", "i", "g", "q", "p", "y");
         },
         "activity",
         "fbShare",
         {engine::JavaValue(true), engine::JavaValue(std::string("h")), engine::JavaValue(std::string("t")),
          engine::JavaValue(std::string("l")), engine::JavaValue(std::string("m")),
          engine::JavaValue(std::string("i")), engine::JavaValue(std::string("g")),
          engine::JavaValue(std::string("q")), engine::JavaValue(std::string("p")),
          engine::JavaValue(std::string("y"))},
         engine::JavaType::Void},
        {"TwitterShare 4",
         [](SdkInterface& sdk) {
             (void)sdk;
             sdk.TwitterShare("m", "i", "g", "y");
         },
         "activity",
         "twitterShare",
         {engine::JavaValue(std::string("m")), engine::JavaValue(std::string("i")),
          engine::JavaValue(std::string("g")), engine::JavaValue(std::string("y"))},
         engine::JavaType::Void},
        {"TwitterShare2",
         [](SdkInterface& sdk) {
             (void)sdk;
             // The 2 belongs to the C++ name only: Java still gets twitterShare, now with six
             // strings. Compare getPingRes2 and upLoadGameLogFile2 below, where the 2 is kept in
             // the Java name.
             sdk.TwitterShare2("t", "l", "d", "i", "h", "y");
         },
         "activity",
         "twitterShare",
         {engine::JavaValue(std::string("t")), engine::JavaValue(std::string("l")),
          engine::JavaValue(std::string("d")), engine::JavaValue(std::string("i")),
          engine::JavaValue(std::string("h")), engine::JavaValue(std::string("y"))},
         engine::JavaType::Void},
        {"VKShare 5",
         [](SdkInterface& sdk) {
             (void)sdk;
             // The third argument moves to the front: T, L, M, I, Y is expected as M, T, L, I, Y.
             // The last two stay where they are. As all five are strings, the signature is the
             // same in either order, and only the value text catches a mistake. The two-string
             // VKShare keeps its order, as does the five-string LineShare.
             sdk.VKShare("T", "L", "M", "I", "Y");
         },
         "activity",
         "vkShare",
         {engine::JavaValue(std::string("M")), engine::JavaValue(std::string("T")),
          engine::JavaValue(std::string("L")), engine::JavaValue(std::string("I")),
          engine::JavaValue(std::string("Y"))},
         engine::JavaType::Void},
        {"INSShare",
         [](SdkInterface& sdk) {
             (void)sdk;
             sdk.INSShare("i", "y");
         },
         "activity",
         "insShare",
         {engine::JavaValue(std::string("i")), engine::JavaValue(std::string("y"))},
         engine::JavaType::Void},
        {"LineShare 5",
         [](SdkInterface& sdk) {
             (void)sdk;
             sdk.LineShare("y", "t", "d", "i", "l");
         },
         "activity",
         "lineShare",
         {engine::JavaValue(std::string("y")), engine::JavaValue(std::string("t")),
          engine::JavaValue(std::string("d")), engine::JavaValue(std::string("i")),
          engine::JavaValue(std::string("l"))},
         engine::JavaType::Void},
        {"PopLocalIntentMsg",
         [](SdkInterface& sdk) {
             (void)sdk;
             sdk.PopLocalIntentMsg();
         },
         "activity",
         "popLocalIntentMsg",
         {},
         engine::JavaType::String},
        {"ShowBorgoLikesWindow",
         [](SdkInterface& sdk) {
             (void)sdk;
             sdk.ShowBorgoLikesWindow("u", "i");
         },
         "",
         "",
         {},
         engine::JavaType::Void},
        {"ReportMessage",
         [](SdkInterface& sdk) {
             (void)sdk;
             sdk.ReportMessage("m");
         },
         "activity",
         "reportMessage",
         {engine::JavaValue(std::string("m"))},
         engine::JavaType::Void},
        {"ReportMessageWithPingAddress",
         [](SdkInterface& sdk) {
             (void)sdk;
             sdk.ReportMessageWithPingAddress("m", "a", "p");
         },
         "activity",
         "reportMessageWithPingAddress",
         {engine::JavaValue(std::string("m")), engine::JavaValue(std::string("a")),
          engine::JavaValue(std::string("p"))},
         engine::JavaType::Void},
        {"SetServerNotification",
         [](SdkInterface& sdk) {
             (void)sdk;
             // The setter expects a boolean argument and a void return; the getter in the next row
             // expects no argument and a boolean return. Together they cover a boolean crossing
             // the bridge in each direction.
             sdk.SetServerNotification(true);
         },
         "activity",
         "setServerNotification",
         {engine::JavaValue(true)},
         engine::JavaType::Void},
        {"GetServerNotification",
         [](SdkInterface& sdk) {
             (void)sdk;
             sdk.GetServerNotification();
         },
         "activity",
         "getServerNotification",
         {},
         engine::JavaType::Bool},
        {"AfterAutoLogin",
         [](SdkInterface& sdk) {
             (void)sdk;
             sdk.AfterAutoLogin(false);
         },
         "activity",
         "afterAutoLogin",
         {engine::JavaValue(false)},
         engine::JavaType::Void},
        {"GpgLogin",
         [](SdkInterface& sdk) {
             (void)sdk;
             sdk.GpgLogin();
         },
         "activity",
         "gpgLogin",
         {},
         engine::JavaType::Void},
        {"RestartGame",
         [](SdkInterface& sdk) {
             (void)sdk;
             sdk.RestartGame();
         },
         "",
         "",
         {},
         engine::JavaType::Void},
        {"PickupGallery",
         [](SdkInterface& sdk) {
             (void)sdk;
             sdk.PickupGallery();
         },
         "activity",
         "pickupGallery",
         {},
         engine::JavaType::Void},
        {"GetImageFromAlbum",
         [](SdkInterface& sdk) {
             (void)sdk;
             sdk.GetImageFromAlbum("c");
         },
         "activity",
         "getImageFromAlbum",
         {engine::JavaValue(std::string("c"))},
         engine::JavaType::Void},
        {"ClearAllNotify",
         [](SdkInterface& sdk) {
             (void)sdk;
             sdk.ClearAllNotify();
         },
         "activity",
         "clearAllNotify",
         {},
         engine::JavaType::Void},
        {"DoBeforeSwitch",
         [](SdkInterface& sdk) {
             (void)sdk;
             // The Java name is unrelated to the C++ one: DoBeforeSwitch expects
             // getTpUserGameInfo. A search for one name will not lead to the other, so this row is
             // where the link is written down.
             sdk.DoBeforeSwitch("t");
         },
         "activity",
         "getTpUserGameInfo",
         {engine::JavaValue(std::string("t"))},
         engine::JavaType::Void},
        {"TakePhoto",
         [](SdkInterface& sdk) {
             (void)sdk;
             sdk.TakePhoto();
         },
         "activity",
         "takePhoto",
         {},
         engine::JavaType::Void},
        {"OpenHelperActivity",
         [](SdkInterface& sdk) {
             (void)sdk;
             sdk.OpenHelperActivity("t");
         },
         "activity",
         "openHelperActivity",
         {engine::JavaValue(std::string("t"))},
         engine::JavaType::Void},
        {"OpenHelperActivityWithArticleID",
         [](SdkInterface& sdk) {
             (void)sdk;
             // The longer C++ name maps to the shorter Java name, and the argument type selects
             // the overload: 42 goes over as a 32-bit int. Turning it into the text "42" would
             // select the string overload that the row above uses, and the signature would show
             // the change.
             sdk.OpenHelperActivityWithArticleID(42);
         },
         "activity",
         "openHelperActivity",
         {engine::JavaValue(int32_t(42))},
         engine::JavaType::Void},
        {"GetFbInviteFriendList",
         [](SdkInterface& sdk) {
             (void)sdk;
             sdk.GetFbInviteFriendList();
         },
         "activity",
         "getInvitableFriendList",
         {},
         engine::JavaType::Void},
        {"FbInviteFriends",
         [](SdkInterface& sdk) {
             (void)sdk;
             sdk.FbInviteFriends("m", "f");
         },
         "activity",
         "fbInviteFriends",
         {engine::JavaValue(std::string("m")), engine::JavaValue(std::string("f"))},
         engine::JavaType::Void},
        {"ReadSdcardFile",
         [](SdkInterface& sdk) {
             (void)sdk;
             // Of the three Sdcard calls, reading expects a string back, while writing and
             // deleting expect a boolean. Reading and deleting both take one string, so their
             // signatures differ only in the return type at the end.
             sdk.ReadSdcardFile("p");
         },
         "activity",
         "readSdcardFile",
         {engine::JavaValue(std::string("p"))},
         engine::JavaType::String},
        {"WriteSdcardFile",
         [](SdkInterface& sdk) {
             (void)sdk;
             sdk.WriteSdcardFile("p", "c");
         },
         "activity",
         "writeSdcardFile",
         {engine::JavaValue(std::string("p")), engine::JavaValue(std::string("c"))},
         engine::JavaType::Bool},
        {"DeleteSdcardFile",
         [](SdkInterface& sdk) {
             (void)sdk;
             sdk.DeleteSdcardFile("p");
         },
         "activity",
         "deleteSdcardFile",
         {engine::JavaValue(std::string("p"))},
         engine::JavaType::Bool},
        {"Tracking",
         [](SdkInterface& sdk) {
             (void)sdk;
             sdk.Tracking("e", "j");
         },
         "activity",
         "tracking",
         {engine::JavaValue(std::string("e")), engine::JavaValue(std::string("j"))},
         engine::JavaType::Void},
        {"FbTracking",
         [](SdkInterface& sdk) {
             (void)sdk;
             // 2.5 is a double literal, whereas a plain 2 would be an int and could give another
             // Java type. The number is also exact in binary, so its text form has no rounding to
             // account for.
             sdk.FbTracking("e", 2.5, "j");
         },
         "activity",
         "fbTracking",
         {engine::JavaValue(std::string("e")), engine::JavaValue(2.5), engine::JavaValue(std::string("j"))},
         engine::JavaType::Void},
        {"AfTracking",
         [](SdkInterface& sdk) {
             (void)sdk;
             sdk.AfTracking("e", "j");
         },
         "activity",
         "afTracking",
         {engine::JavaValue(std::string("e")), engine::JavaValue(std::string("j"))},
         engine::JavaType::Void},
        {"FbLoginToUpdateToke",
         [](SdkInterface& sdk) {
             (void)sdk;
             sdk.FbLoginToUpdateToke();
         },
         "activity",
         "fbLoginToUpdateToke",
         {},
         engine::JavaType::Void},
        {"GetPingRes",
         [](SdkInterface& sdk) {
             (void)sdk;
             sdk.GetPingRes("s", true);
         },
         "activity",
         "getPingRes",
         {engine::JavaValue(std::string("s")), engine::JavaValue(true)},
         engine::JavaType::Void},
        {"GetPingRes2",
         [](SdkInterface& sdk) {
             (void)sdk;
             // Four C++ arguments but only two on the Java side: the number 20 and the callback
             // stay out of the expected list. The Java call carries no number that could tie a
             // later answer to its request, so any such pairing has to be kept on the C++ side.
             // The callback body is empty, so running it would have no effect.
             sdk.GetPingRes2(20, "s", false, [](const std::string&) {});
         },
         "activity",
         "getPingRes2",
         {engine::JavaValue(std::string("s")), engine::JavaValue(false)},
         engine::JavaType::Void},
        {"UpLoadGameLogFile",
         [](SdkInterface& sdk) {
             (void)sdk;
             sdk.UpLoadGameLogFile("p", "l");
         },
         "activity",
         "upLoadGameLogFile",
         {engine::JavaValue(std::string("p")), engine::JavaValue(std::string("l"))},
         engine::JavaType::Void},
        {"UpLoadGameLogFile2",
         [](SdkInterface& sdk) {
             (void)sdk;
             // The same pattern as GetPingRes2: 21 and the callback are held back, and the two
             // strings go over in order. The row above expects the same two strings, so the 2 in
             // the Java name is what separates them.
             sdk.UpLoadGameLogFile2(21, "p", "l", [](const std::string&) {});
         },
         "activity",
         "upLoadGameLogFile2",
         {engine::JavaValue(std::string("p")), engine::JavaValue(std::string("l"))},
         engine::JavaType::Void},
        {"CancelPing",
         [](SdkInterface& sdk) {
             (void)sdk;
             // The Java name is shutdownPingAction, not cancelPing, so lower-casing the first
             // letter is not enough to find it.
             sdk.CancelPing();
         },
         "activity",
         "shutdownPingAction",
         {},
         engine::JavaType::Void},
        {"CheckPermission",
         [](SdkInterface& sdk) {
             (void)sdk;
             // Here the leading number does reach Java, in contrast to GetPingRes2, where it is
             // held back. RequestPermission works the same way with 8, so both permission rows
             // expect an int and then a string.
             sdk.CheckPermission(7, "p");
         },
         "activity",
         "checkPermission",
         {engine::JavaValue(int32_t(7)), engine::JavaValue(std::string("p"))},
         engine::JavaType::Void},
        {"RequestPermission",
         [](SdkInterface& sdk) {
             (void)sdk;
             sdk.RequestPermission(8, "p");
         },
         "activity",
         "requestPermission",
         {engine::JavaValue(int32_t(8)), engine::JavaValue(std::string("p"))},
         engine::JavaType::Void},
        {"OpenForum",
         [](SdkInterface& sdk) {
             (void)sdk;
             sdk.OpenForum("t", "u");
         },
         "activity",
         "openForum",
         {engine::JavaValue(std::string("t")), engine::JavaValue(std::string("u"))},
         engine::JavaType::Void},
        {"buySubscribe",
         [](SdkInterface& sdk) {
             (void)sdk;
             sdk.buySubscribe("c", "s", "p");
         },
         "activity",
         "buySubscribe",
         {engine::JavaValue(std::string("c")), engine::JavaValue(std::string("s")),
          engine::JavaValue(std::string("p"))},
         engine::JavaType::Void},
        {"restoreSubscription",
         [](SdkInterface& sdk) {
             (void)sdk;
             sdk.restoreSubscription("c", "s", "p");
         },
         "",
         "",
         {},
         engine::JavaType::Void},
        {"TempFunc",
         [](SdkInterface& sdk) {
             (void)sdk;
             sdk.TempFunc("s");
         },
         "activity",
         "tempFunc",
         {engine::JavaValue(std::string("s"))},
         engine::JavaType::Void},
        {"AndroidOSVersion",
         [](SdkInterface& sdk) {
             (void)sdk;
             sdk.AndroidOSVersion();
         },
         "activity",
         "androidOSVersion",
         {},
         engine::JavaType::Int},
        {"CallIosSDKFunc",
         [](SdkInterface& sdk) {
             (void)sdk;
             sdk.CallIosSDKFunc("t", "j");
         },
         "",
         "",
         {},
         engine::JavaType::Void},
        {"CallIosSDKFunc2",
         [](SdkInterface& sdk) {
             (void)sdk;
             sdk.CallIosSDKFunc2(5, "t", "j", [](const std::string&) {});
         },
         "",
         "",
         {},
         engine::JavaType::Void},
        {"GetIosSDKFuncResult",
         [](SdkInterface& sdk) {
             (void)sdk;
             sdk.GetIosSDKFuncResult("t", "j");
         },
         "",
         "",
         {},
         engine::JavaType::Void},
        {"IsAndroidPad",
         [](SdkInterface& sdk) {
             (void)sdk;
             sdk.IsAndroidPad();
         },
         "activity",
         "isPad",
         {},
         engine::JavaType::Bool},
        {"TrackStart",
         [](SdkInterface& sdk) {
             (void)sdk;
             sdk.TrackStart(99);
         },
         "activity",
         "trackStart",
         {engine::JavaValue(int32_t(99))},
         engine::JavaType::Void},
        {"LogEvent",
         [](SdkInterface& sdk) {
             (void)sdk;
             sdk.LogEvent("s");
         },
         "activity",
         "logEvent",
         {engine::JavaValue(std::string("s"))},
         engine::JavaType::Void},
        {"getTranslateFrontend",
         [](SdkInterface& sdk) {
             (void)sdk;
             // Two ints enclose four strings. The ints are 1 and 2 rather than equal, so
             // exchanging the first and last values would change the text even though the
             // signature would stay the same.
             sdk.getTranslateFrontend(1, "s", "m", "t", "g", 2);
         },
         "activity",
         "getTranslateFrontend",
         {engine::JavaValue(int32_t(1)), engine::JavaValue(std::string("s")),
          engine::JavaValue(std::string("m")), engine::JavaValue(std::string("t")),
          engine::JavaValue(std::string("g")), engine::JavaValue(int32_t(2))},
         engine::JavaType::Void},
        {"bindEmail",
         [](SdkInterface& sdk) {
             (void)sdk;
             // Six strings give the same type list as the six-string twitterShare, so the
             // signature says nothing about their order. The six different letters do that in the
             // text.
             sdk.bindEmail("m", "s", "r", "v", "p", "e");
         },
         "activity",
         "bindEmail",
         {engine::JavaValue(std::string("m")), engine::JavaValue(std::string("s")),
          engine::JavaValue(std::string("r")), engine::JavaValue(std::string("v")),
          engine::JavaValue(std::string("p")), engine::JavaValue(std::string("e"))},
         engine::JavaType::Void},
        {"updateEmailSubscription",
         [](SdkInterface& sdk) {
             (void)sdk;
             sdk.updateEmailSubscription("m", "s");
         },
         "activity",
         "updateEmailSubscription",
         {engine::JavaValue(std::string("m")), engine::JavaValue(std::string("s"))},
         engine::JavaType::Void},
        {"UploadVideo",
         [](SdkInterface& sdk) {
             (void)sdk;
             sdk.UploadVideo();
         },
         "activity",
         "uploadVideo",
         {},
         engine::JavaType::Void},
        {"PlayVideo",
         [](SdkInterface& sdk) {
             (void)sdk;
             sdk.PlayVideo("u");
         },
         "activity",
         "playVideo",
         {engine::JavaValue(std::string("u"))},
         engine::JavaType::Void},
        {"StartVibrator",
         [](SdkInterface& sdk) {
             (void)sdk;
             // The 300 goes over unscaled as a 32-bit int, unlike the delays in the notification
             // rows further down, which are multiplied by 1000 and sent as 64-bit values.
             sdk.StartVibrator(300);
         },
         "activity",
         "startVibrator",
         {engine::JavaValue(int32_t(300))},
         engine::JavaType::Void},
        {"QueryRefillGiftbags",
         [](SdkInterface& sdk) {
             (void)sdk;
             sdk.QueryRefillGiftbags("p");
         },
         "activity",
         "queryRefillGiftbags",
         {engine::JavaValue(std::string("p"))},
         engine::JavaType::Void},
        {"CreateRefillOrder",
         [](SdkInterface& sdk) {
             (void)sdk;
             sdk.CreateRefillOrder("g", "s", "p");
         },
         "activity",
         "createRefillOrder",
         {engine::JavaValue(std::string("g")), engine::JavaValue(std::string("s")),
          engine::JavaValue(std::string("p"))},
         engine::JavaType::Void},
        {"ShareTextToOtherApp",
         [](SdkInterface& sdk) {
             (void)sdk;
             sdk.ShareTextToOtherApp("t", "u");
         },
         "activity",
         "shareTextToOtherApp",
         {engine::JavaValue(std::string("t")), engine::JavaValue(std::string("u"))},
         engine::JavaType::Void},
        {"PostEvent",
         [](SdkInterface& sdk) {
             (void)sdk;
             sdk.PostEvent("s");
         },
         "activity",
         "postEvent",
         {engine::JavaValue(std::string("s"))},
         engine::JavaType::Void},
        {"ShareVideoToFB",
         [](SdkInterface& sdk) {
             (void)sdk;
             sdk.ShareVideoToFB("v", "h", "t");
         },
         "activity",
         "shareVideoToFB",
         {engine::JavaValue(std::string("v")), engine::JavaValue(std::string("h")),
          engine::JavaValue(std::string("t"))},
         engine::JavaType::Void},
        {"GetInviterInfo",
         [](SdkInterface& sdk) {
             (void)sdk;
             sdk.GetInviterInfo();
         },
         "activity",
         "getInviterInfo",
         {},
         engine::JavaType::Void},
        {"DownloadImageToAlbum",
         [](SdkInterface& sdk) {
             (void)sdk;
             sdk.DownloadImageToAlbum("i");
         },
         "activity",
         "downloadImageToAlbum",
         {engine::JavaValue(std::string("i"))},
         engine::JavaType::Void},
        {"queryUserEmail",
         [](SdkInterface& sdk) {
             (void)sdk;
             // The three user email rows share one argument order: p comes first, and only
             // bindUserEmail adds m behind it. bindEmail above starts with m instead, so its
             // argument list is no pattern for these.
             sdk.queryUserEmail("p");
         },
         "activity",
         "queryUserEmail",
         {engine::JavaValue(std::string("p"))},
         engine::JavaType::Void},
        {"bindUserEmail",
         [](SdkInterface& sdk) {
             (void)sdk;
             sdk.bindUserEmail("p", "m");
         },
         "activity",
         "bindUserEmail",
         {engine::JavaValue(std::string("p")), engine::JavaValue(std::string("m"))},
         engine::JavaType::Void},
        {"unbindUserEmail",
         [](SdkInterface& sdk) {
             (void)sdk;
             sdk.unbindUserEmail("p");
         },
         "activity",
         "unbindUserEmail",
         {engine::JavaValue(std::string("p"))},
         engine::JavaType::Void},
        {"queryGooglePrice",
         [](SdkInterface& sdk) {
             (void)sdk;
             sdk.queryGooglePrice(true);
         },
         "activity",
         "queryGooglePrice",
         {engine::JavaValue(true)},
         engine::JavaType::Void},
        {"isAvailableIOS14",
         [](SdkInterface& sdk) {
             (void)sdk;
             sdk.isAvailableIOS14();
         },
         "",
         "",
         {},
         engine::JavaType::Void},
        {"isATTStatusAuthorized",
         [](SdkInterface& sdk) {
             (void)sdk;
             sdk.isATTStatusAuthorized();
         },
         "",
         "",
         {},
         engine::JavaType::Void},
        {"InitGMChatSystem",
         [](SdkInterface& sdk) {
             (void)sdk;
             // Three different ints, so any exchange among them shows in the text. The signature
             // could not catch it, as all three have the same type.
             sdk.InitGMChatSystem(1080, 1920, 40);
         },
         "activity",
         "initGMChatSystem",
         {engine::JavaValue(int32_t(1080)), engine::JavaValue(int32_t(1920)), engine::JavaValue(int32_t(40))},
         engine::JavaType::Void},
        {"ShowGMChatView",
         [](SdkInterface& sdk) {
             (void)sdk;
             sdk.ShowGMChatView("e", "c");
         },
         "activity",
         "showGMChatView",
         {engine::JavaValue(std::string("e")), engine::JavaValue(std::string("c"))},
         engine::JavaType::Void},
        {"HideGMChatView",
         [](SdkInterface& sdk) {
             (void)sdk;
             sdk.HideGMChatView();
         },
         "activity",
         "hideGMChatView",
         {},
         engine::JavaType::Void},
        {"SetPlayerInfo",
         [](SdkInterface& sdk) {
             (void)sdk;
             sdk.SetPlayerInfo("i", "n", "d");
         },
         "activity",
         "setPlayerInfo",
         {engine::JavaValue(std::string("i")), engine::JavaValue(std::string("n")),
          engine::JavaValue(std::string("d"))},
         engine::JavaType::Void},
        {"getCurrDomain",
         [](SdkInterface& sdk) {
             (void)sdk;
             // C++ has Curr where Java has Current, so the two names differ by more than the case
             // of a first letter.
             sdk.getCurrDomain();
         },
         "activity",
         "getCurrentDomain",
         {},
         engine::JavaType::String},
        {"LogGameLoginEvent",
         [](SdkInterface& sdk) {
             (void)sdk;
             sdk.LogGameLoginEvent("i", 3, "v");
         },
         "activity",
         "logGameLoginEvent",
         {engine::JavaValue(std::string("i")), engine::JavaValue(int32_t(3)),
          engine::JavaValue(std::string("v"))},
         engine::JavaType::Void},
        {"CallSdkMethod",
         [](SdkInterface& sdk) {
             (void)sdk;
             // Both strings go to quorlCallSdk as they are. Login 11 uses the same Java method
             // with a fixed first string. GetSdkResult takes the same pair of strings but goes to
             // getSdkResult and expects a string back, so the two are not interchangeable.
             sdk.CallSdkMethod("m", "p");
         },
         "activity",
         "quorlCallSdk",
         {engine::JavaValue(std::string("m")), engine::JavaValue(std::string("p"))},
         engine::JavaType::Void},
        {"IsGooglePlayGamesOnPC",
         [](SdkInterface& sdk) {
             (void)sdk;
             sdk.IsGooglePlayGamesOnPC("p");
         },
         "",
         "",
         {},
         engine::JavaType::Void},
        {"GetSdkResult",
         [](SdkInterface& sdk) {
             (void)sdk;
             sdk.GetSdkResult("m", "p");
         },
         "activity",
         "getSdkResult",
         {engine::JavaValue(std::string("m")), engine::JavaValue(std::string("p"))},
         engine::JavaType::String},
        {"CallGMNative",
         [](SdkInterface& sdk) {
             (void)sdk;
             sdk.CallGMNative("p");
         },
         "activity",
         "callGMNative",
         {engine::JavaValue(std::string("p"))},
         engine::JavaType::Void},
        {"SendNotification full",
         [](SdkInterface& sdk) {
             (void)sdk;
             // These calls do not go through sdk; the lambda still takes it so that it has the
             // same parameters as the others, and the cast to void avoids an unused-parameter
             // warning. The row gives values that shorter forms leave to defaults, so it shows the
             // mapping: 60 becomes 60000, M is sent twice, the flags true, false, true become the
             // ints 1, 0, 1, and the colour {1, 0, 0, 1} becomes 16711680. That is 255 * 65536,
             // red in the highest of three bytes, with alpha left out.
             LocalNotification::SendNotification(5, 60, "T", "M", "S", engine::Color{1, 0, 0, 1}, "J", "F",
                                                 "N", true, false, true, "B", 1);
         },
         "notification",
         "SetNotification",
         {engine::JavaValue(int32_t(5)), engine::JavaValue(int64_t(60000)),
          engine::JavaValue(std::string("T")), engine::JavaValue(std::string("M")),
          engine::JavaValue(std::string("M")), engine::JavaValue(std::string("S")),
          engine::JavaValue(int32_t(1)), engine::JavaValue(int32_t(0)), engine::JavaValue(int32_t(1)),
          engine::JavaValue(std::string("B")), engine::JavaValue(std::string("ic_stat_name")),
          engine::JavaValue(int32_t(16711680)), engine::JavaValue(int32_t(1)),
          engine::JavaValue(std::string("J")), engine::JavaValue(std::string("F")),
          engine::JavaValue(std::string("N"))},
         engine::JavaType::Void},
        {"SendNotification short",
         [](SdkInterface& sdk) {
             (void)sdk;
             // Only four arguments are given, so the rest show defaults: the three flags become 1,
             // the number after the colour becomes 2, and the colour is 8421504. That is 128 *
             // 65536 + 128 * 256 + 128, a grey with each channel at 128. The delay 1.5 becomes
             // 1500, so the fraction must survive until after the multiplication by 1000; cutting
             // it to whole seconds first would give 1000.
             LocalNotification::SendNotification(6, 1.5, "T", "M");
         },
         "notification",
         "SetNotification",
         {engine::JavaValue(int32_t(6)), engine::JavaValue(int64_t(1500)),
          engine::JavaValue(std::string("T")), engine::JavaValue(std::string("M")),
          engine::JavaValue(std::string("M")), engine::JavaValue(std::string("")),
          engine::JavaValue(int32_t(1)), engine::JavaValue(int32_t(1)), engine::JavaValue(int32_t(1)),
          engine::JavaValue(std::string("")), engine::JavaValue(std::string("ic_stat_name")),
          engine::JavaValue(int32_t(8421504)), engine::JavaValue(int32_t(2)),
          engine::JavaValue(std::string("")), engine::JavaValue(std::string("")),
          engine::JavaValue(std::string(""))},
         engine::JavaType::Void},
        {"SendNotification2",
         [](SdkInterface& sdk) {
             (void)sdk;
             // Adds a colour and J to the short form. Green {0, 1, 0, 1} gives 255 * 256 = 65280.
             // The colour is fifth in the C++ call but twelfth in the Java list, and J is
             // fourteenth; the C++ side fills the places between.
             LocalNotification::SendNotification2(7, 2, "T", "M", engine::Color{0, 1, 0, 1}, "J");
         },
         "notification",
         "SetNotification",
         {engine::JavaValue(int32_t(7)), engine::JavaValue(int64_t(2000)),
          engine::JavaValue(std::string("T")), engine::JavaValue(std::string("M")),
          engine::JavaValue(std::string("M")), engine::JavaValue(std::string("")),
          engine::JavaValue(int32_t(1)), engine::JavaValue(int32_t(1)), engine::JavaValue(int32_t(1)),
          engine::JavaValue(std::string("")), engine::JavaValue(std::string("ic_stat_name")),
          engine::JavaValue(int32_t(65280)), engine::JavaValue(int32_t(2)),
          engine::JavaValue(std::string("J")), engine::JavaValue(std::string("")),
          engine::JavaValue(std::string(""))},
         engine::JavaType::Void},
        {"SendNotification3",
         [](SdkInterface& sdk) {
             (void)sdk;
             // Adds F to the arguments of SendNotification2, and it lands in the fifteenth place.
             // The numbered variants 2 to 6 all expect SetNotification with sixteen values, so the
             // Java signature stays fixed while the C++ forms grow.
             LocalNotification::SendNotification3(7, 2, "T", "M", engine::Color{0, 1, 0, 1}, "J", "F");
         },
         "notification",
         "SetNotification",
         {engine::JavaValue(int32_t(7)), engine::JavaValue(int64_t(2000)),
          engine::JavaValue(std::string("T")), engine::JavaValue(std::string("M")),
          engine::JavaValue(std::string("M")), engine::JavaValue(std::string("")),
          engine::JavaValue(int32_t(1)), engine::JavaValue(int32_t(1)), engine::JavaValue(int32_t(1)),
          engine::JavaValue(std::string("")), engine::JavaValue(std::string("ic_stat_name")),
          engine::JavaValue(int32_t(65280)), engine::JavaValue(int32_t(2)),
          engine::JavaValue(std::string("J")), engine::JavaValue(std::string("F")),
          engine::JavaValue(std::string(""))},
         engine::JavaType::Void},
        {"SendNotification4",
         [](SdkInterface& sdk) {
             (void)sdk;
             // S is inserted before the colour, not added at the end, so the arguments after it
             // shift by one against SendNotification3. In the Java list it takes the sixth place,
             // right after the doubled M.
             LocalNotification::SendNotification4(7, 2, "T", "M", "S", engine::Color{0, 1, 0, 1}, "J", "F");
         },
         "notification",
         "SetNotification",
         {engine::JavaValue(int32_t(7)), engine::JavaValue(int64_t(2000)),
          engine::JavaValue(std::string("T")), engine::JavaValue(std::string("M")),
          engine::JavaValue(std::string("M")), engine::JavaValue(std::string("S")),
          engine::JavaValue(int32_t(1)), engine::JavaValue(int32_t(1)), engine::JavaValue(int32_t(1)),
          engine::JavaValue(std::string("")), engine::JavaValue(std::string("ic_stat_name")),
          engine::JavaValue(int32_t(65280)), engine::JavaValue(int32_t(2)),
          engine::JavaValue(std::string("J")), engine::JavaValue(std::string("F")),
          engine::JavaValue(std::string(""))},
         engine::JavaType::Void},
        {"SendNotification5",
         [](SdkInterface& sdk) {
             (void)sdk;
             // N fills the sixteenth and last place. The flags are still not given and stay at 1,
             // 1, 1, and the number after the colour stays at 2.
             LocalNotification::SendNotification5(7, 2, "T", "M", "S", engine::Color{0, 1, 0, 1}, "J", "F",
                                                  "N");
         },
         "notification",
         "SetNotification",
         {engine::JavaValue(int32_t(7)), engine::JavaValue(int64_t(2000)),
          engine::JavaValue(std::string("T")), engine::JavaValue(std::string("M")),
          engine::JavaValue(std::string("M")), engine::JavaValue(std::string("S")),
          engine::JavaValue(int32_t(1)), engine::JavaValue(int32_t(1)), engine::JavaValue(int32_t(1)),
          engine::JavaValue(std::string("")), engine::JavaValue(std::string("ic_stat_name")),
          engine::JavaValue(int32_t(65280)), engine::JavaValue(int32_t(2)),
          engine::JavaValue(std::string("J")), engine::JavaValue(std::string("F")),
          engine::JavaValue(std::string("N"))},
         engine::JavaType::Void},
        {"SendNotification6",
         [](SdkInterface& sdk) {
             (void)sdk;
             // B comes last in the C++ call but tenth in the Java list, between the flags and
             // ic_stat_name. Forwarding the arguments in their C++ order would put it after N.
             LocalNotification::SendNotification6(7, 2, "T", "M", "S", engine::Color{0, 1, 0, 1}, "J", "F",
                                                  "N", "B");
         },
         "notification",
         "SetNotification",
         {engine::JavaValue(int32_t(7)), engine::JavaValue(int64_t(2000)),
          engine::JavaValue(std::string("T")), engine::JavaValue(std::string("M")),
          engine::JavaValue(std::string("M")), engine::JavaValue(std::string("S")),
          engine::JavaValue(int32_t(1)), engine::JavaValue(int32_t(1)), engine::JavaValue(int32_t(1)),
          engine::JavaValue(std::string("B")), engine::JavaValue(std::string("ic_stat_name")),
          engine::JavaValue(int32_t(65280)), engine::JavaValue(int32_t(2)),
          engine::JavaValue(std::string("J")), engine::JavaValue(std::string("F")),
          engine::JavaValue(std::string("N"))},
         engine::JavaType::Void},
        {"SendRepeatingNotification bools",
         [](SdkInterface& sdk) {
             (void)sdk;
             // The repeating form has its own Java method, also with sixteen values but laid out
             // differently: the interval, 3600 turned into 3600000, comes seventh, ahead of the
             // flags, and the number that follows the colour in SetNotification is absent. The
             // flags are the opposite of those in the full SendNotification row, so between the
             // two rows each is seen as 0 and as 1. Blue in the lowest byte gives 255. Both times
             // are 64-bit, since a 32-bit count of milliseconds would overflow after about 24.8
             // days.
             LocalNotification::SendRepeatingNotification(8, 10, 3600, "T", "M", "S",
                                                          engine::Color{0, 0, 1, 1}, "J", "F", "N", false,
                                                          true, false, "B");
         },
         "notification",
         "SetRepeatingNotification",
         {engine::JavaValue(int32_t(8)), engine::JavaValue(int64_t(10000)),
          engine::JavaValue(std::string("T")), engine::JavaValue(std::string("M")),
          engine::JavaValue(std::string("M")), engine::JavaValue(std::string("S")),
          engine::JavaValue(int64_t(3600000)), engine::JavaValue(int32_t(0)), engine::JavaValue(int32_t(1)),
          engine::JavaValue(int32_t(0)), engine::JavaValue(std::string("B")),
          engine::JavaValue(std::string("ic_stat_name")), engine::JavaValue(int32_t(255)),
          engine::JavaValue(std::string("J")), engine::JavaValue(std::string("F")),
          engine::JavaValue(std::string("N"))},
         engine::JavaType::Void},
        {"SendRepeatingNotification",
         [](SdkInterface& sdk) {
             (void)sdk;
             // Without the trailing booleans and string, the three flags default to 1, as in the
             // short SendNotification form. The values up to the interval and from ic_stat_name on
             // match the row above, so the two rows differ only in what the defaults supply.
             LocalNotification::SendRepeatingNotification(8, 10, 3600, "T", "M", "S",
                                                          engine::Color{0, 0, 1, 1}, "J", "F", "N");
         },
         "notification",
         "SetRepeatingNotification",
         {engine::JavaValue(int32_t(8)), engine::JavaValue(int64_t(10000)),
          engine::JavaValue(std::string("T")), engine::JavaValue(std::string("M")),
          engine::JavaValue(std::string("M")), engine::JavaValue(std::string("S")),
          engine::JavaValue(int64_t(3600000)), engine::JavaValue(int32_t(1)), engine::JavaValue(int32_t(1)),
          engine::JavaValue(int32_t(1)), engine::JavaValue(std::string("")),
          engine::JavaValue(std::string("ic_stat_name")), engine::JavaValue(int32_t(255)),
          engine::JavaValue(std::string("J")), engine::JavaValue(std::string("F")),
          engine::JavaValue(std::string("N"))},
         engine::JavaType::Void},
        {"CancelNotification",
         [](SdkInterface& sdk) {
             (void)sdk;
             // 12 goes over as a 32-bit int, the type the sending rows use for their first
             // argument. Methods on the notification receiver keep a capital first letter, unlike
             // those on activity and clipboard, so lower-casing the name here would break the
             // match.
             LocalNotification::CancelNotification(12);
         },
         "notification",
         "CancelNotification",
         {engine::JavaValue(int32_t(12))},
         engine::JavaType::Void},
        {"CancelAllNotifications",
         [](SdkInterface& sdk) {
             (void)sdk;
             LocalNotification::CancelAllNotifications();
         },
         "notification",
         "CancelAll",
         {},
         engine::JavaType::Void},
        {"UniClipboard.SetText",
         [](SdkInterface& sdk) {
             (void)sdk;
             UniClipboard::SetText("clip");
         },
         "clipboard",
         "setText",
         {engine::JavaValue(std::string("clip"))},
         engine::JavaType::Void},
        {"UniClipboard.GetText",
         [](SdkInterface& sdk) {
             (void)sdk;
             // The string result is dropped by the lambda, so this row does not show that text set
             // by the row above comes back; it stands for one call on its own.
             UniClipboard::GetText();
         },
         "clipboard",
         "getText",
         {},
         engine::JavaType::String},
    };
}

}  // namespace qeltest
