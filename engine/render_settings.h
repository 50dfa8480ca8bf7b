// Scene-wide render settings: fog, ambient lighting and reflections.
#pragma once

#include <memory>

#include "engine/math.h"

namespace engine {

// Forward declarations are enough here, since shared_ptr can hold an incomplete type.
class Cubemap;
class Material;
enum class DefaultReflectionMode { Skybox = 0, Custom = 1 };

// The values skip 2, so don't use them as a dense array index or loop over them.
enum class AmbientMode { Skybox = 0, Trilight = 1, Flat = 3, Custom = 4 };

// One set of values for the whole program; a change lasts until something assigns again. Being
// inline, the members need no definition in a source file.
struct RenderSettings {
    static inline bool fog = false;
    static inline AmbientMode ambientMode = AmbientMode::Skybox;
    static inline Color ambientSkyColor{0.212f, 0.227f, 0.259f, 1.0f};
    static inline Color ambientLight{0.212f, 0.227f, 0.259f, 1.0f};
    static inline Color ambientEquatorColor{0.114f, 0.125f, 0.133f, 1.0f};
    static inline Color ambientGroundColor{0.047f, 0.043f, 0.035f, 1.0f};
    static inline float ambientIntensity = 1.0f;
    static inline DefaultReflectionMode defaultReflectionMode = DefaultReflectionMode::Skybox;
    static inline std::shared_ptr<Cubemap> customReflection;
    static inline float reflectionIntensity = 1.0f;
    static inline int reflectionBounces = 1;
    static inline std::shared_ptr<Material> skybox;
};

}  // namespace engine
