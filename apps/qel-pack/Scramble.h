// The scrambling of scripts delivered by the content server: each byte i is
// XORed with key[i % 8]; nothing is prepended. The same call unscrambles.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace qelpack {

using ScrambleKey = std::array<uint8_t, 8>;

// The build's key (QEL_LUA_SCRAMBLE_KEY, 16 hexadecimal digits).
ScrambleKey BuildScrambleKey();
// Parses 16 hexadecimal digits; throws std::invalid_argument otherwise.
ScrambleKey ParseScrambleKey(std::string_view hex);
std::string ScrambleScript(std::string_view bytes, const ScrambleKey& key);

}  // namespace qelpack
