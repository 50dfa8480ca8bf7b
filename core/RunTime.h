// What the run resolved once: the game language and the run platform.
// Both are cleared by every restart so they are resolved again.
#pragma once

#include <string>

#include "core/Platform.h"

namespace qel {

class RunTime {
  public:
    static RunTime& Instance();

    std::string gameLanguage;
    Platform runPlatform = Platform::UNKNOWN;

    void Reset();

  private:
    RunTime() = default;
};

}  // namespace qel
