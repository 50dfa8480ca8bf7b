/*
 * Turns a string with markup into coloured glyph quads. OnFill drives it: ProcessText picks a font
 * size and calls Layout, which transforms the text, strips the markup and wraps it into lines;
 * OnFill then aligns those lines and adds a quad per visible glyph. Layout and drawing share the
 * lines, the final size and the direction through members, so ProcessText has to run before any of
 * them is read. Measuring and drawing must also advance the pen by the same rules, or alignment
 * and wrapping would not match what is drawn.
 */
#include "engine/ui/ui_label.h"

#include <algorithm>
#include <cmath>

#include "engine/assets/asset.h"
#include "engine/ui/ui_font.h"
#include "engine/utf.h"

namespace engine {

ENGINE_DEFINE_TYPE(UILabel, UIWidget)

namespace {

// Joins surrogate pairs so that one element is one character: D83D DE00 gives 0x10000 + (0x3D <<
// 10) + 0x200 = 0x1F600. A surrogate without its partner is passed through unchanged.
std::u32string ToUtf32(const std::string& s) {
    std::u16string u = utf::ToUtf16(s);
    std::u32string out;
    out.reserve(u.size());
    for (size_t i = 0; i < u.size(); ++i) {
        char32_t c = u[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < u.size() && u[i + 1] >= 0xDC00 && u[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (u[++i] - 0xDC00);
        out.push_back(c);
    }
    return out;
}

int Hex(char32_t c) {
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
    return -1;
}

// Colour of a "[rrggbb]" or "[rrggbbaa]" tag at i; its length, 0 when none.
size_t ColorTag(const std::u32string& t, size_t i, Color32* c) {
    // Tries the longer form first; the position of the closing bracket tells the two apart. The
    // bounds test on that bracket also covers the digit reads below it. "[ff8000]" gives 255, 128,
    // 0 with alpha 255 and returns 8, brackets included.
    for (size_t n : {8u, 6u}) {
        if (i + n + 1 >= t.size() + 0 || t[i + n + 1] != ']') continue;
        int v[8];
        bool ok = true;
        for (size_t k = 0; k < n && ok; ++k) ok = (v[k] = Hex(t[i + 1 + k])) >= 0;
        if (!ok) continue;
        *c = {static_cast<unsigned char>(v[0] * 16 + v[1]), static_cast<unsigned char>(v[2] * 16 + v[3]),
              static_cast<unsigned char>(v[4] * 16 + v[5]),
              static_cast<unsigned char>(n == 8 ? v[6] * 16 + v[7] : 255)};
        return n + 2;
    }
    return 0;
}

// Length of another tag the label accepts and does not draw ([i], [url=..]); 0 when none.
size_t OtherTag(const std::u32string& t, size_t i) {
    static const std::u32string kFixed[] = {U"[i]",   U"[/i]",   U"[u]",   U"[/u]",  U"[s]",
                                            U"[/s]",  U"[c]",    U"[/c]",  U"[sub]", U"[/sub]",
                                            U"[sup]", U"[/sup]", U"[/url]"};
    for (auto& f : kFixed)
        if (t.compare(i, f.size(), f) == 0) return f.size();
    // The length runs to the next closing bracket. Without one the result is 0, and the characters
    // are drawn as ordinary text.
    if (t.compare(i, 5, U"[url=") == 0) {
        size_t e = t.find(U']', i);
        if (e != std::u32string::npos) return e - i + 1;
    }
    return 0;
}

// Digits, spaces and ASCII punctuation are in neither this range set nor the next, so they never
// decide a line's direction.
bool IsStrongRtl(char32_t c) {
    return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF);
}
bool IsStrongLtr(char32_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0x00C0 && c < 0x0590);
}

}  // namespace

void UILabel::SetText(std::string t) {
    text_ = std::move(t);
}

// A null font drops the bundle font, and ResolveFont goes back to fontName.
void UILabel::SetFont(const std::shared_ptr<Font>& font) {
    bundleFont_ = font ? UIFont::FromBytes(font->name(), font->bytes()) : nullptr;
}

std::shared_ptr<UIFont> UILabel::ResolveFont() {
    if (bundleFont_) return bundleFont_;
    return UIFont::Get(fontName);
}

std::shared_ptr<Texture> UILabel::mainTexture() const {
    return UIFont::texture();
}

bool UILabel::IsRightToLeft() const {
    // An explicit direction wins, then the one the transform reported, then the first strong
    // character. That last step reads linesPlain_, so it reflects the latest ProcessText. Text
    // with no strong character counts as left to right.
    if (direction != Direction::Auto) return direction == Direction::RightToLeft;
    if (transformDirection_ >= 0) return transformDirection_ == 1;
    for (auto& l : linesPlain_)
        for (char32_t c : l) {
            if (IsStrongRtl(c)) return true;
            if (IsStrongLtr(c)) return false;
        }
    return false;
}

float UILabel::LineWidth(UIFont& font, int size, const std::vector<Char>& line) {
    float w = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        // Kerning and spacingX apply between characters, not after the last: three characters get
        // two gaps. OnFill repeats this sum, including the rounded advance, so change both
        // together.
        if (i) w += font.Kerning(line[i - 1].ch, line[i].ch, size) + static_cast<float>(spacingX);
        w += std::round(font.GetGlyph(line[i].ch, size, line[i].bold).advance);
    }
    return w;
}

// Rebuilds the lines from text_ for one font size and reports their extent through printed.
// Returns whether the result respects maxLineCount and, for the modes with a fixed height,
// height_. It never drops lines itself; ProcessText does that.
bool UILabel::Layout(UIFont& font, int size, std::vector<std::vector<Char>>& lines, Vector2* printed) {
    std::string src = text_;
    transformDirection_ = -1;
    if (textTransform) {
        bool rtl = false;
        // Called through a local copy, so the function stays alive even if textTransform is
        // replaced during the call. It runs once per Layout, which means once for each size tried
        // while shrinking.
        TextTransform fn = textTransform;
        src = fn(*this, text_, &rtl);
        // Otherwise the direction comes from the text as laid out.
        if (rtl) transformDirection_ = 1;
    }
    std::u32string t = ToUtf32(src);
    // Markup to characters with their colour and weight.
    std::vector<Char> chars;
    // Colours form a stack, so "[-]" returns to the enclosing colour. Bold is a depth count
    // instead, and a surplus "[/b]" leaves it at 0.
    std::vector<Color32> colors;
    int bold = 0;
    for (size_t i = 0; i < t.size(); ++i) {
        if (supportEncoding && t[i] == '[') {
            Color32 c;
            if (size_t n = ColorTag(t, i, &c)) {
                colors.push_back(c);
                // One less than the tag's length, because the loop adds the last step.
                i += n - 1;
                continue;
            }
            if (t.compare(i, 3, U"[-]") == 0) {
                if (!colors.empty()) colors.pop_back();
                i += 2;
                continue;
            }
            if (t.compare(i, 3, U"[b]") == 0 || t.compare(i, 4, U"[/b]") == 0) {
                bool close = t[i + 1] == '/';
                bold = close ? std::max(0, bold - 1) : bold + 1;
                i += close ? 3 : 2;
                continue;
            }
            if (size_t n = OtherTag(t, i)) {
                i += n - 1;
                continue;
            }
        }
        // Characters outside a colour tag are left unmarked and take the widget's own colour when
        // drawn.
        chars.push_back({t[i], colors.empty() ? Color32{} : colors.back(), !colors.empty(), bold > 0});
    }
    // Wrapping: greedy by words within the width; a word wider than a line breaks anywhere.
    bool wrap = overflow != Overflow::ResizeFreely;
    float maxW = static_cast<float>(width_);
    lines.assign(1, {});
    size_t i = 0;
    while (i < chars.size()) {
        if (chars[i].ch == '\n') {
            lines.emplace_back();
            ++i;
            continue;
        }
        // A token is either a run without spaces or newlines, or a single space. Keeping spaces as
        // tokens lets one be dropped at a wrap point.
        size_t j = i;
        while (j < chars.size() && chars[j].ch != ' ' && chars[j].ch != '\n') ++j;
        if (j == i) j = i + 1;  // a space on its own
        std::vector<Char> word(chars.begin() + static_cast<long>(i), chars.begin() + static_cast<long>(j));
        auto& line = lines.back();
        // The whole candidate line is measured rather than adding word widths, since kerning and
        // spacing also apply across the join. With width 100, words of 60 and a space of 5, the
        // second word would reach 125 and so wraps.
        std::vector<Char> joined = line;
        joined.insert(joined.end(), word.begin(), word.end());
        if (!wrap || line.empty() || LineWidth(font, size, joined) <= maxW) {
            if (wrap && line.empty() && LineWidth(font, size, word) > maxW && word.size() > 1) {
                // Break the long word by characters.
                for (auto& c : word) {
                    // Fetched anew for each character, because push_back on lines may move its
                    // elements. A line keeps at least one character, so even a width narrower than
                    // a glyph makes progress.
                    auto& l = lines.back();
                    l.push_back(c);
                    if (l.size() > 1 && LineWidth(font, size, l) > maxW) {
                        l.pop_back();
                        lines.push_back({c});
                    }
                }
            } else {
                line = std::move(joined);
            }
        } else if (word.size() == 1 && word[0].ch == ' ') {
            // A space at a wrap point is dropped.
        } else {
            lines.push_back({});
            // i is not advanced, so the same word is tried again. The line is now empty and takes
            // it, whole or broken up, so the loop ends.
            continue;  // the word again, on the new line
        }
        i = j;
    }
    // Trailing spaces would otherwise widen the line and shift centred or right-aligned text. They
    // stay when wrapping is off.
    for (auto& l : lines)
        while (!l.empty() && l.back().ch == ' ' && wrap) l.pop_back();
    bool fits = true;
    if (maxLineCount > 0 && static_cast<int>(lines.size()) > maxLineCount) fits = false;
    float lh = std::round(font.LineHeight(size)) + static_cast<float>(spacingY);
    float w = 0;
    for (auto& l : lines) w = std::max(w, LineWidth(font, size, l));
    // The last line has no spacing below it: three lines of 20 with spacingY 4 make 3 * 24 - 4 =
    // 68.
    float h = lh * static_cast<float>(lines.size()) - static_cast<float>(spacingY);
    if (overflow != Overflow::ResizeFreely && overflow != Overflow::ResizeHeight && h > height_) fits = false;
    *printed = {w, h};
    return fits;
}

void UILabel::ProcessText() {
    linesPlain_.clear();
    lines_.clear();
    auto font = ResolveFont();
    // The lines were cleared first, so without a font OnFill finds nothing to draw.
    if (!font) return;
    int size = std::max(1, fontSize);
    Vector2 printed;
    bool fits = Layout(*font, size, lines_, &printed);
    // Each smaller size needs a full new layout, since the wrap points move with the glyph widths.
    // The loop stops at the first size that fits, or at 1.
    if (!fits && overflow == Overflow::ShrinkContent)
        while (!fits && size > 1) fits = Layout(*font, --size, lines_, &printed);
    float lh = std::round(font->LineHeight(size)) + static_cast<float>(spacingY);
    if (!fits && (overflow == Overflow::ClampContent || overflow == Overflow::ShrinkContent)) {
        // Adding spacingY allows for the gap the last line lacks. With height 50, spacing 4 and a
        // line step of 24, 54 / 24 = 2.25 keeps two lines, which take 44. Text that does not fit
        // even at size 1 is cut here too.
        size_t keep = static_cast<size_t>(std::max(0.0f, std::floor((height_ + spacingY) / lh)));
        if (maxLineCount > 0) keep = std::min(keep, static_cast<size_t>(maxLineCount));
        if (lines_.size() > keep) lines_.resize(keep);
    }
    if (overflow == Overflow::ResizeFreely) {
        // Rounded up so the box is not smaller than the text, and never below the minimum size.
        width_ = std::max(minWidth(), static_cast<int>(std::ceil(printed.x)));
        height_ = std::max(minHeight(), static_cast<int>(std::ceil(printed.y)));
    } else if (overflow == Overflow::ResizeHeight) {
        height_ = std::max(minHeight(), static_cast<int>(std::ceil(printed.y)));
    }
    finalSize_ = size;
    printed_ = printed;
    for (auto& l : lines_) {
        std::u32string s;
        for (auto& c : l) s.push_back(c.ch);
        linesPlain_.push_back(std::move(s));
    }
}

void UILabel::OnFill(UIGeometry& g) {
    // Must come before the corners are read, because the resizing modes change width_ and height_.
    ProcessText();
    auto font = ResolveFont();
    if (!font || lines_.empty()) return;
    int size = finalSize_;
    float lh = std::round(font->LineHeight(size)) + static_cast<float>(spacingY);
    float asc = std::round(font->Ascender(size));
    auto c = localCorners();
    float left = c[0].x, right = c[2].x, top = c[1].y;
    Alignment align = alignment;
    if (align == Alignment::Automatic) align = IsRightToLeft() ? Alignment::Right : Alignment::Left;
    Color32 base = drawColor32();
    float fa = finalAlpha();

    // Adds the whole text once, shifted by (dx, dy). A tint replaces the markup colours too, so
    // effect copies have a single colour.
    auto emit = [&](float dx, float dy, const Color32* tint) {
        for (size_t li = 0; li < lines_.size(); ++li) {
            auto& line = lines_[li];
            float w = LineWidth(*font, size, line);
            float pen = align == Alignment::Right    ? right - w
                        : align == Alignment::Center ? std::round(left + (right - left - w) * 0.5f)
                                                     : left;
            pen = std::round(pen);
            // y points up, so each further line lies lower by the line step. Rounding the line's
            // start and baseline puts them on whole units.
            float baseline = std::round(top - asc - lh * static_cast<float>(li));
            for (size_t k = 0; k < line.size(); ++k) {
                if (k) pen += font->Kerning(line[k - 1].ch, line[k].ch, size) + static_cast<float>(spacingX);
                const auto& gl = font->GetGlyph(line[k].ch, size, line[k].bold);
                // A glyph without a bitmap, such as a space, adds no quad but still advances the
                // pen below.
                if (gl.width > 0 && gl.height > 0) {
                    float x0 = pen + static_cast<float>(gl.left) + dx;
                    float y1 = baseline + static_cast<float>(gl.top) + dy;
                    Color32 col = tint ? *tint
                                  : line[k].marked
                                      ? Color32{line[k].color.r, line[k].color.g, line[k].color.b,
                                                static_cast<unsigned char>(line[k].color.a * fa + 0.5f)}
                                      : base;
                    g.AddQuad(x0, y1 - static_cast<float>(gl.height), x0 + static_cast<float>(gl.width), y1,
                              gl.uv.x, gl.uv.y, gl.uv.x + gl.uv.width, gl.uv.y + gl.uv.height, col);
                }
                pen += std::round(gl.advance);
            }
        }
    };
    // The effect copies go in before the text, so it lies over them when quads are drawn in order.
    // y is negated to drop the shadow downwards for a positive distance. An outline is four
    // diagonal copies, giving five quads per visible glyph.
    if (effect != Effect::None) {
        Color32 ec = ToColor32(effectColor, fa);
        float ex = effectDistance.x, ey = effectDistance.y;
        if (effect == Effect::Shadow) {
            emit(ex, -ey, &ec);
        } else {
            emit(-ex, ey, &ec), emit(ex, ey, &ec), emit(-ex, -ey, &ec), emit(ex, -ey, &ec);
        }
    }
    emit(0, 0, nullptr);
}

// Unrecognised mode names fall back to ShrinkContent, Automatic and None. A "font" field whose
// asset is not a Font fails its test and, like unknown fields, ends up in UIWidget's handler.
void UILabel::ApplyTemplateField(const std::string& field, const FieldValue& v) {
    if (field == "text")
        text_ = v.string;
    else if (field == "fontName")
        fontName = v.string;
    else if (field == "font" && v.asset && v.asset->Is<Font>())
        SetFont(std::static_pointer_cast<Font>(v.asset));
    else if (field == "fontSize")
        fontSize = static_cast<int>(v.number);
    else if (field == "overflow")
        overflow = v.string == "ClampContent"   ? Overflow::ClampContent
                   : v.string == "ResizeFreely" ? Overflow::ResizeFreely
                   : v.string == "ResizeHeight" ? Overflow::ResizeHeight
                                                : Overflow::ShrinkContent;
    else if (field == "alignment")
        alignment = v.string == "Left"     ? Alignment::Left
                    : v.string == "Center" ? Alignment::Center
                    : v.string == "Right"  ? Alignment::Right
                                           : Alignment::Automatic;
    else if (field == "effect")
        effect = v.string == "Shadow"    ? Effect::Shadow
                 : v.string == "Outline" ? Effect::Outline
                                         : Effect::None;
    else if (field == "effectColor")
        effectColor = ColorField(v);
    else if (field == "spacingX")
        spacingX = static_cast<int>(v.number);
    else if (field == "spacingY")
        spacingY = static_cast<int>(v.number);
    else if (field == "maxLineCount")
        maxLineCount = static_cast<int>(v.number);
    else if (field == "supportEncoding")
        supportEncoding = v.boolean;
    else
        UIWidget::ApplyTemplateField(field, v);
}

}  // namespace engine
