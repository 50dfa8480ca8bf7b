/*
 * Keeps the selected quality level inside the list of quality names, besides defining Light's
 * type.
 */
#include "engine/render/light.h"

namespace engine {

ENGINE_DEFINE_TYPE(Light, Behaviour)

void QualitySettings::SetQualityLevel(int level, bool /*applyExpensiveChanges*/) {
    int n = static_cast<int>(names.size());
    level_ = level < 0 ? 0 : level >= n ? n - 1 : level;
}

}  // namespace engine
