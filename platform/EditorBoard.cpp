/*
 * Both methods work directly on the engine's global copy buffer and keep no copy.
 */
#include "platform/EditorBoard.h"

#include "engine/device.h"

namespace qel {

void EditorBoard::SetText(const std::string& str) {
    engine::GUIUtility::systemCopyBuffer = str;
}

std::string EditorBoard::GetText() {
    return engine::GUIUtility::systemCopyBuffer;
}

}  // namespace qel
