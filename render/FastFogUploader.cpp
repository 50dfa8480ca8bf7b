/*
 * Keeps a CPU-side RGBA copy of a fog texture and uploads it on request. InitNew or
 * InitWithTexture must succeed first: both go through SizeBuffer, which sets Width, Height and the
 * buffer together, so pixel offsets computed from Width stay inside raw. Clear, SetPixel and
 * DrawCircles then change only raw. Apply sends all of it to Tex and ApplyRect sends one block;
 * both return quietly when Tex is missing or destroyed.
 */
#include "render/FastFogUploader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/device.h"
#include "support/QELLog.h"

ENGINE_DEFINE_TYPE(FastFogUploader, engine::MonoBehaviour)

namespace {
constexpr const char* kTag = "FastFogUploader";

bool ValidSize(int w, int h) {
    int maxSide = engine::SystemInfo::Get().maxTextureSize;
    return w > 0 && h > 0 && w <= maxSide && h <= maxSide;
}

// Round half to even into an int; false for values no pixel can have.
bool ToCoord(double v, int* out) {
    // NaN and infinity have to go first: the range test below would let NaN through, and
    // converting it to int is undefined.
    if (!std::isfinite(v)) return false;
    // With the default rounding mode, ties go to the even neighbour: 1.5 and 2.5 both give 2, and
    // 0.5 gives 0.
    double r = std::nearbyint(v);
    constexpr double lim = 1 << 30;
    if (r < -lim || r > lim) return false;
    *out = static_cast<int>(r);
    return true;
}
}  // namespace

bool FastFogUploader::SizeBuffer(int w, int h) {
    // Checked before any member is touched, so a refused size leaves the previous buffer and
    // dimensions usable.
    if (!ValidSize(w, h)) {
        QELLog::LogError(kTag, "fog size {0}x{1} is out of range", w, h);
        return false;
    }
    // Widened before multiplying, since the product of two large sides times 4 can exceed an int.
    size_t bytes = static_cast<size_t>(w) * static_cast<size_t>(h) * 4;
    if (raw.size() != bytes) raw.assign(bytes, 0);  // same byte size: the buffer is kept
    Width = w;
    Height = h;
    return true;
}

void FastFogUploader::InitNew(int w, int h, bool linear) {
    if (!SizeBuffer(w, h)) return;
    Tex =
        std::make_shared<engine::Texture2D>("FogTexture", w, h, engine::TextureFormat::RGBA32, false, linear);
    Tex->wrapMode = engine::TextureWrapMode::Clamp;
    Tex->filterMode = engine::FilterMode::Bilinear;
    // SizeBuffer keeps old bytes when the byte count is unchanged (2x8 and 4x4 are both 64), so a
    // new texture needs this explicit wipe.
    Clear(0, 0, 0, 0);
    Apply();
}

void FastFogUploader::InitWithTexture(const std::shared_ptr<engine::Texture2D>& tex) {
    if (!tex || tex->IsDestroyed()) {
        QELLog::LogError(kTag, "InitWithTexture without a texture");
        return;
    }
    if (!SizeBuffer(tex->width(), tex->height())) return;
    Tex = tex;
    const auto& px = tex->pixels();
    // The texture's current pixels seed the buffer, but only when both hold the same number of
    // bytes, which keeps the copy within both.
    if (px.size() == raw.size()) std::memcpy(raw.data(), px.data(), raw.size());
    if (tex->format() != engine::TextureFormat::RGBA32)
        QELLog::LogWarning(kTag, "fog texture is {0}, not RGBA32: uploads convert each pixel",
                           engine::TextureFormatName(tex->format()));
}

void FastFogUploader::Clear(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    const uint8_t px[4] = {r, g, b, a};
    // memset can repeat only a single byte value, so this shortcut needs four equal channels, as
    // in the all-zero clear of InitNew.
    if (r == g && g == b && b == a) {
        std::memset(raw.data(), r, raw.size());
        return;
    }
    for (size_t i = 0; i < raw.size(); i += 4) std::memcpy(&raw[i], px, 4);
}

void FastFogUploader::SetPixel(int x, int y, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    // Also covers use before a successful init: Width and Height are then 0 and every coordinate
    // is rejected.
    if (x < 0 || y < 0 || x >= Width || y >= Height) return;
    uint8_t* p = &raw[(static_cast<size_t>(y) * Width + x) * 4];
    p[0] = r, p[1] = g, p[2] = b, p[3] = a;
}

void FastFogUploader::PaintSquare(int cx, int cy, int r, const uint8_t* rgba) {
    // A radius that rounds to 0 paints nothing, not a single pixel.
    if (r <= 0) return;
    // 64-bit bounds: a centre near the int range plus a radius cannot wrap.
    int64_t x0 = std::max<int64_t>(int64_t{cx} - r, 0), x1 = std::min<int64_t>(int64_t{cx} + r, Width - 1);
    int64_t y0 = std::max<int64_t>(int64_t{cy} - r, 0), y1 = std::min<int64_t>(int64_t{cy} + r, Height - 1);
    for (int64_t y = y0; y <= y1; ++y) {
        uint8_t* row = &raw[(static_cast<size_t>(y) * Width) * 4];
        for (int64_t x = x0; x <= x1; ++x) std::memcpy(row + x * 4, rgba, 4);
    }
}

void FastFogUploader::DrawCircles(const std::optional<std::vector<double>>& centers,
                                  const std::optional<std::vector<double>>& radii, uint8_t R, uint8_t G,
                                  uint8_t B, uint8_t A) {
    if (!centers || !radii) return;
    const uint8_t rgba[4] = {R, G, B, A};
    // Unpaired values at the end are ignored: five centre numbers and three radii make min(3, 2) =
    // 2 shapes. Later shapes overwrite earlier ones where they overlap.
    size_t n = std::min(radii->size(), centers->size() / 2);
    for (size_t k = 0; k < n; ++k) {
        int cx, cy, r;
        if (!ToCoord((*centers)[2 * k], &cx) || !ToCoord((*centers)[2 * k + 1], &cy) ||
            !ToCoord((*radii)[k], &r))
            continue;
        PaintSquare(cx, cy, r, rgba);
    }
}

void FastFogUploader::Apply(bool /*linear*/) {
    if (!Tex || Tex->IsDestroyed()) return;
    if (Tex->format() == engine::TextureFormat::RGBA32) {
        if (!Tex->LoadRawTextureData(raw.data(), raw.size())) return;
    } else {
        // The byte copy relies on Color32 being four bytes in the same channel order as raw.
        std::vector<engine::Color32> colors(raw.size() / 4);
        std::memcpy(colors.data(), raw.data(), raw.size());
        if (!Tex->SetPixels32(colors)) return;
    }
    Tex->Apply(false, false);
}

void FastFogUploader::ApplyRect(int x, int y, int w, int h, bool /*linear*/) {
    if (!Tex || Tex->IsDestroyed() || Width <= 0 || Height <= 0) return;
    // The start is clamped before the size, and the size is not reduced by the shift. With Width
    // 100, x = -5 and w = 10 upload columns 0 to 9, while x = 95 and w = 10 upload only the 5
    // columns left.
    x = std::clamp(x, 0, Width - 1);
    y = std::clamp(y, 0, Height - 1);
    int bw = w <= 0 ? 1 : std::min(w, Width - x);
    int bh = h <= 0 ? 1 : std::min(h, Height - y);
    std::vector<engine::Color32> block(static_cast<size_t>(bw) * bh);
    // Rows of the block lie Width pixels apart in raw but must be adjacent in the upload, hence
    // one copy per row.
    for (int row = 0; row < bh; ++row)
        std::memcpy(&block[static_cast<size_t>(row) * bw],
                    &raw[(static_cast<size_t>(y + row) * Width + x) * 4], static_cast<size_t>(bw) * 4);
    if (Tex->SetPixels32(x, y, bw, bh, block.data(), block.size())) Tex->Apply(false);
}
