/*
 * Finds mirror characters by binary search in the generated pair table, after a cheap test for
 * characters without one, and fills the public map from the same pairs.
 */
#include "widgets/Mirror.h"

#include <algorithm>

#include "widgets/UnicodeTables.h"

using namespace qel::unicode_tables;

namespace {
std::unordered_map<char32_t, char32_t> BuildMap() {
    std::unordered_map<char32_t, char32_t> map;
    map.reserve(kMirrorPairCount);
    for (size_t i = 0; i < kMirrorPairCount; ++i) map.emplace(kMirrorPairs[i].from, kMirrorPairs[i].to);
    return map;
}
}  // namespace

const std::unordered_map<char32_t, char32_t> Mirror::Mirrored = BuildMap();

char32_t Mirror::Get(char32_t c) {
    // A BMP character tests one bit: '(' is U+0028, so bit 40 of word 0. Higher ones are only
    // compared with the last pair.
    if (c < 0x10000 ? !(kMirrorBmpBits[c >> 6] & (uint64_t(1) << (c & 63)))
                    : c > kMirrorPairs[kMirrorPairCount - 1].from)
        return c;
    const CodePair* end = kMirrorPairs + kMirrorPairCount;
    const CodePair* it =
        std::lower_bound(kMirrorPairs, end, c, [](const CodePair& p, char32_t v) { return p.from < v; });
    return it != end && it->from == c ? it->to : c;
}
