#include "widgets/Mirror.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "widgets/UnicodeTables.h"

using namespace qel::unicode_tables;

namespace {
std::unordered_map<char32_t, char32_t> BuildMap() {
    std::unordered_map<char32_t, char32_t> map;
    map.reserve(kMirrorPairCount);
    for (size_t i = 0; i < kMirrorPairCount; ++i) map.emplace(kMirrorPairs[i].from, kMirrorPairs[i].to);
    return map;
}

// One bit per BMP code point: has a mirror image. Rejects most characters
// without a search.
struct BmpBits {
    std::array<uint64_t, 0x10000 / 64> bits{};
    BmpBits() {
        for (size_t i = 0; i < kMirrorPairCount; ++i) {
            char32_t c = kMirrorPairs[i].from;
            if (c < 0x10000) bits[c >> 6] |= uint64_t(1) << (c & 63);
        }
    }
};
const BmpBits& Bits() {
    static const BmpBits bits;
    return bits;
}
}  // namespace

const std::unordered_map<char32_t, char32_t> Mirror::Mirrored = BuildMap();

char32_t Mirror::Get(char32_t c) {
    if (c < 0x10000 && !(Bits().bits[c >> 6] & (uint64_t(1) << (c & 63)))) return c;
    const CodePair* end = kMirrorPairs + kMirrorPairCount;
    const CodePair* it =
        std::lower_bound(kMirrorPairs, end, c, [](const CodePair& p, char32_t v) { return p.from < v; });
    return it != end && it->from == c ? it->to : c;
}
