/*
 * Assigns a bidi class to each unit of a UTF-16 text and answers bracket queries. Both bracket
 * queries go through one binary search, and its null result becomes their 0.
 */
#include "widgets/UnicodeCharMap.h"

#include <algorithm>

#include "widgets/TextUtf.h"

using namespace qel::unicode_tables;
using qel::text_utf::IsHighSurrogate;
using qel::text_utf::IsLowSurrogate;

// The caller provides room for text.size() classes.
void UnicodeCharMap::Classify(std::u16string_view text, uint8_t* classes) {
    const size_t n = text.size();
    for (size_t i = 0; i < n; ++i) {
        char16_t c = text[i];
        if (IsHighSurrogate(c) && i + 1 < n && IsLowSurrogate(text[i + 1])) {
            classes[i] = classes[i + 1] = GetCodePointClass(qel::text_utf::CombineSurrogates(c, text[i + 1]));
            ++i;
        } else {
            classes[i] = kBidiClassBmp[c];
        }
    }
}

namespace {
const BracketEntry* FindBracket(char32_t cp) {
    const BracketEntry* end = kBrackets + kBracketCount;
    // Relies on kBrackets being sorted by code. The search gives the first entry not below cp, so
    // the equality test must follow.
    const BracketEntry* it =
        std::lower_bound(kBrackets, end, cp, [](const BracketEntry& e, char32_t c) { return e.code < c; });
    return it != end && it->code == cp ? it : nullptr;
}
}  // namespace

uint8_t UnicodeCharMap::GetPairedBracketType(char32_t cp) {
    const BracketEntry* e = FindBracket(cp);
    return e ? e->type : 0;
}

char32_t UnicodeCharMap::GetPairedBracketOpener(char32_t cp) {
    const BracketEntry* e = FindBracket(cp);
    return e ? e->opener : 0;
}
