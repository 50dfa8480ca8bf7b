// Forwards the press and drag of its object to the scroll view above it.
#pragma once

#include "engine/scene.h"
#include "engine/ui/ui_event_receiver.h"

namespace engine {

class UIScrollView;

class UIDragScrollView : public MonoBehaviour, public UIEventReceiver {
    ENGINE_OBJECT(UIDragScrollView)
  public:
    Ref<UIScrollView> scrollView;  // null: the nearest above
    UIScrollView* target() const;
    void OnPress(bool down) override;
    void OnDrag(Vector2 delta) override;
};

}  // namespace engine
