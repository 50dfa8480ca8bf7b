// Culture-invariant lower case: the simple lower-case mapping of Unicode,
// one code point for one, as the Android layer's texts are compared.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qel {

struct LowerCasePair {
    char32_t from, to;
};
extern const LowerCasePair kLowerCase[];
extern const size_t kLowerCaseCount;

// Every letter, not only ASCII (bundle names use ResPath's ASCII folding).
class LowerCase {
  public:
    static char32_t Invariant(char32_t c);
    // Ill-formed UTF-8 comes back as U+FFFD.
    static std::string Invariant(std::string_view utf8);
};

}  // namespace qel
