// The engine's own on-screen keyboard: the text being edited and its state.
// The desktop has none that shows; input fields and tests drive the fields.
#pragma once

#include <string>

namespace engine {

class TouchScreenKeyboard {
  public:
    std::string text;
    bool active = false;
    bool done = false;
    bool wasCanceled = false;
};

}  // namespace engine
