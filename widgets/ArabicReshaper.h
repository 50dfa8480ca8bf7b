// Arabic reshaping: every letter takes the presentation form its neighbours
// call for, diacritics are dropped and the switched-on ligatures applied.
#pragma once

#include <string>
#include <string_view>

class ArabicReshaper {
  public:
    // Forms of a (letter, form) pair while reshaping.
    static constexpr int ISOLATED = 0;
    static constexpr int INITIAL = 1;
    static constexpr int MEDIAL = 2;
    static constexpr int FINAL = 3;
    static constexpr int UNSHAPED = 255;
    static constexpr int NOT_SUPPORTED = -1;  // unknown character or part of a ligature

    // UTF-8 in and out; an empty text gives the empty string.
    static std::string Reshape(std::string_view text);
    // The same on UTF-16; `out` is replaced.
    static void ReshapeUtf16(std::u16string_view text, std::u16string& out);

    // Diacritics removed by reshaping.
    static bool IsHaraka(char32_t c);
    // Whether reshaping can change `text` at all.
    static bool NeedsShaping(std::u16string_view text);
};
