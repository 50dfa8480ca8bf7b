// The deterministic software rasteriser: textured triangles with vertex
// colour, straight-alpha blending, point and bilinear sampling, clamp and
// repeat, a scissor rectangle and a soft clip, into an RGBA8 image (first
// row on top). Colour maths after sampling is integer, and floating-point
// coverage uses no fused operations, so the pixels are the same everywhere.
#pragma once

#include <cstdint>

#include "engine/render/draw_list.h"

namespace engine {

struct RasterImage {
    uint8_t* pixels = nullptr;
    int width = 0, height = 0;
};

struct RasterSampler {
    const uint8_t* pixels = nullptr;         // null: white
    const uint8_t* premultiplied = nullptr;  // the same texels, colour x alpha (optional)
    int width = 0, height = 0;
    bool bilinear = true;
    bool repeat = false;
};

struct RasterState {
    RasterSampler sampler;
    DrawClip clip;
    bool blend = true;  // false: the shaded colour replaces the target's
};

class Rasterizer {
  public:
    explicit Rasterizer(RasterImage target) : t_(target) {}
    void Clear(Color32 c);
    void DrawTriangle(const DrawVertex& a, const DrawVertex& b, const DrawVertex& c, const RasterState& s);
    // Four corners in order; an axis-aligned quad with axis-aligned texture
    // coordinates and one colour takes the span path, others two triangles.
    void DrawQuad(const DrawVertex* v, const RasterState& s);
    // Quads where the indices follow (i, i+1, i+2, i+2, i+3, i), else triangles.
    void Draw(const engine::DrawBatch& b);
    // Sorts a copy and draws every batch.
    void Draw(const DrawList& list);

    // Shaded texel at (u, v) (v = 0 at the bottom row).
    static Color32 Sample(const RasterSampler& s, float u, float v);

  private:
    void Put(uint8_t* d, uint32_t r, uint32_t g, uint32_t b, uint32_t a, bool blend) const;
    bool QuadSpans(const DrawVertex* v, const RasterState& s);
    RasterImage t_;
};

}  // namespace engine
