/*
 * Both directions go straight through the one Java class handle, nothing is cached, and SetText
 * logs the text.
 */
#include "platform/AndroidBoard.h"

#include "engine/console.h"

namespace qel {

void AndroidBoard::SetText(const std::string& str) {
    engine::Console::Log("Set Text At AndroidBoard: " + str);
    cb.CallStatic("setText", str);
}

std::string AndroidBoard::GetText() {
    return cb.CallStaticReturn<std::string>("getText");
}

}  // namespace qel
