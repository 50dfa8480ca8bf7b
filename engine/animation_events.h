// Raising animation events on the behaviours of an object.
#pragma once

#include <string>

#include "engine/animation_event.h"
#include "engine/scene.h"

namespace engine {

struct AnimationEvents {
    // Delivers the event to every active behaviour of the object.
    static void Raise(GameObject* go, const AnimationEvent& e);
};

}  // namespace engine
