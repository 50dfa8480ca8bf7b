// A blurred copy of what its camera renders, put on UI textures (frosted
// backgrounds behind windows). The camera renders only while textures wait.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/assets/material.h"
#include "engine/scene.h"

class RapidBlurEffect : public engine::MonoBehaviour {
    ENGINE_OBJECT(RapidBlurEffect)
  public:
    std::string ShaderName = "Hidden/RapidBlurEffect";
    std::shared_ptr<engine::Shader> CurShader;
    int DownSampleNum = 2;  // clamped to 0..MAX_DOWN_SAMPLE when used
    float BlurSpreadSize = 3.0f;
    int BlurIterations = 2;
    std::vector<engine::Ref<engine::Component>> texList;
    static constexpr int MAX_DOWN_SAMPLE = 8;

    // How a queued UI texture receives the image; the UI toolkit sets it for
    // its texture widget. The default gives renderers a main texture.
    static inline std::function<bool(engine::Component*, const std::shared_ptr<engine::Texture>&)>
        SetMainTexture;

    std::shared_ptr<engine::Material> CurMaterial();
    void Start() override;
    void setBlurImg(engine::Component* uiTexture);
    void startBlurImg(const std::shared_ptr<engine::Texture>& source);
    bool WantsRenderImage() const override { return true; }
    void OnRenderImage(const std::shared_ptr<engine::RenderTexture>& src,
                       const std::shared_ptr<engine::RenderTexture>& dst) override;
    void OnDestroy() override;
    // The blurred image kept from the last run.
    std::shared_ptr<engine::RenderTexture> blurred() const { return _blurred; }

  private:
    std::shared_ptr<engine::Material> _curMaterial;
    std::shared_ptr<engine::RenderTexture> _blurred;
};
