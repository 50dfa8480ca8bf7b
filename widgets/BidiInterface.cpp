/*
 * Produces display text and base levels from UTF-8 input. The public calls decode the input and
 * replace its entities in a per-thread scratch area; the display calls then reshape each line,
 * resolve its levels and write it in visual order, while the level calls look for the first strong
 * character. Text with markup tags first gets isolates around its tags, which influence the
 * ordering and are left out of the output. Display goes through a writer, so the same ordering
 * code yields UTF-16 or UTF-8. The scratch buffers are overwritten by the next call on the same
 * thread.
 */
#include "widgets/BidiInterface.h"

#include <cstring>
#include <stdexcept>

#include "widgets/ArabicReshaper.h"
#include "widgets/BidiReference.h"
#include "widgets/Mirror.h"
#include "widgets/TextUtf.h"
#include "widgets/UnicodeCharMap.h"

using qel::text_utf::CombineSurrogates;
using qel::text_utf::IsHighSurrogate;
using qel::text_utf::IsLowSurrogate;

namespace {
constexpr char16_t LRI = 0x2066, RLI = 0x2067, PDI = 0x2069;

// Buffers reused by every call on a thread.
struct Scratch {
    BidiReference bidi;
    // Separate buffers because each step reads one while filling another: `input` is decoded text
    // before entity replacement, `text` after it, `rewritten` a line with isolates added, `shaped`
    // a reshaped line, and `out` the finished UTF-16 display.
    std::u16string input, text, shaped, rewritten, out;
    std::vector<uint8_t> types, pairTypes;
    std::vector<char32_t> pairValues;
    std::vector<std::pair<size_t, size_t>> tags;
};
thread_local Scratch tScratch;

void CheckLevel(int baseLevel) {
    if (baseLevel < 0 || baseLevel > BidiReference::IMPLICIT_LEVEL)
        throw std::invalid_argument("base level must be 0, 1 or 2, got " + std::to_string(baseLevel));
}

// UTF-8 input with the entities replaced, in tScratch.text.
const std::u16string& PrepareInput(std::string_view inputStr) {
    // The returned reference points into the scratch area and holds its text until the next
    // PrepareInput on this thread.
    Scratch& s = tScratch;
    if (!std::memchr(inputStr.data(), '&', inputStr.size()) &&
        !std::memchr(inputStr.data(), '\r', inputStr.size())) {
        // Nothing to replace: decode straight into the text.
        s.text.clear();
        qel::text_utf::AppendUtf8AsUtf16(inputStr, s.text);
        return s.text;
    }
    s.input.clear();
    qel::text_utf::AppendUtf8AsUtf16(inputStr, s.input);
    BidiInterface::ReplaceInputChar(s.input, s.text);
    return s.text;
}

// Writes the display as UTF-16 units into a buffer sized beforehand (at most
// two units per unit written).
struct Utf16Writer {
    static constexpr size_t MAX_PER_UNIT = 2;
    char16_t* o;
    void Unit(char16_t u) { *o++ = u; }
    void CodePoint(char32_t cp) { o = qel::text_utf::WriteCodePoint(cp, o); }
    void Finish() {}
};

// Writes the display as UTF-8, exactly as if the UTF-16 units were collected
// and converted at the end: a high surrogate waits for the next unit, and an
// unpaired surrogate becomes U+FFFD. At most three bytes per unit written.
struct Utf8Writer {
    // A character that takes four bytes in UTF-8 stands for two units of the line, so it stays
    // within the six bytes reserved for them.
    static constexpr size_t MAX_PER_UNIT = 3;
    char* o;
    // Zero means nothing is pending, which works because zero is not a high surrogate.
    char16_t high = 0;

    // Splits the code point into groups of six bits from the low end. U+0645 gives 0xC0 | 0x19 and
    // 0x80 | 0x05, the bytes D9 85.
    void Encode(char32_t c) {
        if (c < 0x80) {
            *o++ = char(c);
        } else if (c < 0x800) {
            *o++ = char(0xC0 | (c >> 6));
            *o++ = char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            *o++ = char(0xE0 | (c >> 12));
            *o++ = char(0x80 | ((c >> 6) & 0x3F));
            *o++ = char(0x80 | (c & 0x3F));
        } else {
            *o++ = char(0xF0 | (c >> 18));
            *o++ = char(0x80 | ((c >> 12) & 0x3F));
            *o++ = char(0x80 | ((c >> 6) & 0x3F));
            *o++ = char(0x80 | (c & 0x3F));
        }
    }
    void Unit(char16_t u) {
        if (high) {
            if (IsLowSurrogate(u)) {
                Encode(CombineSurrogates(high, u));
                high = 0;
                return;
            }
            // The waiting surrogate has no partner, so it is replaced first; `u` is then handled
            // below as a unit of its own.
            Encode(qel::text_utf::REPLACEMENT);
            high = 0;
        }
        if (IsHighSurrogate(u))
            high = u;
        else
            Encode(IsLowSurrogate(u) ? qel::text_utf::REPLACEMENT : u);
    }
    void CodePoint(char32_t cp) {
        if (cp < 0x10000) return Unit(char16_t(cp));
        // A complete code point cannot finish a waiting pair, so the pending surrogate is written
        // out first to keep the order.
        Finish();
        Encode(cp);
    }
    void Finish() {
        if (high) Encode(qel::text_utf::REPLACEMENT);
        high = 0;
    }
};

// Runs `write(writer)` over a buffer at the end of `out` for `units` units at most.
template <class Writer, class Str, class Write>
void WriteInto(Str& out, size_t units, Write write) {
    const size_t base = out.size();
    // Grows to the worst case first because the writer uses a raw pointer; `write` must therefore
    // not resize `out`. The text already in `out` before `base` is kept, and the unused tail is
    // cut off afterwards.
    out.resize(base + units * Writer::MAX_PER_UNIT);
    Writer w{out.data() + base};
    write(w);
    w.Finish();
    out.resize(size_t(w.o - out.data()));
}

// Left out of the display: explicit formatting characters and the marks.
inline bool IsHiddenControl(uint8_t type, char16_t c) {
    using BR = BidiReference;
    // A bit set over the classes. BN is not in it, so characters such as the zero width joiner
    // stay in the display.
    constexpr uint32_t HIDDEN = (1u << BR::LRE) | (1u << BR::LRO) | (1u << BR::RLE) | (1u << BR::RLO) |
                                (1u << BR::PDF) | (1u << BR::LRI) | (1u << BR::RLI) | (1u << BR::FSI) |
                                (1u << BR::PDI);
    if ((HIDDEN >> type) & 1) return true;
    // The three marks carry ordinary strong classes, so they have to be recognised by code point.
    // The first comparison lets ASCII and Latin text skip the other three.
    return c >= 0x061C && (c == 0x200E || c == 0x200F || c == 0x061C);
}

// Brackets of the display by ASCII code: type and pairing value. "<" and ">"
// pair like "[" and "]".
struct BracketTable {
    uint8_t type[128] = {};
    char16_t value[128] = {};
    constexpr BracketTable() {
        for (char c : std::string_view("([{<")) type[int(c)] = BidiReference::BPT_OPEN;
        for (char c : std::string_view(")]}>")) type[int(c)] = BidiReference::BPT_CLOSE;
        value[int('(')] = value[int(')')] = '(';
        value[int('[')] = value[int(']')] = value[int('<')] = value[int('>')] = '[';
        value[int('{')] = value[int('}')] = '{';
    }
};
constexpr BracketTable BRACKETS;

// Mirror images only exist for a few characters; most are ruled out by one bit.
inline char32_t Mirrored(char32_t cp) {
    // The bit table covers U+0000..U+FFFF; higher code points go straight to the lookup.
    if (cp < 0x10000 && !(qel::unicode_tables::kMirrorBmpBits[cp >> 6] & (uint64_t(1) << (cp & 63))))
        return cp;
    return Mirror::Get(cp);
}

// One line in visual order, through `w` (room for line.size() units).
template <class Writer>
void SingleLineDisplay(std::u16string_view line, int baseLevel, Writer& w) {
    const size_t n = line.size();
    if (n == 0) return;
    Scratch& s = tScratch;
    s.types.resize(n);
    uint8_t* types = s.types.data();
    UnicodeCharMap::Classify(line, types);

    bool rightToLeft = baseLevel == 1;
    // AN counts here although it gets an even level itself: a neutral between two Arabic numbers
    // is resolved as R and so takes level 1 in a left-to-right line. With base level 2 and none of
    // these classes, the automatic level is 0.
    for (size_t i = 0; i < n && !rightToLeft; ++i) {
        uint8_t t = types[i];
        rightToLeft = t == BidiReference::R || t == BidiReference::AL || t == BidiReference::AN ||
                      t == BidiReference::RLE || t == BidiReference::RLO || t == BidiReference::RLI ||
                      t == BidiReference::FSI;
    }
    if (!rightToLeft) {
        // Nothing can take an odd level: the logical order is the visual one.
        for (size_t i = 0; i < n; ++i)
            if (!IsHiddenControl(types[i], line[i])) w.Unit(line[i]);
        return;
    }

    s.pairTypes.resize(n);
    s.pairValues.resize(n);
    uint8_t* pairTypes = s.pairTypes.data();
    char32_t* pairValues = s.pairValues.data();
    for (size_t i = 0; i < n; ++i) {
        char16_t c = line[i];
        // Characters beyond ASCII get BPT_NONE, so they take no part in bracket pairing.
        pairTypes[i] = c < 128 ? BRACKETS.type[c] : BidiReference::BPT_NONE;
        pairValues[i] = c < 128 ? BRACKETS.value[c] : 0;
    }
    s.bidi.Resolve(types, pairTypes, pairValues, n, baseLevel);
    const int32_t* order = s.bidi.GetReordering().data();
    const uint8_t* levels = s.bidi.GetLevels().data();

    for (size_t k = 0; k < n; ++k) {
        const size_t i = size_t(order[k]);
        const char16_t c = line[i];
        // Hidden characters are dropped only now, after they have had their effect on the levels.
        if (IsHiddenControl(types[i], c)) continue;
        char32_t cp = c;
        // A surrogate pair stays in logical order whichever way its run goes.
        if (k + 1 < n && (IsLowSurrogate(c) || IsHighSurrogate(c))) {
            const size_t j = size_t(order[k + 1]);
            // In a reversed run the low surrogate comes first: units 4 and 5 of the line arrive as
            // 5, 4, so j + 1 == i. The extra ++k consumes the partner, and the pair is then
            // mirrored and written as one code point.
            if (IsLowSurrogate(c) && j + 1 == i && IsHighSurrogate(line[j])) {
                cp = CombineSurrogates(line[j], c);
                ++k;
            } else if (IsHighSurrogate(c) && j == i + 1 && IsLowSurrogate(line[j])) {
                cp = CombineSurrogates(c, line[j]);
                ++k;
            }
        }
        // Odd levels are displayed right to left, where an opening bracket has to show its mirror
        // image.
        if (levels[i] & 1) cp = Mirrored(cp);
        w.CodePoint(cp);
    }
}

// Reshapes each line and puts it into visual order; lines joined by line feeds.
// `w` has room for text.size() units.
template <class Writer>
void MultiLineDisplay(std::u16string_view text, int baseLevel, Writer& w) {
    // `text` may live in the scratch area, but not in `shaped`, which each line overwrites. Since
    // every line is resolved separately, base level 2 picks a direction per line. An empty line
    // writes just its line feed, if it has one.
    Scratch& s = tScratch;
    size_t start = 0;
    for (;;) {
        size_t end = text.find(u'\n', start);
        std::u16string_view line = text.substr(start, end == std::u16string_view::npos ? end : end - start);
        ArabicReshaper::ReshapeUtf16(line, s.shaped);
        SingleLineDisplay(s.shaped, baseLevel, w);
        if (end == std::u16string_view::npos) break;
        w.Unit(u'\n');
        start = end + 1;
    }
}

std::string MultiLineDisplayUtf8(std::u16string_view text, int baseLevel) {
    std::string out;
    // Reshaping never lengthens a line.
    WriteInto<Utf8Writer>(out, text.size(), [&](Utf8Writer& w) { MultiLineDisplay(text, baseLevel, w); });
    return out;
}

// Class of the first strong character: BidiReference::L, R (for R and AL) or
// ON when none. `skip(i)` returns the index to go on from, i when nothing is skipped.
template <class Skip>
uint8_t FirstStrong(std::u16string_view text, Skip skip) {
    // The search runs across line feeds and looks inside isolates too. `skip` is called with
    // growing positions and must return a position no smaller than the one it got, or the loop
    // would not advance.
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        size_t next = skip(i);
        if (next != i) {
            i = next;
            continue;
        }
        char32_t c = text[i];
        size_t len = 1;
        if (IsHighSurrogate(c) && i + 1 < n && IsLowSurrogate(text[i + 1])) {
            c = CombineSurrogates(text[i], text[i + 1]);
            len = 2;
        }
        uint8_t t = UnicodeCharMap::GetCodePointClass(c);
        if (t == BidiReference::L) return BidiReference::L;
        if (t == BidiReference::R || t == BidiReference::AL) return BidiReference::R;
        i += len;
    }
    return BidiReference::ON;
}

// Text without a strong character falls back to left to right.
int LevelOf(uint8_t strong) {
    return strong == BidiReference::R ? 1 : 0;
}

// Skips the markup tags found in the text, in order.
struct TagSkipper {
    const std::vector<std::pair<size_t, size_t>>& tags;
    // A cursor that moves forward only, so a whole scan passes over the tag list once. It needs
    // tags sorted by start and calls with non-decreasing positions.
    size_t next = 0;
    size_t operator()(size_t i) {
        while (next < tags.size() && tags[next].first < i) ++next;
        return next < tags.size() && tags[next].first == i ? tags[next].second : i;
    }
};

bool IsHexDigit(char16_t c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Length of the markup tag at `i`, 0 when none starts there.
size_t TagLengthAt(std::u16string_view text, size_t i) {
    static constexpr std::u16string_view FIXED[] = {
        u"[-]",  u"[b]",  u"[i]",  u"[u]",   u"[s]",   u"[c]",    u"[/b]",   u"[/i]",
        u"[/u]", u"[/s]", u"[/c]", u"[sub]", u"[sup]", u"[/sub]", u"[/sup]", u"[/url]",
    };
    std::u16string_view rest = text.substr(i);
    for (std::u16string_view tag : FIXED)
        if (rest.starts_with(tag)) return tag.size();
    // Also accepts six or eight hexadecimal digits in brackets: "[ff00aa]" counts hex = 6 and has
    // length 8. With nine digits the count stops at 8, the next unit is not a bracket, and the
    // result is 0.
    size_t hex = 0;
    while (hex < 8 && hex + 1 < rest.size() && IsHexDigit(rest[hex + 1])) ++hex;
    if ((hex == 6 || hex == 8) && hex + 1 < rest.size() && rest[hex + 1] == ']') return hex + 2;
    return 0;
}
}  // namespace

void BidiInterface::ReplaceInputChar(std::u16string_view text, std::u16string& out) {
    struct Entity {
        char16_t name[3];
        char16_t code;
    };
    static constexpr Entity ENTITIES[] = {
        {{'L', 'R', 'I'}, 0x2066}, {{'R', 'L', 'I'}, 0x2067}, {{'F', 'S', 'I'}, 0x2068},
        {{'P', 'D', 'I'}, 0x2069}, {{'L', 'R', 'E'}, 0x202A}, {{'R', 'L', 'E'}, 0x202B},
        {{'P', 'D', 'F'}, 0x202C}, {{'L', 'R', 'O'}, 0x202D}, {{'R', 'L', 'O'}, 0x202E},
        {{'L', 'R', 'M'}, 0x200E}, {{'R', 'L', 'M'}, 0x200F}, {{'A', 'L', 'M'}, 0x061C},
    };
    // `text` must not view the storage of `out`, which is emptied before reading starts.
    out.clear();
    out.reserve(text.size());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        char16_t c = text[i];
        if (c == u'\r') {
            ++i;
            continue;
        }
        // Every known entity is five units long, three letters between "&" and ";". "&LRM;"
        // becomes U+200E, while an unknown name such as "&abc;" is copied through as it stands.
        if (c == u'&' && i + 4 < n && text[i + 4] == u';') {
            char16_t code = 0;
            for (const Entity& e : ENTITIES)
                if (text[i + 1] == e.name[0] && text[i + 2] == e.name[1] && text[i + 3] == e.name[2])
                    code = e.code;
            if (code)
                out.push_back(code);
            else
                out.append(text.substr(i, 5));
            i += 5;
            continue;
        }
        out.push_back(c);
        ++i;
    }
}

std::u16string BidiInterface::ReplaceInputChar(std::u16string_view text) {
    std::u16string out;
    ReplaceInputChar(text, out);
    return out;
}

void BidiInterface::GetSingleLineDisplay(std::u16string_view line, int baseLevel, std::u16string& out) {
    CheckLevel(baseLevel);
    // The line is expected to be reshaped already. It must not view the storage of `out`, which is
    // resized before the line is read.
    WriteInto<Utf16Writer>(out, line.size(), [&](Utf16Writer& w) { SingleLineDisplay(line, baseLevel, w); });
}

void BidiInterface::FindBBCodeTags(std::u16string_view text, std::vector<std::pair<size_t, size_t>>& tags) {
    tags.clear();
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        size_t len = text[i] == u'[' ? TagLengthAt(text, i) : 0;
        if (len) {
            tags.emplace_back(i, i + len);
            // Continuing behind the tag keeps the ranges ascending and free of overlaps, which
            // TagSkipper and the rewriting in GetBBCodeDisplay rely on.
            i += len;
        } else {
            ++i;
        }
    }
}

std::string BidiInterface::GetDisplay(std::string_view inputStr, int baseLevel) {
    CheckLevel(baseLevel);
    const std::u16string& text = PrepareInput(inputStr);
    if (text.empty()) return {};
    return MultiLineDisplayUtf8(text, baseLevel);
}

std::string BidiInterface::GetBBCodeDisplay(std::string_view inputStr, int baseLevel) {
    CheckLevel(baseLevel);
    Scratch& s = tScratch;
    const std::u16string& text = PrepareInput(inputStr);
    if (text.empty()) return {};
    FindBBCodeTags(text, s.tags);
    // No isolates are inserted for text without tags or for a left-to-right base; such text takes
    // the same path as in GetDisplay.
    if (s.tags.empty() || baseLevel == 0) return MultiLineDisplayUtf8(text, baseLevel);
    int level = baseLevel;
    // The automatic level is settled once for the whole text with the tags skipped, since their
    // Latin letters would count as strong. When there is no strong character, `level` stays
    // automatic.
    if (level == BidiReference::IMPLICIT_LEVEL) {
        uint8_t strong = FirstStrong(text, TagSkipper{s.tags});
        if (strong == BidiReference::L) return MultiLineDisplayUtf8(text, 0);
        if (strong == BidiReference::R) level = 1;
    }

    // Each tag goes into an isolate of its own and each tagged run into another,
    // so that reordering keeps them together.
    s.out.clear();
    const size_t n = text.size();
    // Runs on across the lines. No tag contains a line feed, so each one lies entirely within a
    // single line.
    size_t tag = 0;
    for (size_t start = 0;;) {
        size_t end = text.find(u'\n', start);
        if (end == std::u16string::npos) end = n;
        s.rewritten.clear();
        long depth = 0;
        for (size_t i = start; i < end;) {
            if (tag < s.tags.size() && s.tags[tag].first == i) {
                std::u16string_view t(text.data() + i, s.tags[tag].second - i);
                // "[-]" counts as a closing tag like those with a slash. "[b]x[/b]" becomes RLI
                // [b] RLI x PDI LRI [/b] PDI PDI: the first PDI ends the run, LRI and PDI enclose
                // the closing tag, and the last PDI ends the outer isolate.
                if (t[1] == u'-' || t[1] == u'/') {
                    s.rewritten += PDI;
                    s.rewritten += LRI;
                    s.rewritten += t;
                    s.rewritten += PDI;
                    s.rewritten += PDI;
                    --depth;
                } else {
                    s.rewritten += RLI;
                    s.rewritten += t;
                    s.rewritten += RLI;
                    ++depth;
                }
                i = s.tags[tag++].second;
            } else {
                s.rewritten += text[i++];
            }
        }
        // A line with more closing than opening tags has PDIs without a partner, two for each
        // surplus tag. "x[/b]" ends with depth -1 and gets two RLIs in front; like the other
        // isolates they do not reach the display.
        if (depth < 0) s.rewritten.insert(size_t(0), size_t(-depth) * 2, RLI);
        ArabicReshaper::ReshapeUtf16(s.rewritten, s.shaped);
        GetSingleLineDisplay(s.shaped, level, s.out);
        // Tested before the line feed is added, so text ending in a line feed still goes through
        // one last empty line and keeps that line feed.
        if (end == n) break;
        s.out.push_back(u'\n');
        start = end + 1;
    }
    return qel::text_utf::ToUtf8(s.out);
}

int BidiInterface::GetBaseLevel(std::string_view inputStr) {
    const std::u16string& text = PrepareInput(inputStr);
    return LevelOf(FirstStrong(text, [](size_t i) { return i; }));
}

int BidiInterface::GetBBCodeBaseLevel(std::string_view inputStr) {
    Scratch& s = tScratch;
    const std::u16string& text = PrepareInput(inputStr);
    FindBBCodeTags(text, s.tags);
    return LevelOf(FirstStrong(text, TagSkipper{s.tags}));
}

int BidiInterface::GetHtmlBaseLevel(std::string_view inputStr) {
    const std::u16string& text = PrepareInput(inputStr);
    // A "<" opens a tag only if some ">" follows it. Knowing the last ">" guarantees that the find
    // below succeeds: in "<b>x" the skip from 0 goes to 3.
    const size_t lastClose = text.rfind(u'>');
    auto skip = [&](size_t i) -> size_t {
        std::u16string_view rest(text.data() + i, text.size() - i);
        if (rest[0] == u'<' && lastClose != std::u16string::npos && lastClose > i)
            return text.find(u'>', i) + 1;
        // These entities are stepped over because their Latin letters would otherwise decide the
        // direction.
        for (std::u16string_view entity : {u"&lt;", u"&gt;", u"&nbsp;"})
            if (rest.starts_with(entity)) return i + entity.size();
        return i;
    };
    return LevelOf(FirstStrong(text, skip));
}
