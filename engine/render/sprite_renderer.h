// Draws a sprite as one quad, tinted by a colour.
#pragma once

#include "engine/render/renderer.h"

namespace engine {

class SpriteRenderer : public Renderer {
    ENGINE_OBJECT(SpriteRenderer)
  public:
    std::shared_ptr<Sprite> sprite;
    Color color = Color::white();
    bool flipX = false, flipY = false;
    void BuildGeometry(std::vector<RenderPiece>& out) override;
    void CopyTo(Component& dst) const override;
};

// Straight-alpha colour to bytes (rounded, clamped).
Color32 ToColor32(Color c);
// Component-wise product in bytes.
Color32 Modulate(Color32 a, Color32 b);

}  // namespace engine
