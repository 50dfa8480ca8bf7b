// Bidi_Class of characters, in the numbering of BidiReference, and the
// paired-bracket data of the Unicode Character Database.
#pragma once

#include <cstdint>
#include <string_view>

#include "widgets/UnicodeTables.h"

class UnicodeCharMap {
  public:
    // Class of one UTF-16 code unit (a lone surrogate unit reads as L).
    static uint8_t GetUnitClass(char16_t unit) { return qel::unicode_tables::kBidiClassBmp[unit]; }
    // Class of a code point; values above U+10FFFF read as L.
    static uint8_t GetCodePointClass(char32_t cp) {
        using namespace qel::unicode_tables;
        if (cp < 0x10000) return kBidiClassBmp[cp];
        if (cp > 0x10FFFF) return 0;
        return kBidiClassSuppBlocks[kBidiClassSuppIndex[(cp - 0x10000) >> 8]][cp & 0xFF];
    }
    // One class per code unit; both units of a surrogate pair get the class of its code point.
    static void Classify(std::u16string_view text, uint8_t* classes);

    // Bidi_Paired_Bracket_Type: 0 none, 1 opening, 2 closing.
    static uint8_t GetPairedBracketType(char32_t cp);
    // The opening bracket of cp's pair, canonically decomposed (so U+2329 and
    // U+3008 pair alike); 0 when cp is no bracket.
    static char32_t GetPairedBracketOpener(char32_t cp);
};
