// A value from 0 to 1 set by pressing and dragging along the widget on its
// object; the foreground widget's width and the thumb follow the value.
#pragma once

#include <functional>
#include <vector>

#include "engine/assets/template.h"
#include "engine/scene.h"
#include "engine/ui/ui_event_receiver.h"

namespace engine {

class UIWidget;

class UISlider : public MonoBehaviour, public UIEventReceiver, public TemplateFieldReceiver {
    ENGINE_OBJECT(UISlider)
  public:
    Ref<UIWidget> foregroundWidget;
    Ref<Transform> thumb;
    int numberOfSteps = 0;  // 0 or 1: continuous
    std::vector<std::function<void(float)>> onChange;
    // Raised when a drag of the slider ends (or a press without drag is released).
    std::vector<std::function<void(float)>> onDragFinished;

    float value() const { return value_; }
    void SetValue(float v);

    void Start() override { Refresh(); }
    void OnPress(bool down) override;
    void OnDrag(Vector2 delta) override;
    void ApplyTemplateField(const std::string& field, const FieldValue& value) override;
    void ApplyTemplateReference(const std::string& field, Object* target) override;

  private:
    void SetFromPointer();
    void Refresh();
    float value_ = 1.0f;
};

}  // namespace engine
