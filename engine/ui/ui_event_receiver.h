// What a UI component hears from the UI camera's pointer. Components of the
// object under the pointer that implement it get these calls; behaviours
// also get them as messages by name ("OnClick", "OnPress" with "true" or
// "false", ...), which is how scripts listen.
#pragma once

#include "engine/math.h"

namespace engine {

class UIEventReceiver {
  public:
    virtual ~UIEventReceiver() = default;
    virtual void OnHover(bool /*isOver*/) {}
    virtual void OnPress(bool /*isDown*/) {}
    virtual void OnClick() {}
    virtual void OnSelect(bool /*selected*/) {}
    virtual void OnDragStart() {}
    // Pointer movement since the last drag call, in UI units (the space of
    // the UIRoot above the object; x right, y up).
    virtual void OnDrag(Vector2 /*delta*/) {}
    virtual void OnDragEnd() {}
};

}  // namespace engine
