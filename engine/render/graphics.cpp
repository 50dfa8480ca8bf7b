/*
 * Produces the frame and copies images between textures on the CPU. A frame resets renderer
 * visibility, blackens the screen image if some camera uses it, then runs the cameras in depth
 * order; their image effects can call the blit to filter one texture into another. The blit picks
 * a plain copy, a resample, a blur or a colour scale from the material's shader name and the pass.
 * The screen is itself a render texture, shared by cameras and blits and standing in for a null
 * destination.
 */
#include "engine/render/graphics.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/device.h"
#include "engine/legacy_animation.h"
#include "engine/render/camera.h"
#include "engine/render/kernels.h"
#include "engine/render/light.h"
#include "engine/render/mesh.h"
#include "engine/render/particle_system.h"
#include "engine/render/rasterizer.h"
#include "engine/render/renderer.h"
#include "engine/render/sprite_renderer.h"

namespace engine {

namespace {
// Templates and scripts add these components by type name.
const bool kRegistered = [] {
    ComponentRegistry::Register<Camera>();
    ComponentRegistry::Register<SpriteRenderer>();
    ComponentRegistry::Register<MeshFilter>();
    ComponentRegistry::Register<MeshRenderer>();
    ComponentRegistry::Register<ParticleSystem>();
    ComponentRegistry::Register<ParticleSystemRenderer>();
    ComponentRegistry::Register<Light>();
    ComponentRegistry::Register<Animation>();
    return true;
}();
}  // namespace

std::shared_ptr<RenderTexture> Graphics::ScreenImage() {
    (void)kRegistered;
    static std::shared_ptr<RenderTexture> screen;
    int w = std::max(1, Screen::width), h = std::max(1, Screen::height);
    // Replaced when the screen size changes, without carrying pixels over. Ask for it again
    // instead of keeping the pointer, since an older one still refers to the former image.
    if (!screen || screen->width() != w || screen->height() != h) {
        screen = std::make_shared<RenderTexture>("Screen", w, h, 24, "ARGB32");
        screen->Create();
    }
    return screen;
}

namespace {

struct Image {
    const uint8_t* px;
    int w, h;
};

// A borrowed view: it stays valid only while the texture lives and its pixel buffer is not
// reallocated. A null pointer means there are no pixels.
Image ImageOf(const Texture& t) {
    const std::vector<uint8_t>* p = t.PixelStore();
    if (!p || p->empty()) return {nullptr, 0, 0};
    return {p->data(), t.width(), t.height()};
}

inline int Clampi(int v, int lo, int hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

// Seven taps summing to 256.
constexpr int kTapWeights[7] = {5, 22, 59, 84, 59, 22, 5};

// One blur direction at the same size: taps `step` texels apart, fractional
// positions interpolated linearly between the two neighbours.
void BlurPass(Image src, uint8_t* dst, float step, bool vertical) {
    const int w = src.w, h = src.h;
    const int n = vertical ? h : w;
    struct Tap {
        int a, b;
        uint32_t fb;
    };
    // The taps depend only on the position along the blur direction, so they are computed once and
    // reused for each line across it.
    std::vector<Tap> taps(static_cast<size_t>(n) * 7);
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < 7; ++k) {
            float p = i + (k - 3) * step;
            // Floor, not truncation, keeps the fraction non-negative left of the edge: -1.5 splits
            // into -2 and 128/256.
            float fl = std::floor(p);
            auto f = static_cast<uint32_t>((p - fl) * 256.0f);
            int a = static_cast<int>(fl);
            // Clamping both neighbours repeats the border pixel beyond the image.
            taps[i * 7 + k] = {Clampi(a, 0, n - 1), Clampi(a + 1, 0, n - 1), f};
        }
    const size_t rowBytes = static_cast<size_t>(w) * 4;
    if (vertical) {
        // Accumulates whole rows instead of walking down columns, so memory is read in sequence.
        std::vector<uint32_t> acc(rowBytes);
        for (int y = 0; y < h; ++y) {
            std::fill(acc.begin(), acc.end(), 0u);
            for (int k = 0; k < 7; ++k) {
                const Tap& t = taps[y * 7 + k];
                const uint8_t* ra = src.px + t.a * rowBytes;
                const uint8_t* rb = src.px + t.b * rowBytes;
                // Splits the tap's weight between its neighbours in 1/256 steps: weight 59 at
                // fraction 128 gives 7552 to each. All weights of a pixel total 65536, hence the
                // shift by 16 with half added for rounding; 255 times 65536 still fits in 32 bits.
                uint32_t wb = kTapWeights[k] * t.fb, wa = kTapWeights[k] * 256 - wb;
                for (size_t c = 0; c < rowBytes; ++c) acc[c] += ra[c] * wa + rb[c] * wb;
            }
            uint8_t* o = dst + y * rowBytes;
            for (size_t c = 0; c < rowBytes; ++c) o[c] = static_cast<uint8_t>((acc[c] + 32768) >> 16);
        }
        return;
    }
    for (int y = 0; y < h; ++y) {
        const uint8_t* r = src.px + y * rowBytes;
        uint8_t* o = dst + y * rowBytes;
        for (int x = 0; x < w; ++x) {
            uint32_t acc[4] = {0, 0, 0, 0};
            for (int k = 0; k < 7; ++k) {
                const Tap& t = taps[x * 7 + k];
                uint32_t wb = kTapWeights[k] * t.fb, wa = kTapWeights[k] * 256 - wb;
                const uint8_t* pa = r + t.a * 4;
                const uint8_t* pb = r + t.b * 4;
                for (int c = 0; c < 4; ++c) acc[c] += pa[c] * wa + pb[c] * wb;
            }
            for (int c = 0; c < 4; ++c) o[x * 4 + c] = static_cast<uint8_t>((acc[c] + 32768) >> 16);
        }
    }
}

}  // namespace

void Graphics::Blit(const std::shared_ptr<Texture>& src, const std::shared_ptr<RenderTexture>& dstIn,
                    const Material* mat, int pass) {
    if (!src) return;
    std::shared_ptr<RenderTexture> dst = dstIn ? dstIn : ScreenImage();
    Image s = ImageOf(*src);
    if (!dst->Create()) return;
    uint8_t* d = dst->pixels().data();
    const int dw = dst->width(), dh = dst->height();
    // A source without pixels gives a fully transparent black destination.
    if (!s.px) {
        std::memset(d, 0, static_cast<size_t>(dw) * dh * 4);
        return;
    }
    KernelFamily k = mat ? KernelFamilyFor(mat->shaderName()) : KernelFamily::Default;
    // Pass 1 blurs vertically and pass 2 horizontally; other passes of this family use the
    // four-sample filter further down.
    if (k == KernelFamily::Blur && (pass == 1 || pass == 2)) {
        float step = mat->GetFloat("_DownSampleValue");
        // The direct route also requires distinct buffers; blitting a texture onto itself goes
        // through the copy below.
        if (s.w == dw && s.h == dh && s.px != d) {
            BlurPass(s, d, step, pass == 1);
            return;
        }
        // Different sizes: resample first, then blur in place through a copy.
        auto tex = std::make_shared<Texture2D>("blit", dw, dh);
        // Without a material the nested call is a plain resample, so it cannot come back to this
        // branch.
        Blit(src, dst, nullptr, -1);
        tex->mutablePixels() = dst->pixels();
        BlurPass(ImageOf(*tex), d, step, pass == 1);
        return;
    }
    RasterSampler sm{s.px, nullptr, s.w, s.h, true, false};
    const float sx = static_cast<float>(s.w) / dw, sy = static_cast<float>(s.h) / dh;
    float spread = (k == KernelFamily::Blur) ? (mat ? mat->GetFloat("_DownSampleValue") : 0.0f) : 0.0f;
    float blend = (k == KernelFamily::ColorBlend && mat) ? mat->GetFloat("_BlendColorB") : 1.0f;
    // Fixed-point factor where 256 means unchanged. A blend of 0.5 gives 128, which turns a
    // channel value of 200 into 100.
    auto scale = static_cast<uint32_t>(std::clamp(blend, 0.0f, 1.0f) * 256.0f + 0.5f);
    // Equal sizes read the pixel directly, with no sampling. The blur is excluded because it needs
    // neighbouring texels.
    bool same = s.w == dw && s.h == dh && k != KernelFamily::Blur;
    for (int y = 0; y < dh; ++y) {
        uint8_t* o = d + static_cast<size_t>(y) * dw * 4;
        for (int x = 0; x < dw; ++x, o += 4) {
            Color32 c;
            if (same) {
                const uint8_t* p = s.px + (static_cast<size_t>(y) * s.w + x) * 4;
                c = {p[0], p[1], p[2], p[3]};
            } else {
                // Source texel coordinates of this pixel's centre (v from the bottom).
                float u = (x + 0.5f) * sx, v = s.h - (y + 0.5f) * sy;
                if (k == KernelFamily::Blur) {
                    uint32_t acc[4] = {0, 0, 0, 0};
                    // Averages four diagonal samples at a distance in source texels; adding 2
                    // before the shift rounds the quotient.
                    const float offs[4][2] = {
                        {spread, spread}, {-spread, spread}, {spread, -spread}, {-spread, -spread}};
                    for (auto& of : offs) {
                        Color32 t = Rasterizer::Sample(sm, (u + of[0]) / s.w, (v + of[1]) / s.h);
                        acc[0] += t.r, acc[1] += t.g, acc[2] += t.b, acc[3] += t.a;
                    }
                    c = {static_cast<uint8_t>((acc[0] + 2) >> 2), static_cast<uint8_t>((acc[1] + 2) >> 2),
                         static_cast<uint8_t>((acc[2] + 2) >> 2), static_cast<uint8_t>((acc[3] + 2) >> 2)};
                } else {
                    c = Rasterizer::Sample(sm, u / s.w, v / s.h);
                }
            }
            // Scales the colour channels only; alpha passes through unchanged.
            if (scale != 256) {
                c.r = static_cast<uint8_t>((c.r * scale + 128) >> 8);
                c.g = static_cast<uint8_t>((c.g * scale + 128) >> 8);
                c.b = static_cast<uint8_t>((c.b * scale + 128) >> 8);
            }
            o[0] = c.r, o[1] = c.g, o[2] = c.b, o[3] = c.a;
        }
    }
}

void Graphics::RenderFrame() {
    auto cams = Camera::allCameras();
    // Without an active camera the previous screen image and the visibility flags stay as they
    // were.
    if (cams.empty()) return;
    // Must precede all cameras, because each of them only sets the flag; resetting per camera
    // would erase what an earlier one saw.
    for (Renderer* r : Renderer::all()) r->isVisible_ = false;
    bool screen = false;
    for (Camera* c : cams)
        if (!c->targetTexture) screen = true;
    // A display has no transparency: the screen starts each frame opaque black.
    if (screen) {
        // Cleared once, ahead of the cameras, so that those which do not clear can build on what
        // lower ones drew.
        auto& px = ScreenImage()->pixels();
        RasterImage img{px.data(), ScreenImage()->width(), ScreenImage()->height()};
        Rasterizer(img).Clear({0, 0, 0, 255});
    }
    for (Camera* c : cams) c->Render();
    // Frames drawn solely into textures are not counted.
    if (screen) ++screenFrames_;
}

}  // namespace engine
