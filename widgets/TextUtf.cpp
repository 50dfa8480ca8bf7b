/*
 * Converts between UTF-8 and UTF-16 by appending to a caller's string. Each converter grows the
 * output to its worst-case size, writes through a raw pointer and trims to what was written. Bad
 * input does not stop a conversion; it leaves U+FFFD in the text.
 */
#include "widgets/TextUtf.h"

namespace qel::text_utf {

void AppendUtf8AsUtf16(std::string_view in, std::u16string& out) {
    const auto* s = reinterpret_cast<const unsigned char*>(in.data());
    const size_t n = in.size();
    // Never more units than bytes: write in place, trim at the end.
    const size_t base = out.size();
    // Four bytes give at most two units, and each U+FFFD uses up at least one byte, so o cannot
    // pass the end.
    out.resize(base + n);
    char16_t* o = out.data() + base;
    size_t i = 0;
    while (i < n) {
        unsigned char b = s[i];
        if (b < 0x80) {
            *o++ = b;
            ++i;
            continue;
        }
        // Two-byte sequences (Arabic, Hebrew, ...) without the general checks.
        if (b >= 0xC2 && b <= 0xDF && i + 1 < n && (s[i + 1] & 0xC0) == 0x80) {
            *o++ = char16_t(((b & 0x1F) << 6) | (s[i + 1] & 0x3F));
            i += 2;
            continue;
        }
        int len;
        char32_t cp;
        unsigned char lo = 0x80, hi = 0xBF;  // bounds of the second byte
        // A two-byte lead gets here only when its second byte is missing or wrong, so the loop
        // below fails and one U+FFFD is written.
        if (b >= 0xC2 && b <= 0xDF) {
            len = 2;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 3;
            cp = b & 0x0F;
            // E0 with a second byte below A0 would be an overlong form of a value under U+0800.
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;  // no encoded surrogates
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4;
            cp = b & 0x07;
            // Below 90 the value would be under U+10000, which has a shorter form.
            if (b == 0xF0) lo = 0x90;
            // F4 90 would already start at U+110000, past the last code point.
            if (b == 0xF4) hi = 0x8F;
        } else {
            *o++ = REPLACEMENT;
            // Stray continuation bytes, C0, C1 and F5 to FF cannot start a sequence, so each is
            // replaced alone.
            ++i;
            continue;
        }
        size_t j = i + 1;
        bool ok = true;
        for (int k = 1; k < len; ++k, ++j) {
            unsigned char min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
            if (j >= n || s[j] < min || s[j] > max) {
                ok = false;
                break;
            }
            // E2 82 AC runs 0x2, 0x82, 0x20AC, the euro sign.
            cp = (cp << 6) | (s[j] & 0x3F);
        }
        // E2 82 41 gives one U+FFFD for the first two bytes, then 'A'.
        if (!ok) {
            *o++ = REPLACEMENT;
            i = j;  // resume at the byte that broke the sequence
            continue;
        }
        o = WriteCodePoint(cp, o);
        i = j;
    }
    out.resize(size_t(o - out.data()));
}

void AppendUtf16AsUtf8(std::u16string_view in, std::string& out) {
    const size_t n = in.size();
    // At most three bytes per unit (a pair of units gives four).
    const size_t base = out.size();
    out.resize(base + n * 3);
    char* o = out.data() + base;
    for (size_t i = 0; i < n; ++i) {
        char32_t c = in[i];
        if (c < 0x80) {
            *o++ = char(c);
            continue;
        }
        if (IsHighSurrogate(c) && i + 1 < n && IsLowSurrogate(in[i + 1])) {
            c = CombineSurrogates(in[i], in[i + 1]);
            // Skips the low half, which the next round would otherwise replace as unpaired.
            ++i;
        } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
            c = REPLACEMENT;
        }
        if (c < 0x800) {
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
    out.resize(size_t(o - out.data()));
}

std::u16string ToUtf16(std::string_view in) {
    std::u16string out;
    AppendUtf8AsUtf16(in, out);
    return out;
}

std::string ToUtf8(std::u16string_view in) {
    std::string out;
    AppendUtf16AsUtf8(in, out);
    return out;
}

}  // namespace qel::text_utf
