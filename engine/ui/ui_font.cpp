/*
 * Loads fonts through FreeType and renders their glyphs on demand into one texture shared by all
 * fonts. A UIFont holds a chain of faces, its own first and then the fallbacks, and a character
 * comes from the first face that has it. GetGlyph caches per character, size and boldness, and
 * drops its cache when the shared atlas has been restarted. Faces are shared between fonts too, so
 * each measurement sets the pixel size it needs first.
 */
#include "engine/ui/ui_font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/assets/asset.h"
#include "engine/console.h"

namespace engine {

std::vector<std::string> UIFont::fallbackNames = {"Noto Sans", "Noto Sans Arabic"};
std::string UIFont::defaultName = "DejaVu Sans";

namespace {

FT_Library Library() {
    // Nothing here shuts the library down, so faces released by static destructors at exit can
    // still use it. If initialisation fails the pointer stays null and Face::Load refuses every
    // font.
    static FT_Library lib = [] {
        FT_Library l = nullptr;
        if (FT_Init_FreeType(&l) != 0) Console::LogError("UIFont: FreeType did not initialise");
        return l;
    }();
    return lib;
}

// Family names of the fonts the system installs, to their files.
std::string PathOf(const std::string& name) {
    static const std::pair<const char*, const char*> kKnown[] = {
        {"DejaVu Sans", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"},
        {"DejaVu Sans Bold", "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"},
        {"DejaVu Sans Mono", "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"},
        {"DejaVu Serif", "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf"},
        {"Noto Sans", "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf"},
        {"Noto Sans Arabic", "/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf"},
        {"Noto Naskh Arabic", "/usr/share/fonts/truetype/noto/NotoNaskhArabic-Regular.ttf"},
    };
    for (auto& [n, p] : kKnown)
        if (name == n) return p;
    return name;  // a path
}

// The shared glyph texture: rows of glyphs packed left to right.
struct Atlas {
    static constexpr int kSize = 512;
    std::shared_ptr<Texture2D> tex;
    int x = 0, y = 0, rowHeight = 0;
    uint64_t generation = 1;
    Atlas() { Reset(); }
    void Reset() {
        // A new texture rather than a cleared one: whoever still holds the old pointer keeps the
        // old glyphs intact. Pixels start white with zero alpha, so glyphs only need to write
        // alpha.
        tex = std::make_shared<Texture2D>("UIFont glyphs", kSize, kSize, TextureFormat::RGBA32, false);
        auto& px = tex->mutablePixels();
        for (size_t i = 0; i < px.size(); i += 4) px[i] = px[i + 1] = px[i + 2] = 255, px[i + 3] = 0;
        x = y = rowHeight = 0;
        // Tells every font that its cached texture coordinates are stale.
        ++generation;
    }
    // Top-left of a free w x h block (with a pixel of gap), or false when full.
    bool Place(int w, int h, int* ox, int* oy) {
        if (w + 1 > kSize || h + 1 > kSize) return false;
        // Starts a new row below the tallest glyph of this one. At x 500 a glyph 20 wide needs 521
        // columns of 512, so it moves to x 0.
        if (x + w + 1 > kSize) x = 0, y += rowHeight, rowHeight = 0;
        if (y + h + 1 > kSize) return false;
        *ox = x, *oy = y;
        x += w + 1;
        rowHeight = std::max(rowHeight, h + 1);
        return true;
    }
};
Atlas& TheAtlas() {
    static Atlas a;
    return a;
}

}  // namespace

struct UIFont::Face {
    FT_Face face = nullptr;
    std::string bytes;  // FreeType reads the memory for the face's life
    int size = 0;
    ~Face() {
        if (face) FT_Done_Face(face);
    }
    bool SetSize(int px) {
        // Skips the FreeType call when the face already has this size; this holds because sizes
        // are set only through here.
        if (size == px) return true;
        if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(px)) != 0) return false;
        size = px;
        return true;
    }
    static std::shared_ptr<Face> Load(std::string bytes) {
        auto f = std::make_shared<Face>();
        // Moved into place before its address is taken, since FreeType keeps pointing into this
        // buffer.
        f->bytes = std::move(bytes);
        if (!Library() || FT_New_Memory_Face(Library(), reinterpret_cast<const FT_Byte*>(f->bytes.data()),
                                             static_cast<FT_Long>(f->bytes.size()), 0, &f->face) != 0) {
            // Leaves nothing for the destructor to release after a failed open.
            f->face = nullptr;
            return nullptr;
        }
        return f;
    }
};

namespace {
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace

// The result is not entered in Get's cache, so the caller's pointer is what keeps it, and Get with
// the same name does not find it.
std::shared_ptr<UIFont> UIFont::FromBytes(const std::string& name, std::string bytes) {
    auto face = Face::Load(std::move(bytes));
    if (!face) {
        Console::LogWarning("UIFont: '" + name + "' is not a font FreeType reads");
        return nullptr;
    }
    std::shared_ptr<UIFont> f(new UIFont());
    f->name_ = name;
    f->chain_.push_back(face);
    for (auto& n : fallbackNames)
        if (n != name)
            if (auto fb = Get(n)) f->chain_.push_back(fb->chain_.front());
    return f;
}

std::shared_ptr<UIFont> UIFont::Get(const std::string& name) {
    // Both maps also keep failures as null, so a missing font is read from disk and warned about
    // once. A font's chain is fixed when it is built; later changes to fallbackNames affect only
    // names not yet requested.
    static std::map<std::string, std::shared_ptr<UIFont>> fonts;
    static std::map<std::string, std::shared_ptr<Face>> faces;
    std::string key = name.empty() ? defaultName : name;
    if (auto it = fonts.find(key); it != fonts.end()) return it->second;
    auto faceOf = [&](const std::string& n) -> std::shared_ptr<Face> {
        if (auto it = faces.find(n); it != faces.end()) return it->second;
        std::string bytes = ReadFile(PathOf(n));
        auto f = bytes.empty() ? nullptr : Face::Load(std::move(bytes));
        faces[n] = f;
        return f;
    };
    std::shared_ptr<UIFont> f(new UIFont());
    f->name_ = key;
    if (auto own = faceOf(key))
        f->chain_.push_back(own);
    else
        Console::LogWarning("UIFont: no font '" + key + "'; using its fallbacks");
    for (auto& n : fallbackNames)
        if (n != key)
            if (auto fb = faceOf(n)) f->chain_.push_back(fb);
    // Callers get null rather than a font with an empty chain; other methods rely on
    // chain_.front().
    if (f->chain_.empty()) f = nullptr;
    fonts[key] = f;
    return f;
}

UIFont::~UIFont() = default;

// GetGlyph may replace the texture, so fetch it after the glyphs that are to be drawn with it.
std::shared_ptr<Texture2D> UIFont::texture() {
    return TheAtlas().tex;
}

UIFont::Face* UIFont::FaceFor(char32_t ch, unsigned* index) {
    // FreeType returns index 0 for a character the face lacks. If no face has it, the first face
    // comes back with index 0, which callers must check.
    for (auto& f : chain_)
        if (FT_UInt i = FT_Get_Char_Index(f->face, ch)) {
            *index = i;
            return f.get();
        }
    *index = 0;
    return chain_.front().get();
}

// The reference points into the cache, which a later call may clear; copy what has to outlive the
// next call.
const UIFont::Glyph& UIFont::GetGlyph(char32_t ch, int size, bool bold) {
    Atlas& atlas = TheAtlas();
    // Another font may have restarted the atlas since the last call.
    if (atlasGeneration_ != atlas.generation) glyphs_.clear(), atlasGeneration_ = atlas.generation;
    auto key = std::make_tuple(ch, size, bold);
    if (auto it = glyphs_.find(key); it != glyphs_.end()) return it->second;
    Glyph g;
    unsigned index = 0;
    Face* face = FaceFor(ch, &index);
    if (index && face->SetSize(size) && FT_Load_Glyph(face->face, index, FT_LOAD_TARGET_LIGHT) == 0) {
        FT_GlyphSlot slot = face->face->glyph;
        // Bold is made by thickening the loaded glyph, so it has to come before rendering.
        if (bold) FT_GlyphSlot_Embolden(slot);
        if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) == 0) {
            const FT_Bitmap& bm = slot->bitmap;
            g.present = true;
            g.width = static_cast<int>(bm.width);
            g.height = static_cast<int>(bm.rows);
            g.left = slot->bitmap_left;
            g.top = slot->bitmap_top;
            // FreeType advances are in 1/64 pixel: 640 means 10 pixels.
            g.advance = static_cast<float>(slot->advance.x) / 64.0f;
            int ox = 0, oy = 0;
            // A space has no bitmap but is still present with its advance, and takes no room in
            // the atlas.
            if (g.width > 0 && g.height > 0) {
                if (!atlas.Place(g.width, g.height, &ox, &oy)) {
                    // Full: start over; labels refill every frame, so they pick it up.
                    atlas.Reset();
                    glyphs_.clear();
                    // Without this the next call would see a new generation and throw away the
                    // glyph about to be added.
                    atlasGeneration_ = atlas.generation;
                    atlas.Place(g.width, g.height, &ox, &oy);
                }
                auto& px = atlas.tex->mutablePixels();
                for (int r = 0; r < g.height; ++r)
                    for (int c = 0; c < g.width; ++c)
                        px[((oy + r) * Atlas::kSize + ox + c) * 4 + 3] = bm.buffer[r * bm.pitch + c];
                atlas.tex->Apply();
                float s = Atlas::kSize;
                // Rows are stored from the top while v counts from the bottom. A 16 x 32 glyph at
                // (64, 0) gets u 0.125, v 0.9375 and size 0.03125 x 0.0625.
                g.uv = {ox / s, 1 - (oy + g.height) / s, g.width / s, g.height / s};
            }
        }
    }
    // Characters without a glyph are cached too, which saves searching the chain again.
    return glyphs_[key] = g;
}

// Measured on the first face only, so a fallback glyph in a line does not shift it. If the size
// cannot be set, the size itself serves as the estimate.
float UIFont::Ascender(int size) {
    Face* f = chain_.front().get();
    if (!f->SetSize(size)) return static_cast<float>(size);
    return static_cast<float>(f->face->size->metrics.ascender) / 64.0f;
}

float UIFont::LineHeight(int size) {
    Face* f = chain_.front().get();
    if (!f->SetSize(size)) return static_cast<float>(size);
    return static_cast<float>(f->face->size->metrics.height) / 64.0f;
}

float UIFont::Kerning(char32_t a, char32_t b, int size) {
    unsigned ia = 0, ib = 0;
    Face* fa = FaceFor(a, &ia);
    Face* fb = FaceFor(b, &ib);
    // Kerning pairs exist only within one face, so a pair split between a font and its fallback
    // gets 0.
    if (fa != fb || !ia || !ib || !FT_HAS_KERNING(fa->face) || !fa->SetSize(size)) return 0;
    FT_Vector k{};
    if (FT_Get_Kerning(fa->face, ia, ib, FT_KERNING_DEFAULT, &k) != 0) return 0;
    return static_cast<float>(k.x) / 64.0f;
}

}  // namespace engine
