// Scene-wide render settings: fog and ambient lighting.
#pragma once

#include "engine/math.h"

namespace engine {

enum class AmbientMode { Skybox = 0, Trilight = 1, Flat = 3, Custom = 4 };

struct RenderSettings {
    static inline bool fog = false;
    static inline AmbientMode ambientMode = AmbientMode::Skybox;
    static inline Color ambientSkyColor{0.212f, 0.227f, 0.259f, 1.0f};
    static inline Color ambientLight{0.212f, 0.227f, 0.259f, 1.0f};
};

}  // namespace engine
