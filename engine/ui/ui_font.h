// Glyphs for labels: FreeType faces by name (Debian's fonts by default),
// with fallback faces for characters the first one lacks, rasterised once
// per face, glyph, size and weight into one shared glyph texture.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "engine/math.h"

namespace engine {

class Texture2D;
class Font;

class UIFont {
  public:
    struct Glyph {
        bool present = false;       // false: no face of the chain has the character
        int width = 0, height = 0;  // bitmap pixels
        int left = 0, top = 0;      // bitmap offset from the pen (top: above the baseline)
        float advance = 0;          // pixels
        Rect uv;                    // in the glyph texture, origin bottom left
    };

    // The font of that family name ("DejaVu Sans", "Noto Sans", "Noto Sans
    // Arabic", or a path to a font file), falling back through
    // `fallbackNames` for missing characters. Null when no face loads.
    static std::shared_ptr<UIFont> Get(const std::string& name);
    // A font from font-file bytes (a bundle's Font asset).
    static std::shared_ptr<UIFont> FromBytes(const std::string& name, std::string bytes);
    // The names tried, in order, after a font's own face.
    static std::vector<std::string> fallbackNames;
    // The default label font name.
    static std::string defaultName;

    ~UIFont();
    const std::string& name() const { return name_; }
    const Glyph& GetGlyph(char32_t ch, int size, bool bold);
    // Line metrics at a size, in pixels.
    float Ascender(int size);
    float LineHeight(int size);
    float Kerning(char32_t left, char32_t right, int size);

    // The texture all glyphs live in (grows by pages of rows; reset when full).
    static std::shared_ptr<Texture2D> texture();

  private:
    struct Face;
    UIFont() = default;
    Face* FaceFor(char32_t ch, unsigned* index);
    std::string name_;
    std::vector<std::shared_ptr<Face>> chain_;
    std::map<std::tuple<char32_t, int, bool>, Glyph> glyphs_;
    uint64_t atlasGeneration_ = 0;
};

}  // namespace engine
