/*
 * Paints textured, coloured triangles and quads on the CPU into the RGBA target t_. Draw on a list
 * sorts its batches and passes them one by one to Draw on a batch, which builds a RasterState and
 * picks quads out of the indices. DrawQuad offers a quad to QuadSpans, which fills axis-aligned
 * ones row by row, and otherwise splits it into two DrawTriangle calls. Texels come from Sample or
 * straight from a texture row; pixels go out through Put or a span blend. Coverage is decided at
 * pixel centres, x + 0.5 and y + 0.5.
 */
#include "engine/render/rasterizer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
// Says that the compiler can build single functions for AVX2; whether the processor can run them
// is decided at run time by kHasAvx2.
#define QEL_RASTER_AVX2 1
#endif

#include "engine/assets/asset.h"
#include "engine/render/kernels.h"

namespace engine {

namespace {

// Divides by 255 with rounding and without a division, for products of two bytes (up to 65025).
// Example: 200 * 100 = 20000 becomes 20128, adding 20128 >> 8 = 78 gives 20206, and the final
// shift gives 78, the rounding of 78.43.
inline uint32_t Div255(uint32_t x) {
    x += 128;
    return (x + (x >> 8)) >> 8;
}

// Brings a texel index into 0..n-1; n must be positive. With n = 4, index -1 becomes 3 when
// repeating and 0 when clamping, and 5 becomes 1 or 3. The extra addition is needed because %
// keeps the sign of a negative index.
inline int WrapOrClamp(int i, int n, bool repeat) {
    if (repeat) {
        i %= n;
        return i < 0 ? i + n : i;
    }
    return i < 0 ? 0 : i >= n ? n - 1 : i;
}

struct Bounds {
    int x0, y0, x1, y1;  // pixels [x0, x1) x [y0, y1)
};

Bounds ClipBounds(const RasterImage& t, const DrawClip& c) {
    Bounds b{0, 0, t.width, t.height};
    if (c.enabled) {
        // ceil(x - 0.5) is the first pixel whose centre is at or past x. The same formula gives
        // the excluded end, so two clip rectangles sharing an edge at 10.5 split there without
        // overlap: pixel 10, centred on 10.5, belongs to the right one.
        b.x0 = std::max(b.x0, static_cast<int>(std::ceil(c.rect.x - 0.5f)));
        b.y0 = std::max(b.y0, static_cast<int>(std::ceil(c.rect.y - 0.5f)));
        b.x1 = std::min(b.x1, static_cast<int>(std::ceil(c.rect.x + c.rect.width - 0.5f)));
        b.y1 = std::min(b.y1, static_cast<int>(std::ceil(c.rect.y + c.rect.height - 0.5f)));
    }
    return b;
}

// Soft-clip factor 0..256 at a pixel centre.
inline uint32_t SoftFactor(const DrawClip& c, float px, float py) {
    if (!c.enabled || (c.softness.x <= 0 && c.softness.y <= 0)) return 256;
    float f = 1.0f;
    if (c.softness.x > 0) {
        // Distance to the nearer of the two sides, negative outside the rectangle. With softness
        // 12, a centre 3 pixels inside gives 0.25, hence a factor of 64. When both axes are soft,
        // the smaller value wins.
        float dx = std::min(px - c.rect.x, c.rect.x + c.rect.width - px);
        f = std::min(f, dx / c.softness.x);
    }
    if (c.softness.y > 0) {
        float dy = std::min(py - c.rect.y, c.rect.y + c.rect.height - py);
        f = std::min(f, dy / c.softness.y);
    }
    if (f <= 0) return 0;
    return f >= 1 ? 256 : static_cast<uint32_t>(f * 256.0f);
}

// Lets the fill loops test once per shape whether SoftFactor is needed at all.
inline bool SoftClipped(const DrawClip& c) {
    return c.enabled && (c.softness.x > 0 || c.softness.y > 0);
}

#if defined(__SSE2__)
// Four pixels a time from index i; `half` blends two pixels widened to
// 16 bits. Four transparent pixels leave the target, four opaque ones
// replace it. Returns where the scalar tail starts.
template <class Half>
int OverSse2(uint8_t* d, const uint8_t* s, int n, int i, Half half) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i alphaBytes = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    for (; i + 4 <= n; i += 4) {
        __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i * 4));
        __m128i am = _mm_and_si128(sv, alphaBytes);
        // Compares the alpha bytes alone. Skipping is exact for straight alpha; for premultiplied
        // pixels it relies on zero alpha coming with zero colour.
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(am, zero)) == 0xFFFF) continue;
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(am, alphaBytes)) == 0xFFFF) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i * 4), sv);
            continue;
        }
        __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i * 4));
        // Interleaving with zero widens bytes to 16 bits, two pixels in each half, which leaves
        // room for the products; the pack below narrows them again and caps at 255.
        __m128i lo = half(_mm_unpacklo_epi8(sv, zero), _mm_unpacklo_epi8(dv, zero));
        __m128i hi = half(_mm_unpackhi_epi8(sv, zero), _mm_unpackhi_epi8(dv, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i * 4), _mm_packus_epi16(lo, hi));
    }
    return i;
}
#endif

// The same "over" from premultiplied texels: d = s' + div255(d * (255 - a)),
// one multiply per channel (colour may differ from BlendSpan by one step of
// rounding; alpha is the same).
#if defined(QEL_RASTER_AVX2)
// Eight pixels at a time where the processor has AVX2 (the same integer
// maths, so the same pixels as the narrower paths).
__attribute__((target("avx2"), always_inline)) inline __m256i OverHalfAvx2(__m256i s16, __m256i d16) {
    const __m256i c255 = _mm256_set1_epi16(255), c128 = _mm256_set1_epi16(128);
    // The two shuffles copy each pixel's alpha word over all four of its channels, so ia holds 255
    // - a in every lane.
    __m256i ia = _mm256_sub_epi16(c255, _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(s16, 0xFF), 0xFF));
    __m256i t = _mm256_add_epi16(_mm256_mullo_epi16(d16, ia), c128);
    // Div255 spelled out in 16-bit lanes. The largest sum, 65025 + 128 + 254, still fits an
    // unsigned 16-bit value, and the logical shifts treat it as one.
    return _mm256_add_epi16(s16, _mm256_srli_epi16(_mm256_add_epi16(t, _mm256_srli_epi16(t, 8)), 8));
}

// Returns the number of pixels handled, a multiple of eight; the caller must finish the rest. It
// may be called only when kHasAvx2 is true, since the instructions would fault on other
// processors.
__attribute__((target("avx2"))) int BlendPremultipliedAvx2(uint8_t* d, const uint8_t* s, int n) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i alphaBytes = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i * 4));
        __m256i am = _mm256_and_si256(sv, alphaBytes);
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(am, zero)) == -1) continue;
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(am, alphaBytes)) == -1) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i * 4), sv);
            continue;
        }
        __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i * 4));
        // Unpacking and packing both work within each 128-bit half, so the pixels come back in
        // their original order without a permute.
        __m256i lo = OverHalfAvx2(_mm256_unpacklo_epi8(sv, zero), _mm256_unpacklo_epi8(dv, zero));
        __m256i hi = OverHalfAvx2(_mm256_unpackhi_epi8(sv, zero), _mm256_unpackhi_epi8(dv, zero));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i * 4), _mm256_packus_epi16(lo, hi));
    }
    return i;
}
// Tested once at start-up, so a span pays for a plain branch and not for a processor query.
const bool kHasAvx2 = __builtin_cpu_supports("avx2");
#endif

void BlendSpanPremultiplied(uint8_t* d, const uint8_t* s, int n) {
    int i = 0;
#if defined(QEL_RASTER_AVX2)
    // Each path takes over where the wider one stopped: 15 pixels run as 8 with AVX2, 4 with SSE2
    // and 3 in the scalar loop.
    if (kHasAvx2) i = BlendPremultipliedAvx2(d, s, n);
#endif
#if defined(__SSE2__)
    const __m128i c255 = _mm_set1_epi16(255), c128 = _mm_set1_epi16(128);
    auto half = [&](__m128i s16, __m128i d16) {
        __m128i ia = _mm_sub_epi16(c255, _mm_shufflehi_epi16(_mm_shufflelo_epi16(s16, 0xFF), 0xFF));
        __m128i t = _mm_add_epi16(_mm_mullo_epi16(d16, ia), c128);
        return _mm_add_epi16(s16, _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8));
    };
    i = OverSse2(d, s, n, i, half);
#endif
    for (; i < n; ++i) {
        const uint8_t* p = s + i * 4;
        uint8_t* q = d + i * 4;
        uint32_t ia = 255 - p[3];
        // Needs colour no larger than alpha, as premultiplied data has; then the sum cannot pass
        // 255 and wrap in the cast. Example: source 100 with alpha 128 over 200 gives 100 +
        // Div255(200 * 127) = 100 + 100 = 200.
        for (int c = 0; c < 4; ++c) q[c] = static_cast<uint8_t>(p[c] + Div255(q[c] * ia));
    }
}

// Straight-alpha "over" of n source pixels onto n target pixels, the
// per-pixel rule of Put written without branches: for every channel
// d = div255(s * a + d * (255 - a)), where the alpha channel takes s = 255
// (div255(255 a + x) = a + div255(x), so the result is bit for bit Put's).
void BlendSpan(uint8_t* d, const uint8_t* s, int n) {
    int i = 0;
#if defined(__SSE2__)
    // Arguments run from the highest word down, so 255 lands in words 3 and 7, the alpha of the
    // two pixels.
    const __m128i alpha255 = _mm_set_epi16(255, 0, 0, 0, 255, 0, 0, 0);
    const __m128i rgbMask = _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1);
    const __m128i c255 = _mm_set1_epi16(255), c128 = _mm_set1_epi16(128);
    auto half = [&](__m128i s16, __m128i d16) {
        __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s16, 0xFF), 0xFF);
        // Replaces the source alpha by 255 before the multiply, so one formula serves colour and
        // alpha.
        s16 = _mm_or_si128(_mm_and_si128(s16, rgbMask), alpha255);
        __m128i t = _mm_add_epi16(_mm_mullo_epi16(s16, a), _mm_mullo_epi16(d16, _mm_sub_epi16(c255, a)));
        t = _mm_add_epi16(t, c128);
        return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
    };
    i = OverSse2(d, s, n, i, half);
#endif
    for (; i < n; ++i) {
        const uint8_t* p = s + i * 4;
        uint8_t* q = d + i * 4;
        uint32_t a = p[3], ia = 255 - a;
        q[0] = static_cast<uint8_t>(Div255(p[0] * a + q[0] * ia));
        q[1] = static_cast<uint8_t>(Div255(p[1] * a + q[1] * ia));
        q[2] = static_cast<uint8_t>(Div255(p[2] * a + q[2] * ia));
        q[3] = static_cast<uint8_t>(a + Div255(q[3] * ia));
    }
}

}  // namespace

void Rasterizer::Clear(Color32 c) {
    size_t n = static_cast<size_t>(t_.width) * t_.height;
    // Needed for a target with width but no height: the row loop below would still write a first
    // row.
    if (n == 0) return;
    // Four equal bytes, such as transparent black or opaque white, can be filled with a single
    // memset.
    if (c.r == c.g && c.g == c.b && c.b == c.a) {
        std::memset(t_.pixels, c.r, n * 4);
        return;
    }
    // One row by pixels, the rest by copying rows.
    const uint8_t px[4] = {c.r, c.g, c.b, c.a};
    const size_t row = static_cast<size_t>(t_.width) * 4;
    for (int x = 0; x < t_.width; ++x) std::memcpy(t_.pixels + x * 4, px, 4);
    for (int y = 1; y < t_.height; ++y) std::memcpy(t_.pixels + y * row, t_.pixels, row);
}

Color32 Rasterizer::Sample(const RasterSampler& s, float u, float v) {
    // Without a texture the sample is white, so multiplying by it leaves the vertex colour as it
    // is.
    if (!s.pixels || s.width <= 0 || s.height <= 0) return {255, 255, 255, 255};
    // Texture space: x right, y up from the bottom row; rows are stored top first.
    float fx = u * s.width - 0.5f, fy = v * s.height - 0.5f;
    if (!s.bilinear) {
        int x = WrapOrClamp(static_cast<int>(std::floor(u * s.width)), s.width, s.repeat);
        int y = WrapOrClamp(static_cast<int>(std::floor(v * s.height)), s.height, s.repeat);
        // Row 0 in texture space is the bottom one and therefore the last in memory, hence height
        // - 1 - y.
        const uint8_t* p = s.pixels + (static_cast<size_t>(s.height - 1 - y) * s.width + x) * 4;
        return {p[0], p[1], p[2], p[3]};
    }
    // Texel centres lie at half steps, which is why 0.5 was subtracted. With width 4 and u = 0.5,
    // fx is 1.5: x0 is 1 and wx is 128, an equal mix of texels 1 and 2.
    float flx = std::floor(fx), fly = std::floor(fy);
    int x0 = static_cast<int>(flx), y0 = static_cast<int>(fly);
    auto wx = static_cast<uint32_t>((fx - flx) * 256.0f), wy = static_cast<uint32_t>((fy - fly) * 256.0f);
    // Both neighbours are wrapped separately: at the border, repeating mixes the last texel with
    // the first, while clamping mixes the edge texel with itself.
    int xa = WrapOrClamp(x0, s.width, s.repeat), xb = WrapOrClamp(x0 + 1, s.width, s.repeat);
    int ya = WrapOrClamp(y0, s.height, s.repeat), yb = WrapOrClamp(y0 + 1, s.height, s.repeat);
    const uint8_t* ra = s.pixels + static_cast<size_t>(s.height - 1 - ya) * s.width * 4;
    const uint8_t* rb = s.pixels + static_cast<size_t>(s.height - 1 - yb) * s.width * 4;
    uint8_t out[4];
    for (int k = 0; k < 4; ++k) {
        uint32_t top = ra[xa * 4 + k] * (256 - wx) + ra[xb * 4 + k] * wx;
        uint32_t bot = rb[xa * 4 + k] * (256 - wx) + rb[xb * 4 + k] * wx;
        // The four weights add up to 65536, so adding 32768 before the shift rounds to nearest.
        out[k] = static_cast<uint8_t>((top * (256 - wy) + bot * wy + 32768) >> 16);
    }
    return {out[0], out[1], out[2], out[3]};
}

// Writes one pixel. Without blending, the source replaces the target, alpha included; with it,
// straight-alpha "over" is applied. BlendSpan has to stay in step with this rule, or quads would
// change look between the fast and slow paths.
inline void Rasterizer::Put(uint8_t* d, uint32_t r, uint32_t g, uint32_t b, uint32_t a, bool blend) const {
    if (!blend || a == 255) {
        d[0] = static_cast<uint8_t>(r), d[1] = static_cast<uint8_t>(g), d[2] = static_cast<uint8_t>(b);
        d[3] = blend ? 255 : static_cast<uint8_t>(a);
        return;
    }
    if (a == 0) return;
    uint32_t ia = 255 - a;
    d[0] = static_cast<uint8_t>(Div255(r * a + d[0] * ia));
    d[1] = static_cast<uint8_t>(Div255(g * a + d[1] * ia));
    d[2] = static_cast<uint8_t>(Div255(b * a + d[2] * ia));
    d[3] = static_cast<uint8_t>(a + Div255(d[3] * ia));
}

void Rasterizer::DrawTriangle(const DrawVertex& A, const DrawVertex& B, const DrawVertex& C,
                              const RasterState& s) {
    float area = (B.position.x - A.position.x) * (C.position.y - A.position.y) -
                 (B.position.y - A.position.y) * (C.position.x - A.position.x);
    // Rejects triangles without area, which would make 1 / area useless. Written as a negation so
    // that a NaN area is rejected too.
    if (!(std::fabs(area) > 1e-12f)) return;
    const DrawVertex* v0 = &A;
    const DrawVertex* v1 = &B;
    const DrawVertex* v2 = &C;
    // Gives both windings the same orientation, so the inside is where all three edge values are
    // non-negative and neither side is culled.
    if (area < 0) std::swap(v1, v2), area = -area;
    Bounds cb = ClipBounds(t_, s.clip);
    float minx = std::min({v0->position.x, v1->position.x, v2->position.x});
    float maxx = std::max({v0->position.x, v1->position.x, v2->position.x});
    float miny = std::min({v0->position.y, v1->position.y, v2->position.y});
    float maxy = std::max({v0->position.y, v1->position.y, v2->position.y});
    // The box may be a pixel too generous because the edge tests decide coverage; clipping it to
    // the target keeps the writes inside the buffer.
    int x0 = std::max(cb.x0, static_cast<int>(std::floor(minx)));
    int x1 = std::min(cb.x1, static_cast<int>(std::ceil(maxx)) + 1);
    int y0 = std::max(cb.y0, static_cast<int>(std::floor(miny)));
    int y1 = std::min(cb.y1, static_cast<int>(std::ceil(maxy)) + 1);
    if (x0 >= x1 || y0 >= y1) return;
    auto edge = [](const Vector2& a, const Vector2& b, float px, float py) {
        return (b.x - a.x) * (py - a.y) - (b.y - a.y) * (px - a.x);
    };
    // Top-left rule: pixels exactly on a right or bottom edge belong to the neighbour.
    auto topLeft = [](const Vector2& a, const Vector2& b) {
        float dx = b.x - a.x, dy = b.y - a.y;
        return (dy == 0 && dx < 0) || dy > 0;
    };
    bool tl0 = topLeft(v1->position, v2->position), tl1 = topLeft(v2->position, v0->position),
         tl2 = topLeft(v0->position, v1->position);
    float inv = 1.0f / area;
    bool soft = SoftClipped(s.clip);
    for (int y = y0; y < y1; ++y) {
        float py = y + 0.5f;
        uint8_t* row = t_.pixels + static_cast<size_t>(y) * t_.width * 4;
        for (int x = x0; x < x1; ++x) {
            float px = x + 0.5f;
            // Each weight comes from the edge opposite its vertex. At v0, w0 equals the whole
            // area, so after scaling by inv it is 1 and the other two are 0.
            float w0 = edge(v1->position, v2->position, px, py);
            float w1 = edge(v2->position, v0->position, px, py);
            float w2 = edge(v0->position, v1->position, px, py);
            if (w0 < 0 || w1 < 0 || w2 < 0) continue;
            if ((w0 == 0 && !tl0) || (w1 == 0 && !tl1) || (w2 == 0 && !tl2)) continue;
            w0 *= inv, w1 *= inv, w2 *= inv;
            float u = v0->uv.x * w0 + v1->uv.x * w1 + v2->uv.x * w2;
            float v = v0->uv.y * w0 + v1->uv.y * w1 + v2->uv.y * w2;
            Color32 t = Sample(s.sampler, u, v);
            auto lerp = [&](unsigned char c0, unsigned char c1, unsigned char c2) {
                // Rounds to nearest. Float error may push the sum slightly above 255, which is why
                // the results are capped before use.
                return static_cast<uint32_t>(c0 * w0 + c1 * w1 + c2 * w2 + 0.5f);
            };
            uint32_t cr = lerp(v0->color.r, v1->color.r, v2->color.r);
            uint32_t cg = lerp(v0->color.g, v1->color.g, v2->color.g);
            uint32_t cbb = lerp(v0->color.b, v1->color.b, v2->color.b);
            uint32_t ca = lerp(v0->color.a, v1->color.a, v2->color.a);
            uint32_t a = Div255(t.a * std::min(ca, 255u));
            // A factor of 256 leaves alpha unchanged, and 128 turns 200 into 100.
            if (soft) a = (a * SoftFactor(s.clip, px, py)) >> 8;
            Put(row + x * 4, Div255(t.r * std::min(cr, 255u)), Div255(t.g * std::min(cg, 255u)),
                Div255(t.b * std::min(cbb, 255u)), a, s.blend);
        }
    }
}

// Fills a quad without per-pixel edge tests. True means the quad is dealt with, even if no pixel
// was covered; false means it has the wrong form and nothing was drawn, so DrawQuad must use
// triangles.
bool Rasterizer::QuadSpans(const DrawVertex* v, const RasterState& s) {
    // Axis-aligned in position and in texture coordinates, one colour.
    for (int i = 1; i < 4; ++i)
        if (!(v[i].color == v[0].color)) return false;
    const DrawVertex &a = v[0], &c = v[2];
    // The corners may go round in either direction: xy has v[1] beside v[0] along x, yx has it
    // along y. The comparisons are exact, so even a slightly rotated quad goes to the triangle
    // path.
    bool xy = v[1].position.x == c.position.x && v[1].position.y == a.position.y &&
              v[3].position.x == a.position.x && v[3].position.y == c.position.y;
    bool yx = v[1].position.x == a.position.x && v[1].position.y == c.position.y &&
              v[3].position.x == c.position.x && v[3].position.y == a.position.y;
    if (!xy && !yx) return false;
    const DrawVertex& b = xy ? v[1] : v[3];  // same y as a, x of c
    if (b.uv.y != a.uv.y || b.uv.x != c.uv.x) return false;
    const DrawVertex& d = xy ? v[3] : v[1];
    if (d.uv.x != a.uv.x || d.uv.y != c.uv.y) return false;
    float left = std::min(a.position.x, c.position.x), right = std::max(a.position.x, c.position.x);
    float top = std::min(a.position.y, c.position.y), bottom = std::max(a.position.y, c.position.y);
    if (!(right > left && bottom > top)) return true;  // nothing covered
    // Texture coordinate at the left and top edges, and their steps per pixel.
    bool flipX = a.position.x > c.position.x, flipY = a.position.y > c.position.y;
    // Swaps the coordinates for a mirrored quad, so that uL belongs to the left edge whichever
    // corner came first.
    float uL = flipX ? c.uv.x : a.uv.x, uR = flipX ? a.uv.x : c.uv.x;
    float vT = flipY ? c.uv.y : a.uv.y, vB = flipY ? a.uv.y : c.uv.y;
    float du = (uR - uL) / (right - left), dv = (vB - vT) / (bottom - top);
    Bounds cb = ClipBounds(t_, s.clip);
    // The same centre rule as in ClipBounds, so quads meeting at an edge neither overlap nor leave
    // a gap.
    int x0 = std::max(cb.x0, static_cast<int>(std::ceil(left - 0.5f)));
    int x1 = std::min(cb.x1, static_cast<int>(std::ceil(right - 0.5f)));
    int y0 = std::max(cb.y0, static_cast<int>(std::ceil(top - 0.5f)));
    int y1 = std::min(cb.y1, static_cast<int>(std::ceil(bottom - 0.5f)));
    if (x0 >= x1 || y0 >= y1) return true;
    const Color32 col = a.color;
    const bool white = col == Color32{255, 255, 255, 255};
    const bool soft = SoftClipped(s.clip);
    const RasterSampler& sm = s.sampler;
    int n = x1 - x0;
    if (sm.pixels && !sm.bilinear) {
        // Texel column per target column, computed once per quad.
        thread_local std::vector<int> cols;
        // The buffer is kept per thread and reused between quads, so it allocates only when a
        // wider quad arrives.
        cols.resize(n);
        for (int i = 0; i < n; ++i) {
            // Sampled at the pixel centre. For a quad from 10 to 14 with u from 0 to 1 and 4
            // texels, pixel 10 has u = 0.125 and takes texel 0, pixel 11 takes texel 1. Entries
            // are byte offsets, hence the * 4.
            float u = uL + (x0 + i + 0.5f - left) * du;
            cols[i] = WrapOrClamp(static_cast<int>(std::floor(u * sm.width)), sm.width, sm.repeat) * 4;
        }
        bool contiguous = true;
        // Scaling, mirroring, wrapping or clamping breaks the run of neighbouring texels, and the
        // row must then be gathered.
        for (int i = 1; i < n && contiguous; ++i) contiguous = cols[i] == cols[0] + 4 * i;
        for (int y = y0; y < y1; ++y) {
            float vv = vT + (y + 0.5f - top) * dv;
            int ty = WrapOrClamp(static_cast<int>(std::floor(vv * sm.height)), sm.height, sm.repeat);
            const uint8_t* src = sm.pixels + static_cast<size_t>(sm.height - 1 - ty) * sm.width * 4;
            uint8_t* dst = t_.pixels + (static_cast<size_t>(y) * t_.width + x0) * 4;
            // A span blend has no tint and no per-pixel clip factor, so the quad must be white,
            // hard-clipped and blended.
            if (white && !soft && s.blend) {
                // 1:1 columns read the texture row directly; others gather it first.
                const uint8_t* base = sm.premultiplied ? sm.premultiplied + (src - sm.pixels) : src;
                const uint8_t* run = base + cols[0];
                if (!contiguous) {
                    thread_local std::vector<uint8_t> gathered;
                    gathered.resize(static_cast<size_t>(n) * 4);
                    // Lines up the chosen texels so that the span blend can read them as one
                    // continuous run.
                    for (int i = 0; i < n; ++i) std::memcpy(&gathered[i * 4], base + cols[i], 4);
                    run = gathered.data();
                }
                if (sm.premultiplied)
                    BlendSpanPremultiplied(dst, run, n);
                else
                    BlendSpan(dst, run, n);
                continue;
            }
            for (int i = 0; i < n; ++i, dst += 4) {
                const uint8_t* p = src + cols[i];
                uint32_t al = Div255(p[3] * col.a);
                // Softness scales the alpha and leaves the colour alone, which is right for
                // straight-alpha blending.
                if (soft) al = (al * SoftFactor(s.clip, x0 + i + 0.5f, y + 0.5f)) >> 8;
                Put(dst, Div255(p[0] * col.r), Div255(p[1] * col.g), Div255(p[2] * col.b), al, s.blend);
            }
        }
        return true;
    }
    // Reached for bilinear sampling and for quads without a texture, where Sample returns white.
    for (int y = y0; y < y1; ++y) {
        float vv = vT + (y + 0.5f - top) * dv;
        uint8_t* dst = t_.pixels + (static_cast<size_t>(y) * t_.width + x0) * 4;
        for (int i = 0; i < n; ++i, dst += 4) {
            float u = uL + (x0 + i + 0.5f - left) * du;
            Color32 p = Sample(sm, u, vv);
            uint32_t al = Div255(p.a * col.a);
            if (soft) al = (al * SoftFactor(s.clip, x0 + i + 0.5f, y + 0.5f)) >> 8;
            Put(dst, Div255(p.r * col.r), Div255(p.g * col.g), Div255(p.b * col.b), al, s.blend);
        }
    }
    return true;
}

void Rasterizer::DrawQuad(const DrawVertex* v, const RasterState& s) {
    if (QuadSpans(v, s)) return;
    // The same split as the index pattern 0, 1, 2, 2, 3, 0 that Draw looks for, so both paths
    // cover the same shape.
    DrawTriangle(v[0], v[1], v[2], s);
    DrawTriangle(v[2], v[3], v[0], s);
}

void Rasterizer::Draw(const engine::DrawBatch& b) {
    RasterState s;
    if (b.texture) {
        if (auto* px = b.texture->PixelStore(); px && !px->empty()) {
            s.sampler.pixels = px->data();
            // The premultiplied copy is used only if it has the same size, because QuadSpans reads
            // it at offsets computed for the plain pixels.
            if (auto* pm = b.texture->PremultipliedStore(); pm && pm->size() == px->size())
                s.sampler.premultiplied = pm->data();
            s.sampler.width = b.texture->width();
            s.sampler.height = b.texture->height();
        }
    }
    s.sampler.bilinear = b.bilinear;
    s.sampler.repeat = b.repeat;
    s.clip = b.clip;
    // Default is the one family written opaque; the others blend.
    s.blend = KernelFamilyFor(b.kernel) != KernelFamily::Default;
    const auto& vs = b.vertices;
    if (b.indices.empty()) {
        for (size_t i = 0; i + 2 < vs.size(); i += 3) DrawTriangle(vs[i], vs[i + 1], vs[i + 2], s);
        return;
    }
    const auto& ix = b.indices;
    size_t i = 0;
    while (i + 2 < ix.size()) {
        if (i + 5 < ix.size()) {
            uint32_t q = ix[i];
            // Matches six indices of the form q, q+1, q+2, q+2, q+3, q, as Mesh::Quad and the
            // particle quads produce. The last corner must exist because DrawQuad reads four
            // vertices in a row.
            if (ix[i + 1] == q + 1 && ix[i + 2] == q + 2 && ix[i + 3] == q + 2 && ix[i + 4] == q + 3 &&
                ix[i + 5] == q && q + 3 < vs.size()) {
                DrawQuad(&vs[q], s);
                i += 6;
                continue;
            }
        }
        // A triangle pointing outside the vertex list is skipped, and the walk goes on with the
        // next three indices.
        if (ix[i] < vs.size() && ix[i + 1] < vs.size() && ix[i + 2] < vs.size())
            DrawTriangle(vs[ix[i]], vs[ix[i + 1]], vs[ix[i + 2]], s);
        i += 3;
    }
}

void Rasterizer::Draw(const DrawList& list) {
    // Sorts pointers, so the batches are not copied and the caller's list keeps its order.
    std::vector<const engine::DrawBatch*> order;
    for (auto& b : list.batches) order.push_back(&b);
    // The sort is stable: batches that DrawBatchBefore ranks as equal are painted in list order,
    // which matters because later ones cover earlier ones.
    std::stable_sort(order.begin(), order.end(), [](auto* a, auto* b) { return DrawBatchBefore(*a, *b); });
    for (auto* b : order) Draw(*b);
}

}  // namespace engine
