// Unicode data generated at build time from the Unicode Character Database
// (widgets/tools/gen_unicode_tables.py; layout in docs/unicode-tables.md).
#pragma once

#include <cstddef>
#include <cstdint>

namespace qel::unicode_tables {

// Bidi_Class of every BMP code unit, and a two-stage table for the planes above.
extern const uint8_t kBidiClassBmp[0x10000];
constexpr size_t kSuppIndexSize = (0x110000 - 0x10000) >> 8;
extern const uint16_t kBidiClassSuppIndex[kSuppIndexSize];
extern const uint8_t kBidiClassSuppBlocks[][256];

struct CodePair {
    char32_t from;
    char32_t to;
};
// Bidi_Mirroring_Glyph, sorted by `from`.
extern const CodePair kMirrorPairs[];
extern const size_t kMirrorPairCount;
// One bit per BMP code point that has a mirror image.
extern const uint64_t kMirrorBmpBits[1024];

struct BracketEntry {
    char32_t code;
    char32_t opener;  // the opening bracket of the pair, canonically decomposed
    uint8_t type;     // 1 opening, 2 closing
};
// Bidi_Paired_Bracket_Type, sorted by `code`.
extern const BracketEntry kBrackets[];
extern const size_t kBracketCount;

struct LetterForms {
    char16_t letter;
    char16_t forms[4];  // isolated, initial, medial, final; U+0001 where none exists
};
extern const LetterForms kArabicLetters[];
extern const size_t kArabicLetterCount;

struct LigatureEntry {
    const char* name;
    uint16_t offset;  // into kLigatureLetters
    uint8_t length;
    char16_t forms[4];
};
extern const char16_t kLigatureLetters[];
// Sorted by name.
extern const LigatureEntry kLigatures[];
extern const size_t kLigatureCount;

}  // namespace qel::unicode_tables
