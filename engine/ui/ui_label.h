// A text widget drawn with FreeType glyphs: font by name with fallbacks,
// size, colour and bold markup, shadow and outline effects, wrapping and
// overflow rules.
//
// Right-to-left text arrives already shaped and in visual order: layers
// above the engine set `textTransform` (Arabic shaping, bidi reordering,
// which keep the markup tags in place); the label only lays glyphs out.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/ui/ui_widget.h"

namespace engine {

class UIFont;
class Font;

class UILabel : public UIWidget {
    ENGINE_OBJECT(UILabel)
  public:
    enum class Overflow { ShrinkContent, ClampContent, ResizeFreely, ResizeHeight };
    enum class Alignment { Automatic, Left, Center, Right };
    enum class Effect { None, Shadow, Outline };

    const std::string& text() const { return text_; }
    void SetText(std::string t);
    // Font family name ("DejaVu Sans", "Noto Sans Arabic") or a font file path.
    std::string fontName;
    // A font from a bundle; wins over fontName when set.
    void SetFont(const std::shared_ptr<Font>& font);
    int fontSize = 16;
    Overflow overflow = Overflow::ShrinkContent;
    Alignment alignment = Alignment::Automatic;
    Effect effect = Effect::None;
    Color effectColor = Color::black();
    Vector2 effectDistance{1, 1};
    int spacingX = 0, spacingY = 0;
    int maxLineCount = 0;         // 0: any
    bool supportEncoding = true;  // markup: [rrggbb] ... [-], [b] ... [/b]
    // Right-to-left layout (Automatic aligns right); set for Arabic, or left
    // to the first strong character of the text.
    enum class Direction { Auto, LeftToRight, RightToLeft };
    Direction direction = Direction::Auto;

    // Arabic fixing: the framework's text transform reshapes and reorders
    // this label's text (while its Arabic switch is on).
    bool AutoFixArabic = false;

    // Applied to every label's text before layout; the framework sets it.
    // It returns the text to lay out, and may set *rightToLeft to the base
    // direction it found (used when `direction` is Auto).
    using TextTransform = std::function<std::string(const UILabel&, const std::string&, bool* rightToLeft)>;
    static inline TextTransform textTransform;

    // Text after markup and wrapping, and the size it was laid out at.
    const std::vector<std::u32string>& lines() const { return linesPlain_; }
    int finalFontSize() const { return finalSize_; }
    // Size of the laid-out text in units.
    Vector2 printedSize() const { return printed_; }
    // Lays the text out now (drawing does it when needed).
    void ProcessText();

    void OnFill(UIGeometry& geometry) override;
    std::shared_ptr<Texture> mainTexture() const override;
    void ApplyTemplateField(const std::string& field, const FieldValue& value) override;

  private:
    struct Char {
        char32_t ch;
        Color32 color;  // markup colour, when `marked`
        bool marked;
        bool bold;
    };
    std::shared_ptr<UIFont> ResolveFont();
    bool Layout(UIFont& font, int size, std::vector<std::vector<Char>>& lines, Vector2* printed);
    float LineWidth(UIFont& font, int size, const std::vector<Char>& line);
    bool IsRightToLeft() const;

    std::string text_;
    std::shared_ptr<UIFont> bundleFont_;
    std::vector<std::vector<Char>> lines_;
    std::vector<std::u32string> linesPlain_;
    int transformDirection_ = -1;  // from the text transform: 1 right to left, 0 not, -1 unknown
    int finalSize_ = 0;
    Vector2 printed_{};
};

}  // namespace engine
