/*
 * Hands out one lazily built instance and can return it to its unresolved state.
 */
#include "core/RunTime.h"

namespace qel {

RunTime& RunTime::Instance() {
    static RunTime instance;
    return instance;
}

void RunTime::Reset() {
    gameLanguage.clear();
    runPlatform = Platform::UNKNOWN;
}

}  // namespace qel
