// Cancels the game's local notifications whenever it comes to the
// foreground (so they only fire while it is away) and tells scripts about
// pause and resume.
#pragma once

#include <string>

#include "engine/scene.h"
#include "support/Callback.h"

namespace qel {

class NotificationInterface : public engine::MonoBehaviour {
    ENGINE_OBJECT(NotificationInterface)
  public:
    // Preference key of the scheduled ids, decimal and "|"-separated.
    static inline const std::string NOTIFY_IDS_KEY = "vorlix_borgo_notify_ids";

    static NotificationInterface* Instance();
    using NotifyCallback = Callback<void(bool paused)>;
    NotifyCallback onAppPause;

    NotificationInterface();
    void Reset() { onAppPause = nullptr; }
    void OnApplicationPause(bool paused) override;
    // Cancels every listed id. An id whose cancel fails stays listed for the
    // next time; the others leave the list.
    void CleanNotification();
};

}  // namespace qel
