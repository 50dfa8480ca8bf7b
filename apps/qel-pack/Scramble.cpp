/*
 * Turns 16 hexadecimal digits into an 8-byte key and applies that key to script bytes through the
 * reader's own routine. The build's key goes through the same parser as one given by a caller, so
 * a malformed setting throws at run time, when the key is asked for.
 */
#include "apps/qel-pack/Scramble.h"

#include <stdexcept>

#include "qel_build_settings.h"
#include "script/LuaFileUtils.h"

namespace qelpack {

ScrambleKey ParseScrambleKey(std::string_view hex) {
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    if (hex.size() != 16) throw std::invalid_argument("scramble key must be 16 hexadecimal digits");
    ScrambleKey key{};
    for (size_t i = 0; i < 8; ++i) {
        int hi = nibble(hex[2 * i]), lo = nibble(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) throw std::invalid_argument("scramble key must be 16 hexadecimal digits");
        // The first digit of a pair is the high half: "a3" gives 10 << 4 | 3 = 163.
        key[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    return key;
}

ScrambleKey BuildScrambleKey() {
    return ParseScrambleKey(QEL_LUA_SCRAMBLE_KEY);
}

std::string ScrambleScript(std::string_view bytes, const ScrambleKey& key) {
    // The script reader's transformation is its own inverse: one rule for both sides.
    std::string out(bytes);
    qel::LuaFileUtils::Descramble(out, key);
    return out;
}

}  // namespace qelpack
