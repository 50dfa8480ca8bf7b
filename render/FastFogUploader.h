// The fog-of-war mask: scripts paint an RGBA byte buffer; nothing reaches
// the texture until Apply (whole buffer) or ApplyRect (one block), so many
// changes cost one upload.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/assets/asset.h"
#include "engine/scene.h"

class FastFogUploader : public engine::MonoBehaviour {
    ENGINE_OBJECT(FastFogUploader)
  public:
    std::shared_ptr<engine::Texture2D> Tex;
    int Width = 0, Height = 0;
    // Pixel (x, y) at 4 * (x + y * Width): red, green, blue, alpha; row 0 first.
    std::vector<uint8_t> raw;

    // Sizes must be positive and at most the device's texture size;
    // otherwise nothing changes (logged).
    void InitNew(int w, int h, bool linear = false);
    // Adopts the texture; a texture in a format other than RGBA32 is
    // uploaded through the engine's colour conversion.
    void InitWithTexture(const std::shared_ptr<engine::Texture2D>& tex);
    void Clear(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
    void SetPixel(int x, int y, uint8_t r, uint8_t g, uint8_t b, uint8_t a);
    // Flat centre list x1, y1, x2, y2, ... and radii r1, r2, ...: each shape
    // paints the square of side 2r + 1 around its centre (values rounded
    // half to even; non-finite or out-of-range values skip the shape).
    void DrawCircles(const std::optional<std::vector<double>>& centers,
                     const std::optional<std::vector<double>>& radii, uint8_t R, uint8_t G, uint8_t B,
                     uint8_t A);
    void Apply(bool linear = false);
    void ApplyRect(int x, int y, int w, int h, bool linear = false);
    std::shared_ptr<engine::Texture2D> GetTexture() const { return Tex; }

  private:
    bool SizeBuffer(int w, int h);
    void PaintSquare(int cx, int cy, int r, const uint8_t* rgba);
};
