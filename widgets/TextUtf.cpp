#include "widgets/TextUtf.h"

namespace qel::text_utf {

void AppendUtf8AsUtf16(std::string_view in, std::u16string& out) {
    const auto* s = reinterpret_cast<const unsigned char*>(in.data());
    const size_t n = in.size();
    out.reserve(out.size() + n);
    size_t i = 0;
    while (i < n) {
        unsigned char b = s[i];
        if (b < 0x80) {
            // Runs of ASCII are the common case.
            size_t j = i + 1;
            while (j < n && s[j] < 0x80) ++j;
            out.append(s + i, s + j);
            i = j;
            continue;
        }
        int len;
        char32_t cp;
        unsigned char lo = 0x80, hi = 0xBF;  // bounds of the second byte
        if (b >= 0xC2 && b <= 0xDF) {
            len = 2;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 3;
            cp = b & 0x0F;
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;  // no encoded surrogates
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4;
            cp = b & 0x07;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;
        } else {
            out.push_back(REPLACEMENT);
            ++i;
            continue;
        }
        size_t j = i + 1;
        bool ok = true;
        for (int k = 1; k < len; ++k, ++j) {
            unsigned char c = j < n ? s[j] : 0;
            unsigned char min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
            if (j >= n || c < min || c > max) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (c & 0x3F);
        }
        if (!ok) {
            out.push_back(REPLACEMENT);
            i = j;  // resume at the byte that broke the sequence
            continue;
        }
        AppendCodePoint(cp, out);
        i = j;
    }
}

void AppendUtf16AsUtf8(std::u16string_view in, std::string& out) {
    out.reserve(out.size() + in.size() * 2);
    const size_t n = in.size();
    for (size_t i = 0; i < n; ++i) {
        char32_t c = in[i];
        if (c < 0x80) {
            out.push_back(char(c));
            continue;
        }
        if (IsHighSurrogate(c) && i + 1 < n && IsLowSurrogate(in[i + 1])) {
            c = CombineSurrogates(in[i], in[i + 1]);
            ++i;
        } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
            c = REPLACEMENT;
        }
        if (c < 0x800) {
            out.push_back(char(0xC0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(char(0xE0 | (c >> 12)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (c >> 18)));
            out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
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
