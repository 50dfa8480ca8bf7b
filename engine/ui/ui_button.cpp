/*
 * Maps hover, press and enabled changes to one of four states and fades the target widget to that
 * state's colour. The pointer events and SetIsEnabled choose a state, and SetState starts the
 * matching TweenColor. A click runs the callbacks first and then sends the message to the target
 * object.
 */
#include "engine/ui/ui_button.h"

#include "engine/ui/tween_color.h"
#include "engine/ui/ui_widget.h"

namespace engine {

ENGINE_DEFINE_TYPE(UIButton, MonoBehaviour)

GameObject* UIButton::TweenObject() const {
    GameObject* go = tweenTarget.get();
    return go ? go : gameObject();
}

void UIButton::Awake() {
    // A colour given through SetDefaultColor before Awake must win over the widget's own.
    if (defaultTaken_) return;
    if (auto* w = TweenObject()->GetComponent<UIWidget>()) defaultColor_ = w->color;
    defaultTaken_ = true;
}

void UIButton::SetDefaultColor(Color c) {
    defaultColor_ = c;
    defaultTaken_ = true;
    SetState(state_, true);
}

void UIButton::SetState(State s, bool immediate) {
    state_ = s;
    Color c = s == State::Hover      ? hover
              : s == State::Pressed  ? pressed
              : s == State::Disabled ? disabledColor
                                     : defaultColor_;
    TweenColor::Begin(TweenObject(), immediate ? 0.0f : duration, c);
}

void UIButton::SetIsEnabled(bool on) {
    if (on == isEnabled_) return;
    isEnabled_ = on;
    // hovered_ is kept up to date even while disabled, so enabling a button under the pointer goes
    // straight to Hover.
    SetState(on ? (hovered_ ? State::Hover : State::Normal) : State::Disabled, true);
}

void UIButton::OnHover(bool on) {
    hovered_ = on;
    // A held button keeps its pressed colour; OnPress(false) later picks Hover or Normal from
    // hovered_.
    if (isEnabled_ && state_ != State::Pressed) SetState(on ? State::Hover : State::Normal, false);
}

void UIButton::OnPress(bool down) {
    if (!isEnabled_) return;
    SetState(down ? State::Pressed : (hovered_ ? State::Hover : State::Normal), false);
}

void UIButton::OnClick() {
    if (!isEnabled_) return;
    // A handler may destroy this button or change onClick. The loop therefore walks a copy, and
    // the handle is tested before each call and again before members are read for the message.
    Ref<UIButton> self(this);
    auto handlers = onClick;
    for (auto& h : handlers)
        if (h && self) h(*this);
    if (!self) return;
    if (GameObject* t = target.get(); t && !functionName.empty())
        t->SendMessage(functionName, gameObject()->name());
}

void UIButton::ApplyTemplateField(const std::string& field, const FieldValue& v) {
    if (field == "hover")
        hover = ColorField(v);
    else if (field == "pressed")
        pressed = ColorField(v);
    else if (field == "disabledColor")
        disabledColor = ColorField(v);
    else if (field == "duration")
        duration = static_cast<float>(v.number);
    else if (field == "functionName")
        functionName = v.string;
    else if (field == "isEnabled")
        isEnabled_ = v.boolean;
}

namespace {
// A template may point at an object or at a component on it; both lead to the object, and anything
// else gives null.
GameObject* ObjectOf(Object* o) {
    if (!o) return nullptr;
    if (o->Is<GameObject>()) return static_cast<GameObject*>(o);
    if (o->Is<Component>()) return static_cast<Component*>(o)->gameObject();
    return nullptr;
}
}  // namespace

void UIButton::ApplyTemplateReference(const std::string& field, Object* o) {
    if (field == "target")
        target = ObjectOf(o);
    else if (field == "tweenTarget")
        tweenTarget = ObjectOf(o);
}

}  // namespace engine
