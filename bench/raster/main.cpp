// A 1280x720 frame of 2,000 textured, alpha-blended 48x48 sprites: our
// rasteriser (draw list of quads, point sampling at 1:1) against pixman
// compositing the same premultiplied sprites with OVER. Both clear first.
// Last line: "raster: ratio=<ours / pixman>".
#include <pixman.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>
#include "bench/common/Timing.h"

#include "engine/assets/asset.h"
#include "engine/render/rasterizer.h"

namespace {
constexpr int W = 1280, H = 720, S = 48, N = 2000, KINDS = 8;

}  // namespace

int main() {
    std::mt19937 rng(42);
    // Sprite kinds: a soft round blob in a colour, transparent corners.
    std::vector<std::shared_ptr<engine::Texture2D>> tex;
    // pixman draws straight from this memory without copying it, so the vectors have to outlive
    // the images in src and must not be resized.
    std::vector<std::vector<uint32_t>> premul(KINDS);
    std::vector<pixman_image_t*> src;
    for (int k = 0; k < KINDS; ++k) {
        auto t = std::make_shared<engine::Texture2D>("s", S, S, engine::TextureFormat::RGBA32, false);
        t->filterMode = engine::FilterMode::Point;
        premul[k].resize(S * S);
        for (int y = 0; y < S; ++y)
            for (int x = 0; x < S; ++x) {
                float dx = x - S / 2 + 0.5f, dy = y - S / 2 + 0.5f;
                float d = std::sqrt(dx * dx + dy * dy) / (S / 2);
                // Opaque up to 0.6 of the radius, then a straight fall to 0 at the rim: d = 0.8
                // gives 0.2 / 0.4 * 255, about 127.
                auto a = static_cast<uint8_t>(d >= 1 ? 0 : d < 0.6f ? 255 : (1 - d) / 0.4f * 255);
                // For k = 7 the red value 280 wraps to 24 in its byte. Both sides take the wrapped
                // value, so their colours still agree.
                uint8_t r = 40 * k, g = 255 - 30 * k, b = 128;
                t->SetPixel32(x, y, {r, g, b, a});
                // pixman expects colour already multiplied by alpha, rounded to nearest here: 128
                // at alpha 127 becomes 16383 / 255 = 64. The texture above gets the plain colour.
                auto pm = [&](uint8_t c) { return static_cast<uint32_t>((c * a + 127) / 255); };
                premul[k][y * S + x] = (uint32_t{a} << 24) | (pm(r) << 16) | (pm(g) << 8) | pm(b);
            }
        tex.push_back(t);
        src.push_back(pixman_image_create_bits(PIXMAN_a8r8g8b8, S, S, premul[k].data(), S * 4));
    }
    struct Pos {
        int x, y, k;
    };
    std::vector<Pos> pos(N);
    // The corner stays at least S short of the right and bottom edges, so no sprite is clipped.
    for (auto& p : pos) p = {int(rng() % (W - S)), int(rng() % (H - S)), int(rng() % KINDS)};

    engine::DrawList list;
    for (auto& p : pos) {
        engine::DrawBatch b;
        b.texture = tex[p.k];
        b.bilinear = false;
        float x = p.x, y = p.y;
        // Corners from bottom left, counter-clockwise on screen, with v = 0 at the larger y. The
        // indices cut the quad along the diagonal from corner 0 to corner 2.
        b.vertices = {{{x, y + S}, {0, 0}}, {{x + S, y + S}, {1, 0}}, {{x + S, y}, {1, 1}}, {{x, y}, {0, 1}}};
        b.indices = {0, 1, 2, 2, 3, 0};
        list.Add(std::move(b));
    }
    std::vector<uint8_t> ours(W * H * 4);
    std::vector<uint32_t> theirs(W * H);
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, W, H, theirs.data(), W * 4);

    engine::Rasterizer r({ours.data(), W, H});
    double tOurs = qelbench::MedianSeconds(
        [&] {
            r.Clear({0, 0, 0, 255});
            r.Draw(list);
        },
        9);
    double tPixman = qelbench::MedianSeconds(
        [&] {
            pixman_color_t black{0, 0, 0, 0xffff};
            pixman_rectangle16_t all{0, 0, W, H};
            pixman_image_fill_rectangles(PIXMAN_OP_SRC, dst, &black, 1, &all);
            for (auto& p : pos)
                pixman_image_composite32(PIXMAN_OP_OVER, src[p.k], nullptr, dst, 0, 0, 0, 0, p.x, p.y, S, S);
        },
        9);
    // Same picture: compare one pixel in the middle of the first sprite.
    const auto& p0 = pos.back();
    int px = p0.x + S / 2, py = p0.y + S / 2;
    uint32_t t = theirs[py * W + px];
    const uint8_t* o = &ours[(py * W + px) * 4];
    std::printf("frame of %d sprites %dx%d at %dx%d\n", N, S, S, W, H);
    std::printf("ours:   %.2f ms (pixel %d,%d,%d)\n", tOurs * 1e3, o[0], o[1], o[2]);
    std::printf("pixman: %.2f ms (pixel %u,%u,%u)\n", tPixman * 1e3, (t >> 16) & 255, (t >> 8) & 255,
                t & 255);
    std::printf("raster: ratio=%.2f\n", tOurs / tPixman);
    for (auto* s : src) pixman_image_unref(s);
    pixman_image_unref(dst);
}
