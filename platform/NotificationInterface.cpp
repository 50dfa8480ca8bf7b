#include "platform/NotificationInterface.h"

#include "core/ComponentSingleton.h"

namespace qel {

ENGINE_DEFINE_TYPE(NotificationInterface, engine::MonoBehaviour)

NotificationInterface* NotificationInterface::Instance() {
    return ComponentSingleton<NotificationInterface>::Get();
}

}  // namespace qel
