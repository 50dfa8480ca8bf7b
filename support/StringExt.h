// Tolerant number parsing and substrings that never split a surrogate pair.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

class StringExt {
  public:
    // The number, or the default for a missing or unparsable text (blanks
    // around it and a sign are accepted, as an integer parse does).
    static int32_t ToInt32(const std::string& str, int32_t defaultValue = 0);
    static int64_t ToInt64(const std::string& str, int64_t defaultValue = 0);

    // Indices and lengths count UTF-16 code units, as the scripts' text
    // widgets do; a supplementary character is two units. A cut is moved so
    // that both halves of a pair stay together. Errors (a negative index or
    // length, text that is not UTF-8) are logged and give "".
    static std::string SafeSubstring(const std::string& str, int startIndex);
    static std::string SafeSubstring(const std::string& str, int startIndex, int length);
    static std::u16string SafeSubstring(const std::u16string& str, int startIndex, std::optional<int> length);
};
