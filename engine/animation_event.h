// A marker on an animation clip: it names a method and carries parameters;
// when playback passes its time the engine raises it on the object. One
// definition for the clips that hold it and the objects that receive it.
#pragma once

#include <string>

namespace engine {

struct AnimationEvent {
    std::string functionName;
    std::string stringParameter;
    float floatParameter = 0;
    int intParameter = 0;
    float time = 0;
};

}  // namespace engine
