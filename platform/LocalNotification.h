// Local (device) notifications through the Java notification plug-in: four
// static Java calls, the whole contract with the plug-in.
#pragma once

#include <cstdint>
#include <string>

#include "engine/math.h"

namespace qel {

// How precisely the device alarm fires; passed through as an integer.
enum class NotificationExecuteMode : int32_t { Inexact = 0, Exact = 1, ExactAndAllowWhileIdle = 2 };

class LocalNotification {
  public:
    using S = const std::string&;
    // Full name of the plug-in's Java class (a setting of the build).
    static inline std::string fullClassName = "com.quelmora.notification.LocalNotificationPlugin";
    static inline const std::string SMALL_ICON = "ic_stat_name";
    static constexpr engine::Color DEFAULT_COLOR{0.5f, 0.5f, 0.5f, 1.0f};

    // 0xRRGGBB: each channel clamped to 0-1, times 255, rounded half to even.
    static int32_t ToRgb(engine::Color c);
    // Seconds to milliseconds; false (and nothing sent) for a delay that is
    // not finite or does not fit.
    static bool ToMillis(double seconds, int64_t& ms);

    static void SendNotification(
        int32_t id, double delay, S title, S message, S subText, engine::Color bgColor, S summaryJson,
        S frontendParams, S soundName, bool sound = true, bool vibrate = true, bool lights = true,
        S bigIcon = {}, int32_t executeMode = int32_t(NotificationExecuteMode::ExactAndAllowWhileIdle));
    static void SendNotification(int32_t id, double delay, S title, S message);
    static void SendNotification2(int32_t id, double delay, S title, S message, engine::Color color,
                                  S summaryJson);
    static void SendNotification3(int32_t id, double delay, S title, S message, engine::Color color,
                                  S summaryJson, S frontendParams);
    static void SendNotification4(int32_t id, double delay, S title, S message, S subText,
                                  engine::Color color, S summaryJson, S frontendParams);
    static void SendNotification5(int32_t id, double delay, S title, S message, S subText,
                                  engine::Color color, S summaryJson, S frontendParams, S soundName);
    static void SendNotification6(int32_t id, double delay, S title, S message, S subText,
                                  engine::Color color, S summaryJson, S frontendParams, S soundName,
                                  S bigIcon);

    static void SendRepeatingNotification(int32_t id, double delay, double timeout, S title, S message,
                                          S subText, engine::Color bgColor, S summaryJson, S frontendParams,
                                          S soundName, bool sound, bool vibrate, bool lights, S bigIcon = {});
    static void SendRepeatingNotification(int32_t id, double delay, double timeout, S title, S message,
                                          S subText, engine::Color bgColor, S summaryJson, S frontendParams,
                                          S soundName, S bigIcon = {});

    static void CancelNotification(int32_t id);
    static void CancelAllNotifications();
};

}  // namespace qel
