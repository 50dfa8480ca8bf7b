// Cancels the game's local notifications when it comes to the foreground and
// tells scripts about pause and resume. Start-up only needs Reset so far.
#pragma once

#include "engine/scene.h"
#include "support/Callback.h"

namespace qel {

class NotificationInterface : public engine::MonoBehaviour {
    ENGINE_OBJECT(NotificationInterface)
  public:
    static NotificationInterface* Instance();
    using NotifyCallback = Callback<void(bool paused)>;
    NotifyCallback onAppPause;
    void Reset() { onAppPause = nullptr; }
};

}  // namespace qel
