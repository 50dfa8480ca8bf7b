/*
 * Schedules and cancels notifications through static methods of a Java plug-in. The numbered
 * senders and the short overloads only fill in arguments and end in one of two full methods, one
 * for single and one for repeating notifications. Those turn seconds into milliseconds and the
 * colour into packed RGB before the Java call; a time that cannot be converted is logged and
 * nothing is sent.
 */
#include "platform/LocalNotification.h"

#include <algorithm>
#include <cmath>

#include "engine/java.h"
#include "support/QELLog.h"

namespace qel {

namespace {

// The handle is made anew for each call, from the class name as it stands at that moment.
engine::AndroidJavaClass Plugin() {
    return engine::AndroidJavaClass(LocalNotification::fullClassName);
}

// Maps 0..1 to 0..255 and clamps what lies outside, so a channel can never spill into its
// neighbour in ToRgb. 0.5 gives 127.5, which rounds to 128.
int32_t Channel(float v) {
    if (!(v > 0)) return 0;  // also NaN
    if (v >= 1) return 255;
    return static_cast<int32_t>(std::nearbyint(double(v) * 255.0));
}

// True means the caller must stop; ms is set only when the result is false.
bool Refused(const char* what, double seconds, int64_t& ms) {
    if (LocalNotification::ToMillis(seconds, ms)) return false;
    QELLog::Error("LocalNotification", "{0}: refused, {1} seconds is no time", what, seconds);
    return true;
}

}  // namespace

// Packs as 0xRRGGBB and drops alpha: red 1, green 0.5, blue 0 gives 0xFF8000.
int32_t LocalNotification::ToRgb(engine::Color c) {
    return (Channel(c.r) << 16) | (Channel(c.g) << 8) | Channel(c.b);
}

// Returns false, with ms untouched, for NaN, infinity or a value outside int64_t, where the cast
// would be undefined. Negative times in range pass: -1 gives -1000.
bool LocalNotification::ToMillis(double seconds, int64_t& ms) {
    const double v = seconds * 1000.0;
    // 2^63 is the first double past the range.
    if (!std::isfinite(v) || v >= 9223372036854775808.0 || v < -9223372036854775808.0) return false;
    // The cast drops the fraction toward zero, so 1.9 ms becomes 1.
    ms = static_cast<int64_t>(v);
    return true;
}

void LocalNotification::SendNotification(int32_t id, double delay, S title, S message, S subText,
                                         engine::Color bgColor, S summaryJson, S frontendParams, S soundName,
                                         bool sound, bool vibrate, bool lights, S bigIcon,
                                         int32_t executeMode) {
    int64_t ms = 0;
    if (Refused("SendNotification", delay, ms)) return;
    // Arguments are matched by position, so their order and number have to agree with the Java
    // method. The message fills two neighbouring places, and the switches travel as 1 or 0.
    Plugin().CallStatic("SetNotification", id, ms, title, message, message, subText, int32_t(sound ? 1 : 0),
                        int32_t(vibrate ? 1 : 0), int32_t(lights ? 1 : 0), bigIcon, SMALL_ICON,
                        ToRgb(bgColor), executeMode, summaryJson, frontendParams, soundName);
}

// Sub text, summary, parameters and sound name go out as empty strings, with the default colour.
void LocalNotification::SendNotification(int32_t id, double delay, S title, S message) {
    SendNotification(id, delay, title, message, "", DEFAULT_COLOR, "", "", "");
}
void LocalNotification::SendNotification2(int32_t id, double delay, S title, S message, engine::Color color,
                                          S summaryJson) {
    SendNotification(id, delay, title, message, "", color, summaryJson, "", "");
}
void LocalNotification::SendNotification3(int32_t id, double delay, S title, S message, engine::Color color,
                                          S summaryJson, S frontendParams) {
    SendNotification(id, delay, title, message, "", color, summaryJson, frontendParams, "");
}
void LocalNotification::SendNotification4(int32_t id, double delay, S title, S message, S subText,
                                          engine::Color color, S summaryJson, S frontendParams) {
    SendNotification(id, delay, title, message, subText, color, summaryJson, frontendParams, "");
}
void LocalNotification::SendNotification5(int32_t id, double delay, S title, S message, S subText,
                                          engine::Color color, S summaryJson, S frontendParams, S soundName) {
    SendNotification(id, delay, title, message, subText, color, summaryJson, frontendParams, soundName);
}
void LocalNotification::SendNotification6(int32_t id, double delay, S title, S message, S subText,
                                          engine::Color color, S summaryJson, S frontendParams, S soundName,
                                          S bigIcon) {
    // The three switches stand before bigIcon in the full method, so they have to be spelled out
    // here to reach it.
    SendNotification(id, delay, title, message, subText, color, summaryJson, frontendParams, soundName, true,
                     true, true, bigIcon);
}

void LocalNotification::SendRepeatingNotification(int32_t id, double delay, double timeout, S title,
                                                  S message, S subText, engine::Color bgColor, S summaryJson,
                                                  S frontendParams, S soundName, bool sound, bool vibrate,
                                                  bool lights, S bigIcon) {
    int64_t ms = 0, repeatMs = 0;
    // Both times must convert before anything is sent. A bad delay ends the test at once, so only
    // one error is logged even if timeout is bad too.
    if (Refused("SendRepeatingNotification", delay, ms) ||
        Refused("SendRepeatingNotification", timeout, repeatMs))
        return;
    // Unlike the single notification, this call carries the repeat interval after the sub text and
    // has no execute mode.
    Plugin().CallStatic("SetRepeatingNotification", id, ms, title, message, message, subText, repeatMs,
                        int32_t(sound ? 1 : 0), int32_t(vibrate ? 1 : 0), int32_t(lights ? 1 : 0), bigIcon,
                        SMALL_ICON, ToRgb(bgColor), summaryJson, frontendParams, soundName);
}

// Shorter form with sound, vibration and lights all switched on.
void LocalNotification::SendRepeatingNotification(int32_t id, double delay, double timeout, S title,
                                                  S message, S subText, engine::Color bgColor, S summaryJson,
                                                  S frontendParams, S soundName, S bigIcon) {
    SendRepeatingNotification(id, delay, timeout, title, message, subText, bgColor, summaryJson,
                              frontendParams, soundName, true, true, true, bigIcon);
}

// The id is passed on as it is, so a caller that wants to cancel has to keep the number it used
// for sending.
void LocalNotification::CancelNotification(int32_t id) {
    Plugin().CallStatic("CancelNotification", id);
}

void LocalNotification::CancelAllNotifications() {
    Plugin().CallStatic("CancelAll");
}

}  // namespace qel
