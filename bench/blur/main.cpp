// The blur effect (down-sample by 4, two iterations of vertical and
// horizontal seven-tap passes) on a 1080x1920 image against a plain
// separable box blur of radius 3 over the full image.
// Last line: "blur: ratio=<effect / box blur>".
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>
#include "bench/common/Timing.h"

#include "engine/player.h"
#include "engine/render/mesh.h"
#include "render/RapidBlurEffect.h"

namespace {

// Running-sum box blur, horizontal then vertical, 4 channels.
void BoxBlur(const std::vector<uint8_t>& in, std::vector<uint8_t>& tmp, std::vector<uint8_t>& out, int w,
             int h, int r) {
    // A box of radius r covers 2 * r + 1 samples, so the r = 3 passed by main averages 7 pixels.
    const int n = 2 * r + 1;
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = &in[size_t(y) * w * 4];
        uint8_t* o = &tmp[size_t(y) * w * 4];
        for (int c = 0; c < 4; ++c) {
            int sum = 0;
            // The first window is centred on x = 0. Clamping repeats the edge pixel, so with r = 3
            // the window holds pixel 0 four times, then pixels 1, 2 and 3.
            for (int i = -r; i <= r; ++i) sum += row[std::clamp(i, 0, w - 1) * 4 + c];
            for (int x = 0; x < w; ++x) {
                o[x * 4 + c] = static_cast<uint8_t>(sum / n);
                // Slides the window to x + 1 in constant time, whatever the radius. At x = 0 with
                // r = 3 it adds pixel 4 and drops one copy of pixel 0, and both indexes clamp the
                // same way as the first sum.
                sum += row[std::min(x + r + 1, w - 1) * 4 + c] - row[std::max(x - r, 0) * 4 + c];
            }
        }
    }
    // The vertical pass keeps one running sum per byte column, w * 4 in all, so it can walk memory
    // row by row instead of jumping down each column.
    std::vector<int> sum(size_t(w) * 4);
    for (int x = 0; x < w * 4; ++x) {
        int s = 0;
        for (int i = -r; i <= r; ++i) s += tmp[size_t(std::clamp(i, 0, h - 1)) * w * 4 + x];
        sum[x] = s;
    }
    for (int y = 0; y < h; ++y) {
        const uint8_t* add = &tmp[size_t(std::min(y + r + 1, h - 1)) * w * 4];
        const uint8_t* sub = &tmp[size_t(std::max(y - r, 0)) * w * 4];
        uint8_t* o = &out[size_t(y) * w * 4];
        for (int x = 0; x < w * 4; ++x) {
            o[x] = static_cast<uint8_t>(sum[x] / n);
            // The bytes are promoted to int before the subtraction, so a negative difference
            // adjusts the sum correctly. This must follow the write above, which still needs the
            // window centred on y.
            sum[x] += add[x] - sub[x];
        }
    }
}
}  // namespace

int main() {
    engine::PlayerConfig cfg;
    cfg.openPrefs = false;
    engine::Player player(cfg);
    const int W = 1080, H = 1920;
    auto img = std::make_shared<engine::Texture2D>("src", W, H, engine::TextureFormat::RGBA32, false);
    // A fixed seed gives the same noise image on each run, so timings are comparable.
    std::mt19937 rng(7);
    for (auto& b : img->mutablePixels()) b = static_cast<uint8_t>(rng());
    auto* go = engine::GameObject::Create("cam");
    auto* blur = go->AddComponent<RapidBlurEffect>();
    blur->Start();
    auto* target = engine::GameObject::Create("ui")->AddComponent<engine::MeshRenderer>();
    target->SetSharedMaterial(std::make_shared<engine::Material>(engine::Shader::Find("UI/Default")));
    double tOurs = qelbench::MedianSeconds([&] {
        blur->setBlurImg(target);
        blur->startBlurImg(img);
    });
    // Both buffers are allocated outside the timed call, so the box blur is charged for its passes
    // only.
    std::vector<uint8_t> tmp(img->pixels().size()), out(img->pixels().size());
    double tBox = qelbench::MedianSeconds([&] { BoxBlur(img->pixels(), tmp, out, W, H, 3); });
    std::printf("blur effect 1080x1920 -> %dx%d: %.2f ms\n", blur->blurred()->width(),
                blur->blurred()->height(), tOurs * 1e3);
    std::printf("box blur r=3 1080x1920:      %.2f ms\n", tBox * 1e3);
    // Above 1 the effect takes longer than the box blur, and below 1 it is faster.
    std::printf("blur: ratio=%.2f\n", tOurs / tBox);
}
