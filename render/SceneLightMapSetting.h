// Restores a scene's baked lighting from its SceneData when enabled.
#pragma once

#include <memory>

#include "render/SceneData.h"

class SceneLightMapSetting : public engine::MonoBehaviour {
    ENGINE_OBJECT(SceneLightMapSetting)
  public:
    std::shared_ptr<SceneData> sceneData;
    void OnEnable() override;
    void OnDestroy() override;
    void LoadSettings();
};
