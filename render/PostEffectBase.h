// Base of camera effects that render through a material made from a shader.
#pragma once

#include <memory>

#include "engine/assets/material.h"
#include "engine/scene.h"

class PostEffectBase : public engine::MonoBehaviour {
    ENGINE_OBJECT(PostEffectBase)
  public:
    std::shared_ptr<engine::Shader> shader;
    // The material of `shader`, made on first use; none without a shader or
    // when the device does not support it.
    std::shared_ptr<engine::Material> _Material();

  protected:
    std::shared_ptr<engine::Material> _material;
};
