// Geometry a widget fills for its panel: quads in the widget's local space
// (y up), with texture coordinates (origin bottom left) and colours.
#pragma once

#include <vector>

#include "engine/math.h"

namespace engine {

struct UIGeometry {
    std::vector<Vector3> verts;  // four per quad: bottom left, top left, top right, bottom right
    std::vector<Vector2> uvs;
    std::vector<Color32> cols;

    void Clear() {
        verts.clear();
        uvs.clear();
        cols.clear();
    }
    bool empty() const { return verts.empty(); }
    // One axis-aligned quad from (x0, y0) to (x1, y1) with uv rect (u0, v0)-(u1, v1).
    void AddQuad(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1, Color32 c) {
        verts.push_back({x0, y0, 0});
        verts.push_back({x0, y1, 0});
        verts.push_back({x1, y1, 0});
        verts.push_back({x1, y0, 0});
        uvs.push_back({u0, v0});
        uvs.push_back({u0, v1});
        uvs.push_back({u1, v1});
        uvs.push_back({u1, v0});
        for (int i = 0; i < 4; ++i) cols.push_back(c);
    }
};

// Straight-alpha colour with an extra alpha factor, as the rasteriser takes it.
inline Color32 ToColor32(Color c, float alpha = 1.0f) {
    auto q = [](float v) {
        v = v < 0 ? 0 : (v > 1 ? 1 : v);
        return static_cast<unsigned char>(v * 255.0f + 0.5f);
    };
    return {q(c.r), q(c.g), q(c.b), q(c.a * alpha)};
}

}  // namespace engine
