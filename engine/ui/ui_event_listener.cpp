/*
 * Returns an object's existing listener or adds one, so repeated calls share the same callbacks.
 */
#include "engine/ui/ui_event_listener.h"

namespace engine {

ENGINE_DEFINE_TYPE(UIEventListener, MonoBehaviour)

UIEventListener* UIEventListener::Get(GameObject* go) {
    if (!go || go->IsDestroyed()) return nullptr;
    if (auto* l = go->GetComponent<UIEventListener>()) return l;
    return go->AddComponent<UIEventListener>();
}

}  // namespace engine
