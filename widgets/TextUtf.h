// UTF-8 <-> UTF-16 conversion for the text widgets. Strings cross the API as
// UTF-8 and are shaped and ordered as UTF-16 inside.
#pragma once

#include <string>
#include <string_view>

namespace qel::text_utf {

constexpr char16_t REPLACEMENT = 0xFFFD;

inline bool IsHighSurrogate(char32_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
inline bool IsLowSurrogate(char32_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}
inline char32_t CombineSurrogates(char16_t high, char16_t low) {
    return 0x10000 + ((char32_t(high) - 0xD800) << 10) + (char32_t(low) - 0xDC00);
}

// Writes cp as one or two units at `o`; returns the end.
inline char16_t* WriteCodePoint(char32_t cp, char16_t* o) {
    if (cp >= 0x10000) {
        cp -= 0x10000;
        *o++ = char16_t(0xD800 + (cp >> 10));
        *o++ = char16_t(0xDC00 + (cp & 0x3FF));
    } else {
        *o++ = char16_t(cp);
    }
    return o;
}
inline void AppendCodePoint(char32_t cp, std::u16string& out) {
    char16_t units[2];
    out.append(units, WriteCodePoint(cp, units));
}

// Appends `in` to `out`. Each ill-formed UTF-8 sequence (including encoded
// surrogates) becomes U+FFFD, one per maximal invalid subpart.
void AppendUtf8AsUtf16(std::string_view in, std::u16string& out);
// Appends `in` to `out`; an unpaired surrogate becomes U+FFFD.
void AppendUtf16AsUtf8(std::u16string_view in, std::string& out);

std::u16string ToUtf16(std::string_view in);
std::string ToUtf8(std::u16string_view in);

}  // namespace qel::text_utf
