// Mirror images of characters (Bidi_Mirroring_Glyph), for characters shown
// right to left.
#pragma once

#include <unordered_map>

class Mirror {
  public:
    // Character -> its mirror image.
    static const std::unordered_map<char32_t, char32_t> Mirrored;

    // The mirror image of c, or c itself when it has none.
    static char32_t Get(char32_t c);
};
