/*
 * Returns the framework version as a string literal with static lifetime.
 */
#include "core/Version.h"

namespace qel {
const char* FrameworkVersion() {
    return "0.1.0";
}
}  // namespace qel
