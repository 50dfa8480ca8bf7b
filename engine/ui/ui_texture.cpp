/*
 * Draws a texture, or the part of it chosen by uvRect, as a single quad over the widget's corners,
 * and draws nothing while no texture is set.
 */
#include "engine/ui/ui_texture.h"

#include "engine/assets/asset.h"

namespace engine {

ENGINE_DEFINE_TYPE(UITexture, UIWidget)

void UITexture::OnFill(UIGeometry& g) {
    if (!texture) return;
    auto c = localCorners();
    // Origin and size become opposite uv corners: uvRect {0.5, 0, 0.5, 1} shows the right half.
    g.AddQuad(c[0].x, c[0].y, c[2].x, c[2].y, uvRect.x, uvRect.y, uvRect.x + uvRect.width,
              uvRect.y + uvRect.height, drawColor32());
}

// A uvRect without exactly four items goes to the base class and leaves the current one unchanged
// here.
void UITexture::ApplyTemplateField(const std::string& field, const FieldValue& v) {
    if (field == "texture" && v.asset && v.asset->Is<Texture>())
        texture = std::static_pointer_cast<Texture>(v.asset);
    else if (field == "uvRect" && v.items.size() == 4)
        uvRect = {static_cast<float>(v.items[0].number), static_cast<float>(v.items[1].number),
                  static_cast<float>(v.items[2].number), static_cast<float>(v.items[3].number)};
    else
        UIWidget::ApplyTemplateField(field, v);
}

}  // namespace engine
