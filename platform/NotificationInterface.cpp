/*
 * Walks the id list kept in the player preferences, asks LocalNotification to cancel each id, and
 * writes back only those whose cancel threw. The walk runs at construction and after each resume,
 * and the stored list carries failed ids from one run to the next.
 */
#include "platform/NotificationInterface.h"

#include <charconv>

#include "core/ComponentSingleton.h"
#include "engine/prefs.h"
#include "platform/LocalNotification.h"
#include "support/QELLog.h"

namespace qel {

ENGINE_DEFINE_TYPE(NotificationInterface, engine::MonoBehaviour)

NotificationInterface* NotificationInterface::Instance() {
    return ComponentSingleton<NotificationInterface>::Get();
}

NotificationInterface::NotificationInterface() {
    CleanNotification();
}

void NotificationInterface::OnApplicationPause(bool paused) {
    // The listener runs first, so ids it stores during a resume are cancelled in the same pass.
    if (onAppPause) onAppPause(paused);
    if (!paused) CleanNotification();
}

void NotificationInterface::CleanNotification() {
    const std::string ids = engine::PlayerPrefs::GetString(NOTIFY_IDS_KEY, "");
    QELLog::Debug("NotificationInterface", "clear all {0}", ids);
    std::string kept;
    size_t start = 0;
    // The last part sets start to size + 1, which ends the loop; an empty list yields one empty
    // part, skipped below.
    while (start <= ids.size()) {
        size_t end = ids.find('|', start);
        if (end == std::string::npos) end = ids.size();
        const std::string_view part = std::string_view(ids).substr(start, end - start);
        start = end + 1;
        int32_t id = 0;
        auto [p, ec] = std::from_chars(part.data(), part.data() + part.size(), id);
        // "3|x|7" cancels 3 and 7; x, like a number too big for int32_t, is dropped from the list.
        if (part.empty() || ec != std::errc() || p != part.data() + part.size()) continue;
        try {
            LocalNotification::CancelNotification(id);
        } catch (const std::exception& e) {
            QELLog::Error("NotificationInterface", "cancel {0} failed: {1}", id, e.what());
            if (!kept.empty()) kept += '|';
            kept.append(part);
        }
    }
    engine::PlayerPrefs::SetString(NOTIFY_IDS_KEY, kept);
}

}  // namespace qel
