// Lights, lightmaps and quality settings.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/assets/asset.h"
#include "engine/scene.h"

namespace engine {

enum class LightType { Spot = 0, Directional = 1, Point = 2, Area = 3 };
enum class LightRenderMode { Auto = 0, ForcePixel = 1, ForceVertex = 2 };

// Holds plain values with no logic; a new light starts as a white point light of intensity 1 and
// range 10.
class Light : public Behaviour {
    ENGINE_OBJECT(Light)
  public:
    LightType type = LightType::Point;
    Color color = Color::white();
    float intensity = 1;
    float range = 10;
    float spotAngle = 30;
    // -1 has all 32 bits set, so the default mask excludes nothing.
    int cullingMask = -1;
    LightRenderMode renderMode = LightRenderMode::Auto;
};

struct LightmapData {
    std::shared_ptr<Texture2D> lightmapColor;
    std::shared_ptr<Texture2D> lightmapDir;
};

enum class LightmapsMode { NonDirectional = 0, CombinedDirectional = 1 };

// The members are static, so the whole program shares one set of lightmaps and one mode.
struct LightmapSettings {
    static inline std::vector<LightmapData> lightmaps;
    static inline LightmapsMode lightmapsMode = LightmapsMode::NonDirectional;
};

struct QualitySettings {
    // The position in this list is the level, and its length sets the upper limit in
    // SetQualityLevel.
    static inline std::vector<std::string> names = {"Very Low", "Low",       "Medium",
                                                    "High",     "Very High", "Ultra"};
    static int GetQualityLevel() { return level_; }
    // Out-of-range levels are clamped.
    static void SetQualityLevel(int level, bool applyExpensiveChanges = true);
    static inline int pixelLightCount = 4;
    static inline int antiAliasing = 0;

  private:
    // Starts at "High", the entry at index 3.
    static inline int level_ = 3;
};

}  // namespace engine
