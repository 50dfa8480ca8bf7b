// The draw list: what a UI toolkit (or any 2-D producer) hands the renderer.
//
// A producer fills batches of triangles in target pixels (origin top left,
// y down) with texture coordinates (origin bottom left, as textures are
// addressed), straight-alpha vertex colours, one texture, the kernel (shader
// name) that shades them, an optional clip rectangle with soft edges, and the
// render queue and sort keys that order them against other batches and the
// scene's renderers. The renderer draws batches in SortDrawList order.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/math.h"

namespace engine {

class Texture;

struct DrawVertex {
    Vector2 position;  // target pixels, top-left origin
    Vector2 uv;        // 0..1, bottom-left origin
    Color32 color{255, 255, 255, 255};
};

struct DrawClip {
    bool enabled = false;
    Rect rect;               // target pixels; outside it nothing is drawn
    Vector2 softness{0, 0};  // pixels over which alpha fades to 0 inside the edge
};

struct DrawBatch {
    std::vector<DrawVertex> vertices;
    std::vector<uint32_t> indices;      // triangles, three per; empty: vertices are a triangle list
    std::shared_ptr<Texture> texture;   // null: white
    std::string kernel = "UI/Default";  // shader name choosing the kernel
    bool bilinear = true;
    bool repeat = false;  // wrap texture coordinates instead of clamping
    DrawClip clip;
    int renderQueue = 3000;  // transparent queue
    int sortingOrder = 0;
    int depth = 0;          // producer's own order (UI widget depth)
    uint32_t sequence = 0;  // insertion order; set by DrawList::Add
};

struct DrawList {
    std::vector<DrawBatch> batches;
    DrawBatch& Add(DrawBatch b) {
        b.sequence = static_cast<uint32_t>(batches.size());
        batches.push_back(std::move(b));
        return batches.back();
    }
    void Clear() { batches.clear(); }
};

// Queue, then sorting order, then depth, then insertion: a stable total order.
inline bool DrawBatchBefore(const DrawBatch& a, const DrawBatch& b) {
    if (a.renderQueue != b.renderQueue) return a.renderQueue < b.renderQueue;
    if (a.sortingOrder != b.sortingOrder) return a.sortingOrder < b.sortingOrder;
    if (a.depth != b.depth) return a.depth < b.depth;
    return a.sequence < b.sequence;
}

inline void SortDrawList(DrawList& list) {
    std::stable_sort(list.batches.begin(), list.batches.end(), DrawBatchBefore);
}

}  // namespace engine
