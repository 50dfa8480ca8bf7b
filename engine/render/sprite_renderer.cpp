/*
 * Turns a sprite into a single textured quad in world space. BuildGeometry sizes the quad from the
 * sprite's pixel rectangle, places it around the pivot, applies the transform and appends one
 * piece; the colour helpers convert and multiply byte colours.
 */
#include "engine/render/sprite_renderer.h"

#include <algorithm>

namespace engine {

ENGINE_DEFINE_TYPE(SpriteRenderer, Renderer)

Color32 ToColor32(Color c) {
    // Clamping comes first because converting an out-of-range float to a byte is undefined. Adding
    // 0.5 rounds: 0.5 gives 127.5 + 0.5 = 128.
    auto b = [](float v) { return static_cast<unsigned char>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
    return {b(c.r), b(c.g), b(c.b), b(c.a)};
}

Color32 Modulate(Color32 a, Color32 b) {
    // Adding 127 rounds to nearest, and 255 leaves the other factor unchanged: (255 * 200 + 127) /
    // 255 = 200.
    auto m = [](unsigned x, unsigned y) { return static_cast<unsigned char>((x * y + 127) / 255); };
    return {m(a.r, b.r), m(a.g, b.g), m(a.b, b.b), m(a.a, b.a)};
}

void SpriteRenderer::CopyTo(Component& dst) const {
    Renderer::CopyTo(dst);
    auto& d = static_cast<SpriteRenderer&>(dst);
    d.sprite = sprite;
    d.color = color;
    d.flipX = flipX;
    d.flipY = flipY;
}

void SpriteRenderer::BuildGeometry(std::vector<RenderPiece>& out) {
    if (!sprite || !sprite->texture()) return;
    const auto& tex = sprite->texture();
    Rect r = sprite->rect();
    float ppu = sprite->pixelsPerUnit() > 0 ? sprite->pixelsPerUnit() : 100.0f;
    float w = r.width / ppu, h = r.height / ppu;
    // The pivot is a fraction of the size and lands on the local origin: 200 pixels at 100 per
    // unit give w = 2, and a pivot of 0.5 puts the quad from -1 to 1.
    float x0 = -sprite->pivot().x * w, y0 = -sprite->pivot().y * h;
    float tw = static_cast<float>(std::max(1, tex->width())),
          th = static_cast<float>(std::max(1, tex->height()));
    float u0 = r.x / tw, u1 = (r.x + r.width) / tw, v0 = r.y / th, v1 = (r.y + r.height) / th;
    // Flipping swaps texture coordinates, not corners, so the quad keeps its place and winding
    // even with an off-centre pivot.
    if (flipX) std::swap(u0, u1);
    if (flipY) std::swap(v0, v1);
    RenderPiece p;
    p.material = sharedMaterial() ? sharedMaterial() : DefaultSpriteMaterial();
    p.texture = tex;
    Color32 c = ToColor32(color);
    Transform* t = transform();
    // Corners counter-clockwise from the bottom left, as quads are given.
    p.vertices = {{t->TransformPoint({x0, y0, 0}), {u0, v0}, c},
                  {t->TransformPoint({x0 + w, y0, 0}), {u1, v0}, c},
                  {t->TransformPoint({x0 + w, y0 + h, 0}), {u1, v1}, c},
                  {t->TransformPoint({x0, y0 + h, 0}), {u0, v1}, c}};
    // This index order is the one Rasterizer::Draw recognises as a quad.
    p.indices = {0, 1, 2, 2, 3, 0};
    out.push_back(std::move(p));
}

}  // namespace engine
