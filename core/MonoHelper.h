// Frees the textures of its object when the object is destroyed: the main
// texture of every listed UI texture, then those of the skinned mesh
// renderers' materials in the object and its children.
#pragma once

#include <functional>
#include <vector>

#include "engine/scene.h"

namespace qel {

class MonoHelper : public engine::MonoBehaviour {
    ENGINE_OBJECT(MonoHelper)
  public:
    // UI texture widgets, set in the scene data.
    std::vector<engine::Ref<engine::Component>> uiTextures;

    // How textures are freed, provided by the UI toolkit and the renderer:
    // the main texture of one UI texture widget (when it has one), and the
    // main textures of the skinned mesh renderers' materials under a root.
    static inline std::function<void(engine::Component* uiTexture)> UnloadUITextureMainTexture;
    static inline std::function<void(engine::GameObject* root)> UnloadSkinnedMeshTextures;

    void OnDestroy() override;
};

}  // namespace qel
