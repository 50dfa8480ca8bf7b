/*
 * Collects the lights and renderers below its object, then publishes their data to the shaders.
 * Each update rebuilds the lists first, fills eight fixed light slots, and writes every renderer's
 * choice of slots into its property block. The slot arrays are shared by both steps, so the
 * culling masks must be filled before the renderer loop reads them. It runs on start and on later
 * enables, so lights that move in between need another UpdateShaderGlobals call.
 */
#include "render/ColorCorrectionUpdator.h"

#include <cmath>

#include "engine/assets/material.h"

ENGINE_DEFINE_TYPE(ColorCorrectionUpdator, engine::MonoBehaviour)

using namespace engine;

namespace {
// (intensity x channel) ^ 2.2, alpha 1; black when the light is off.
Vector4 LinearColor(const Light& l) {
    if (!l.enabled() || !l.gameObject()->activeInHierarchy()) return {0, 0, 0, 0};
    // Intensity is multiplied in before the power, so it is raised too: intensity 2 on channel 1
    // gives about 4.59, not 2.
    auto c = [&](float ch) { return std::pow(l.intensity * ch, 2.2f); };
    return {c(l.color.r), c(l.color.g), c(l.color.b), 1};
}
bool LightOn(const Light* l) {
    return l && l->enabled() && l->gameObject()->activeInHierarchy();
}
}  // namespace

void ColorCorrectionUpdator::Refresh() {
    Shader::EnableKeyword("POINT_LIGHT_EIGHT");
    PointLights.clear();
    renderers.clear();
    // Inactive children are included, so a light that is off still takes a slot, which is then
    // published as black.
    for (auto* c : gameObject()->GetComponentsInChildren(Light::StaticType(), true)) {
        auto* l = static_cast<Light*>(c);
        // With several directional lights the last one found wins; with none, MainLight keeps its
        // earlier value.
        if (l->type == LightType::Directional) MainLight = l;
        if (l->type == LightType::Point) PointLights.emplace_back(l);
        l->renderMode = LightRenderMode::ForcePixel;
    }
    for (auto* c : gameObject()->GetComponentsInChildren(Renderer::StaticType(), true))
        renderers.emplace_back(static_cast<Renderer*>(c));
}

void ColorCorrectionUpdator::UpdateShaderGlobals() {
    Refresh();
    if (Light* main = MainLight.get()) Shader::SetGlobalVector("MainLightColor_LC", LinearColor(*main));
    for (int i = 0; i < MAX_POINT_LIGHTS; ++i) {
        Light* l = i < static_cast<int>(PointLights.size()) ? PointLights[i].get() : nullptr;
        if (LightOn(l)) {
            Vector3 p = l->transform()->position();
            // The squared factor falls with range: a range of 10 gives 0.5, stored as 0.25. A
            // range of 0 gives 0 instead of a division by zero.
            float a = l->range != 0 ? 5.0f / l->range : 0.0f;
            PointLightColors[i] = LinearColor(*l);
            PointLight_atten[i] = {p.x, p.y, p.z, a * a};
            PointLightCullingMasks[i] = l->cullingMask;
        } else {
            PointLightColors[i] = {0, 0, 0, 0};
            PointLight_atten[i] = {0, 0, 0, 1};
            PointLightCullingMasks[i] = 0;
        }
    }
    Shader::SetGlobalVectorArray("PointLightsColor_LC", {PointLightColors.begin(), PointLightColors.end()});
    Shader::SetGlobalVectorArray("PointLightsLocation_attenArray",
                                 {PointLight_atten.begin(), PointLight_atten.end()});
    for (auto& ref : renderers) {
        Renderer* r = ref.get();
        if (!r || !r->enabled() || !r->gameObject()->activeInHierarchy()) continue;
        auto m = r->sharedMaterial();
        if (!m || m->shaderName().find("LinearColor") == std::string::npos) continue;
        // Holds up to four slot numbers, each shifted by 2, and 1 marks an unused entry. If slots
        // 0 and 3 light this layer, the mask is 2, 5, 1, 1. Further matches after the fourth are
        // dropped.
        float mask[4] = {1, 1, 1, 1};
        int filled = 0;
        int layerBit = 1 << (r->gameObject()->layer() & 31);
        for (int i = 0; i < MAX_POINT_LIGHTS && filled < 4; ++i)
            if (PointLightCullingMasks[i] & layerBit) mask[filled++] = static_cast<float>(i + 2);
        MaterialPropertyBlock block;
        // The current block is read first so that setting the mask keeps the renderer's other
        // properties.
        r->GetPropertyBlock(block);
        block.SetVector("PointLightsMask", {mask[0], mask[1], mask[2], mask[3]});
        r->SetPropertyBlock(block);
    }
    Shader::SetGlobalTexture("Custom_SpecCube", EnvCube);
    Shader::SetGlobalTexture("Custom_SemiConvolve_SpecCube", SemiBluredEnvCube);
    Shader::SetGlobalTexture("Custom_Convolve_SpecCube", BluredEnvCube);
    if (ForceEnableCustomEnv)
        Shader::EnableKeyword("FORCE_USE_CUSOMT_ENV");
    else
        Shader::DisableKeyword("FORCE_USE_CUSOMT_ENV");
}
