// Callbacks for the UI events of one object, for code that does not derive
// a component (scripts, framework widgets). Get adds it when missing.
#pragma once

#include <functional>

#include "engine/scene.h"
#include "engine/ui/ui_event_receiver.h"

namespace engine {

class UIEventListener : public MonoBehaviour, public UIEventReceiver {
    ENGINE_OBJECT(UIEventListener)
  public:
    std::function<void(GameObject*)> onClick, onDragStart, onDragEnd;
    std::function<void(GameObject*, bool)> onHover, onPress, onSelect;
    std::function<void(GameObject*, Vector2)> onDrag;

    static UIEventListener* Get(GameObject* go);

    void OnHover(bool on) override { Call(onHover, on); }
    void OnPress(bool on) override { Call(onPress, on); }
    void OnSelect(bool on) override { Call(onSelect, on); }
    void OnClick() override { Call(onClick); }
    void OnDragStart() override { Call(onDragStart); }
    void OnDrag(Vector2 d) override { Call(onDrag, d); }
    void OnDragEnd() override { Call(onDragEnd); }

  private:
    // A copy, so that a handler may replace itself.
    template <class F, class... A>
    void Call(const F& f, A... a) {
        if (F copy = f) copy(gameObject(), a...);
    }
};

}  // namespace engine
