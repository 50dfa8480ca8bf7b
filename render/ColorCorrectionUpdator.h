// Feeds the game's lighting shaders: the main light, up to eight point
// lights, a per-renderer point-light mask and three environment cube maps,
// published as shader globals.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "engine/render/light.h"
#include "engine/render/renderer.h"
#include "engine/scene.h"

class ColorCorrectionUpdator : public engine::MonoBehaviour {
    ENGINE_OBJECT(ColorCorrectionUpdator)
  public:
    static constexpr int MAX_POINT_LIGHTS = 8;
    engine::Ref<engine::Light> MainLight;
    std::vector<engine::Ref<engine::Light>> PointLights;
    std::array<engine::Vector4, MAX_POINT_LIGHTS> PointLightColors{};
    std::array<engine::Vector4, MAX_POINT_LIGHTS> PointLight_atten{};
    std::array<int, MAX_POINT_LIGHTS> PointLightCullingMasks{};
    std::vector<engine::Ref<engine::Renderer>> renderers;
    std::shared_ptr<engine::Cubemap> EnvCube, SemiBluredEnvCube, BluredEnvCube;
    bool ForceEnableCustomEnv = false;

    void Start() override { UpdateShaderGlobals(); }
    void OnEnable() override {
        if (started()) UpdateShaderGlobals();
    }
    void UpdateShaderGlobals();

  private:
    void Refresh();
};
