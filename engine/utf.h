// UTF-8 <-> UTF-16 for the engine's seams with UTF-16 worlds (Java strings,
// input methods). Ill-formed input never breaks a conversion: each bad
// UTF-8 sequence and each unpaired surrogate becomes U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace engine::utf {

inline bool IsHighSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
inline bool IsLowSurrogate(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// Writes the UTF-16 of `utf8` to `out`, which has room for utf8.size()
// units (never more are needed); returns the number written.
size_t Utf8ToUtf16(std::string_view utf8, char16_t* out);
// Appends to `out` (which is not cleared).
void AppendUtf16(std::string_view utf8, std::u16string& out);
void AppendUtf8(std::u16string_view utf16, std::string& out);

inline std::u16string ToUtf16(std::string_view utf8) {
    std::u16string out;
    AppendUtf16(utf8, out);
    return out;
}
inline std::string ToUtf8(std::u16string_view utf16) {
    std::string out;
    AppendUtf8(utf16, out);
    return out;
}

}  // namespace engine::utf
