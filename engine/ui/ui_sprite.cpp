/*
 * Builds the quads for a sprite, either one stretched quad or a grid of up to nine cells whose
 * borders keep their size. The sprite comes from the atlas by name or from the directly assigned
 * one, and its texture decides both the uv scale and what the panel batches by. OnFill works out
 * four edges per axis in uv and in local units, then pairs them up cell by cell.
 */
#include "engine/ui/ui_sprite.h"

#include <algorithm>

#include "engine/assets/asset.h"

namespace engine {

ENGINE_DEFINE_TYPE(UISprite, UIWidget)

std::shared_ptr<Sprite> UISprite::activeSprite() const {
    // A missing atlas, or a name the atlas does not know, falls through to the direct sprite.
    if (atlas)
        if (auto s = atlas->GetSprite(spriteName)) return s;
    return sprite;
}

std::shared_ptr<Texture> UISprite::mainTexture() const {
    auto s = activeSprite();
    // The sprite's own texture comes before the atlas's, so the uv values are measured against the
    // texture the sprite lies in.
    if (s && s->texture()) return s->texture();
    return atlas ? atlas->texture : nullptr;
}

void UISprite::MakePixelPerfect() {
    if (auto s = activeSprite())
        SetDimensions(static_cast<int>(s->rect().width), static_cast<int>(s->rect().height));
}

void UISprite::OnFill(UIGeometry& g) {
    auto s = activeSprite();
    auto tex = mainTexture();
    if (!s || !tex) return;
    float tw = static_cast<float>(std::max(1, tex->width())),
          th = static_cast<float>(std::max(1, tex->height()));
    // Rect and border are in texture pixels, and dividing by the texture size gives uv. In a
    // texture 256 wide, x 64, width 32 and side borders of 8 give u 0.25, 0.28125, 0.34375 and
    // 0.375.
    Rect r = s->rect();
    // Outer and inner (border) edges, in uv and in local units.
    float u[4] = {r.x / tw, (r.x + s->border().x) / tw, (r.x + r.width - s->border().z) / tw,
                  (r.x + r.width) / tw};
    float v[4] = {r.y / th, (r.y + s->border().y) / th, (r.y + r.height - s->border().w) / th,
                  (r.y + r.height) / th};
    // Reversing all four edges mirrors the border cells along with the middle.
    if (flip == Flip::Horizontally || flip == Flip::Both) std::reverse(u, u + 4);
    if (flip == Flip::Vertically || flip == Flip::Both) std::reverse(v, v + 4);
    auto c = localCorners();
    Color32 col = drawColor32();
    if (type == Type::Simple) {
        g.AddQuad(c[0].x, c[0].y, c[2].x, c[2].y, u[0], v[0], u[3], v[3], col);
        return;
    }
    Vector4 b = s->border();
    // The widths must swap with the uv edges, or flipped borders would be stretched: with left 8
    // and right 16, a horizontal flip makes the left column 16 wide.
    float bl = (flip == Flip::Horizontally || flip == Flip::Both) ? b.z : b.x;
    float br = (flip == Flip::Horizontally || flip == Flip::Both) ? b.x : b.z;
    float bb = (flip == Flip::Vertically || flip == Flip::Both) ? b.w : b.y;
    float bt = (flip == Flip::Vertically || flip == Flip::Both) ? b.y : b.w;
    float w = c[2].x - c[0].x, h = c[2].y - c[0].y;
    // Borders wider than the widget share what there is.
    if (bl + br > w && bl + br > 0) {
        // Both sides shrink by the same factor: borders of 20 and 20 in a width of 20 become 10
        // and 10, and the empty middle column is skipped below.
        float k = w / (bl + br);
        bl *= k, br *= k;
    }
    if (bb + bt > h && bb + bt > 0) {
        float k = h / (bb + bt);
        bb *= k, bt *= k;
    }
    float x[4] = {c[0].x, c[0].x + bl, c[2].x - br, c[2].x};
    float y[4] = {c[0].y, c[0].y + bb, c[2].y - bt, c[2].y};
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            if (i == 1 && j == 1 && !fillCenter) continue;
            // Cells without area are left out, so a sprite with no border comes down to the centre
            // quad alone.
            if (x[i + 1] - x[i] <= 0 || y[j + 1] - y[j] <= 0) continue;
            g.AddQuad(x[i], y[j], x[i + 1], y[j + 1], u[i], v[j], u[i + 1], v[j + 1], col);
        }
}

void UISprite::ApplyTemplateField(const std::string& field, const FieldValue& v) {
    // An atlas or sprite field whose asset is absent or of another type matches no branch here and
    // ends up in the base class call.
    if (field == "atlas" && v.asset && v.asset->Is<UIAtlas>())
        atlas = std::static_pointer_cast<UIAtlas>(v.asset);
    else if (field == "sprite" && v.asset && v.asset->Is<Sprite>())
        sprite = std::static_pointer_cast<Sprite>(v.asset);
    else if (field == "spriteName")
        spriteName = v.string;
    else if (field == "type")
        type = v.string == "Sliced" ? Type::Sliced : Type::Simple;
    else if (field == "flip")
        flip = v.string == "Horizontally" ? Flip::Horizontally
               : v.string == "Vertically" ? Flip::Vertically
               : v.string == "Both"       ? Flip::Both
                                          : Flip::Nothing;
    else if (field == "fillCenter")
        fillCenter = v.boolean;
    else
        UIWidget::ApplyTemplateField(field, v);
}

}  // namespace engine
