/*
 * Lower-cases text one code point at a time: a lone code point goes through an ASCII test or the
 * pair table, and a string is turned into UTF-16, run through that same lookup and turned back
 * into UTF-8.
 */
#include "platform/LowerCase.h"

#include <algorithm>

#include "engine/utf.h"

namespace qel {

char32_t LowerCase::Invariant(char32_t c) {
    if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 32 : c;
    const LowerCasePair* end = kLowerCase + kLowerCaseCount;
    // The binary search needs kLowerCase in ascending order of from; an entry out of order could
    // be missed and its letter returned unchanged.
    const LowerCasePair* it =
        std::lower_bound(kLowerCase, end, c, [](const LowerCasePair& p, char32_t v) { return p.from < v; });
    return it != end && it->from == c ? it->to : c;
}

std::string LowerCase::Invariant(std::string_view utf8) {
    std::u16string u = engine::utf::ToUtf16(utf8);
    std::u16string out;
    out.reserve(u.size());
    for (size_t i = 0; i < u.size(); ++i) {
        char32_t c = u[i];
        if (engine::utf::IsHighSurrogate(u[i]) && i + 1 < u.size() && engine::utf::IsLowSurrogate(u[i + 1])) {
            // 0xD801 0xDC00 gives 0x10000 + 0x400 + 0 = 0x10400.
            c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(u[i + 1]) - 0xDC00);
            ++i;
        }
        c = Invariant(c);
        if (c >= 0x10000) {
            out.push_back(char16_t(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(char16_t(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            out.push_back(char16_t(c));
        }
    }
    return engine::utf::ToUtf8(out);
}

}  // namespace qel
