// The scrambling of scripts delivered by the content server, as the script
// reader undoes it (docs/script-scrambling.md). The same call unscrambles.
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
