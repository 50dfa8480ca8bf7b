// A clickable widget with colour states (normal, hover, pressed, disabled)
// faded on a target widget, click callbacks and a message target: a scene
// object whose behaviours get `functionName` as a message on click.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/assets/template.h"
#include "engine/scene.h"
#include "engine/ui/ui_event_receiver.h"

namespace engine {

class UIButton : public MonoBehaviour, public UIEventReceiver, public TemplateFieldReceiver {
    ENGINE_OBJECT(UIButton)
  public:
    enum class State { Normal, Hover, Pressed, Disabled };

    Ref<GameObject> tweenTarget;  // null: this object
    Color hover{0.88f, 0.88f, 0.88f, 1}, pressed{0.72f, 0.72f, 0.72f, 1}, disabledColor{0.5f, 0.5f, 0.5f, 1};
    float duration = 0.2f;
    // Message target of a click.
    Ref<GameObject> target;
    std::string functionName;
    std::vector<std::function<void(UIButton&)>> onClick;

    bool isEnabled() const { return isEnabled_; }
    void SetIsEnabled(bool on);
    State state() const { return state_; }
    Color defaultColor() const { return defaultColor_; }
    void SetDefaultColor(Color c);

    void Awake() override;
    void OnHover(bool on) override;
    void OnPress(bool on) override;
    void OnClick() override;
    void ApplyTemplateField(const std::string& field, const FieldValue& value) override;
    void ApplyTemplateReference(const std::string& field, Object* target) override;

  private:
    void SetState(State s, bool immediate);
    GameObject* TweenObject() const;
    Color defaultColor_ = Color::white();
    bool isEnabled_ = true, hovered_ = false, defaultTaken_ = false;
    State state_ = State::Normal;
};

}  // namespace engine
