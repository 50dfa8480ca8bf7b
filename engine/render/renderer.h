// Renderers: components that give a camera geometry with materials.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/assets/material.h"
#include "engine/scene.h"

namespace engine {

struct WorldVertex {
    Vector3 position;
    Vector2 uv;
    Color32 color{255, 255, 255, 255};
};

// Geometry of one material, in world space.
struct RenderPiece {
    std::vector<WorldVertex> vertices;
    std::vector<uint32_t> indices;  // three per triangle
    std::shared_ptr<Material> material;
    std::shared_ptr<Texture> texture;  // overrides the material's "_MainTex"
};

// Per-renderer shader values that do not touch the shared material.
class MaterialPropertyBlock {
  public:
    void SetVector(const std::string& n, Vector4 v) { vectors_[n] = v; }
    Vector4 GetVector(const std::string& n) const;
    void SetFloat(const std::string& n, float v) { floats_[n] = v; }
    float GetFloat(const std::string& n) const;
    bool isEmpty() const { return vectors_.empty() && floats_.empty(); }
    void Clear() { vectors_.clear(), floats_.clear(); }

  private:
    std::map<std::string, Vector4> vectors_;
    std::map<std::string, float> floats_;
};

class Renderer : public Behaviour {
    ENGINE_OBJECT(Renderer)
  public:
    Renderer();
    ~Renderer() override;

    std::vector<std::shared_ptr<Material>> sharedMaterials;
    std::shared_ptr<Material> sharedMaterial() const {
        return sharedMaterials.empty() ? nullptr : sharedMaterials[0];
    }
    void SetSharedMaterial(std::shared_ptr<Material> m);
    // The renderer's own copies, made from the shared ones on first use.
    std::shared_ptr<Material> material();
    std::vector<std::shared_ptr<Material>> materials();
    void SetMaterial(std::shared_ptr<Material> m);

    int sortingOrder = 0;
    int sortingLayerID = 0;
    int lightmapIndex = -1;
    Vector4 lightmapScaleOffset{1, 1, 0, 0};
    // Seen by a camera in the last rendered frame.
    bool isVisible() const { return isVisible_; }

    void SetPropertyBlock(const MaterialPropertyBlock& b) { block_ = b; }
    void GetPropertyBlock(MaterialPropertyBlock& b) const { b = block_; }

    void CopyTo(Component& dst) const override;
    // World-space geometry of this frame.
    virtual void BuildGeometry(std::vector<RenderPiece>& out) = 0;

    // Live renderers in creation order.
    static const std::vector<Renderer*>& all();

  private:
    friend class Camera;
    friend class Graphics;
    bool isVisible_ = false;
    bool ownCopies_ = false;
    MaterialPropertyBlock block_;
};

// The material renderers use when they have none ("Sprites/Default").
std::shared_ptr<Material> DefaultSpriteMaterial();

}  // namespace engine
