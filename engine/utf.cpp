/*
 * Converts text between UTF-8 and UTF-16 in one forward pass, putting U+FFFD where input is
 * ill-formed. The UTF-8 decoder writes to a raw buffer, which its appending wrapper sizes for the
 * worst case and then trims. The other direction joins surrogate pairs before encoding.
 */
#include "engine/utf.h"

#include <cstdint>

namespace engine::utf {

size_t Utf8ToUtf16(std::string_view in, char16_t* const start) {
    char16_t* o = start;
    const auto* p = reinterpret_cast<const unsigned char*>(in.data());
    const auto* end = p + in.size();
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            *o++ = c;
            ++p;
            continue;
        }
        int len;
        char32_t cp, min;
        // C0, C1 and F5 upwards can't begin a well-formed sequence, so they fall through to the
        // replacement branch, as do stray continuation bytes.
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2, cp = c & 0x1F, min = 0x80;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3, cp = c & 0x0F, min = 0x800;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4, cp = c & 0x07, min = 0x10000;
        } else {
            *o++ = 0xFFFD;
            ++p;
            continue;
        }
        // The maximal valid prefix is consumed by one replacement.
        int i = 1;
        for (; i < len && p + i < end && (p[i] & 0xC0) == 0x80; ++i) {
            cp = (cp << 6) | (p[i] & 0x3F);
            // Reject overlong, surrogate and out-of-range forms at the
            // second byte already, as a maximal-subpart decoder does.
            if (i == 1) {
                // The value so far with its unread bits zero, enough to judge the range: ED A0
                // gives 0xD800 and is refused, leaving i at 1, so A0 is examined again by itself.
                const char32_t top = cp << (6 * (len - 2));
                if (top < min || (top >= 0xD800 && top <= 0xDFFF) || top > 0x10FFFF) break;
            }
        }
        if (i < len) {
            *o++ = 0xFFFD;
            // E2 82 followed by 41 consumes two bytes for one replacement, then decodes 41
            // normally.
            p += (i == 1 ? 1 : i);
            continue;
        }
        p += len;
        // U+1F600 becomes D83D DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            *o++ = char16_t(0xD800 + (cp >> 10));
            *o++ = char16_t(0xDC00 + (cp & 0x3FF));
        } else {
            *o++ = char16_t(cp);
        }
    }
    return static_cast<size_t>(o - start);
}

void AppendUtf16(std::string_view in, std::u16string& out) {
    const size_t at = out.size();
    // One unit per byte is enough, as even a four-byte sequence yields only two units.
    out.resize(at + in.size());
    out.resize(at + Utf8ToUtf16(in, out.data() + at));
}

void AppendUtf8(std::u16string_view in, std::string& out) {
    out.reserve(out.size() + in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        char32_t cp = in[i];
        if (cp < 0x80) {
            out.push_back(char(cp));
            continue;
        }
        if (IsHighSurrogate(char16_t(cp)) && i + 1 < in.size() && IsLowSurrogate(in[i + 1])) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (char32_t(in[i + 1]) - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        if (cp < 0x800) {
            out.push_back(char(0xC0 | (cp >> 6)));
        } else if (cp < 0x10000) {
            out.push_back(char(0xE0 | (cp >> 12)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (cp >> 18)));
            out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        }
        // The last six bits are shared by all multi-byte forms: U+20AC gives E2 82, then AC here.
        out.push_back(char(0x80 | (cp & 0x3F)));
    }
}

}  // namespace engine::utf
