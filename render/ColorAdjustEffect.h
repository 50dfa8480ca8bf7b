// Renders its camera into a temporary image and copies that to the screen
// through a colour-blend material.
#pragma once

#include "render/PostEffectBase.h"

class ColorAdjustEffect : public PostEffectBase {
    ENGINE_OBJECT(ColorAdjustEffect)
  public:
    float BlendColorB = 0.925f;
    std::shared_ptr<engine::RenderTexture> mRenderTexture;
    void OnPreRender() override;
    void OnPostRender() override;
};
