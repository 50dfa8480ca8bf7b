// The native crash-dump library, loaded by the name "breakpad" with its two
// functions resolved once on first use and kept.
#pragma once

#include <cstdint>
#include <string>

namespace qel {

class NativeCrash {
  public:
    using Callback = void (*)(int64_t context, bool success, const char* path);

    // False (and an error line) when the library or the function is missing.
    static bool initBreakpad(const std::string& supportPath, Callback callback);
    static bool Crash();
    // Whether the library and both functions are there; `why` says what is missing.
    static bool Available(std::string& why);
};

}  // namespace qel
