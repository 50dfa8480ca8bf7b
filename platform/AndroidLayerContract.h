// The text of platform/AndroidLayer.contract: every method the program calls
// on the Android layer (receiver, name, Java parameter and result types).
#pragma once

#include <string_view>

namespace qel {

std::string_view AndroidLayerContract();

}  // namespace qel
