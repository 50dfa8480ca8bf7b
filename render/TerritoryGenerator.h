// The map's territory overlay: tinted rhombus tiles of one layer, rendered by
// an off-screen orthographic camera into the texture the territory layer's
// material shows. Removed tiles are hidden and reused first-in first-out.
#pragma once

#include <deque>
#include <map>
#include <memory>

#include "engine/assets/asset.h"
#include "engine/render/camera.h"
#include "engine/scene.h"

class TerritoryGenerator : public engine::MonoBehaviour {
    ENGINE_OBJECT(TerritoryGenerator)
  public:
    engine::Vector2 TextureSize{512, 512};
    engine::Vector2 CameraSize{10, 10};
    engine::Ref<engine::GameObject> RhombusPrimitive;
    engine::Ref<engine::GameObject> RhombusPrimitive2;
    engine::Ref<engine::GameObject> TerritoryLayer;
    std::shared_ptr<engine::RenderTexture> RenderTex;

    void Start() override;
    void CheckInitRhombusRoot();
    int AddRhombus(engine::Vector3 position, engine::Color color, float scale);
    void RemoveRhombus(int id);
    engine::GameObject* GetRhombus(int id) const;
    engine::Camera* GetCamera() const { return _rhombusCamera.get(); }
    // Destroys the root with every tile and forgets them all, so the
    // component can be used again afterwards.
    void Dispose();

    std::shared_ptr<engine::RenderTexture> texture() const { return _texture; }
    size_t pooledCount() const { return _rhombusTakingRest.size(); }

  private:
    engine::Ref<engine::Camera> _rhombusCamera;
    std::map<int, engine::Ref<engine::GameObject>> _workingRhombus;
    std::deque<engine::Ref<engine::GameObject>> _rhombusTakingRest;
    engine::Ref<engine::GameObject> _rhombusRoot;
    std::shared_ptr<engine::RenderTexture> _texture;
};
