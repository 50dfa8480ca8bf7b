// Helpers of the preference stream tests: console capture, the canonical
// text of a map that the C# side prints too, and largest-allocation
// tracking.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "engine/console.h"
#include "support/NrbfDictionary.h"

namespace prefstest {

// Console lines written while it lives.
class ConsoleCapture {
  public:
    ConsoleCapture();
    ~ConsoleCapture();
    std::vector<std::string> lines() const;
    bool Contains(const std::string& text) const;

  private:
    engine::Console::HookId id_;
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// One line per entry: key (UTF-8 hex), kind name, value. Floats as their
// bits, strings and bytes as hex, chars as their code; a byte array seen
// under an earlier key reads "same-as:<key hex>".
std::string Describe(const std::vector<qel::PrefEntry>& entries);

// Largest single allocation (operator new) since the last reset.
void ResetLargestAllocation();
size_t LargestAllocation();

}  // namespace prefstest
