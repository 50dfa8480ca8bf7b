// Animation events: a marker on a clip names a method and carries
// parameters; when playback passes it the engine raises it on the object.
#pragma once

#include <string>

#include "engine/scene.h"

namespace engine {

struct AnimationEvent {
    std::string functionName;
    std::string stringParameter;
    float floatParameter = 0;
    int intParameter = 0;
    float time = 0;
};

struct AnimationEvents {
    // Delivers the event to every active behaviour of the object.
    static void Raise(GameObject* go, const AnimationEvent& e);
};

}  // namespace engine
