// Baked lighting of a scene: which renderer uses which lightmap entry.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/assets/asset.h"
#include "engine/render/light.h"
#include "engine/render/renderer.h"

class SceneData : public engine::Asset {
    ENGINE_OBJECT(SceneData)
  public:
    using engine::Asset::Asset;
    std::vector<int> lightmapIndexes;
    std::vector<std::string> rendererNames;
    std::vector<engine::Vector4> lightmapScaleOffsets;
    engine::Color ambientSkyColor;
    std::vector<std::shared_ptr<engine::Texture2D>> lightmapFar, lightmapNear;
    engine::LightmapsMode mode = engine::LightmapsMode::NonDirectional;

    // Names from below "renderer_root" down to the object, each followed by
    // "/"; empty for "renderer_root" itself.
    static std::string getRendererObjPathName(engine::GameObject* object);
    // Editor-time collection; nothing at run time.
    void SetData(const std::vector<engine::Renderer*>& /*renderers*/) {}
};
