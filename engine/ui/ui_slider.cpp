/*
 * Turns presses and drags along a background widget into a value from 0 to 1 and shows that value
 * in the foreground's width and the thumb's position. Pointer input passes through SetFromPointer
 * to SetValue, which limits and rounds the value, refreshes the visuals and then raises onChange.
 */
#include "engine/ui/ui_slider.h"

#include <algorithm>
#include <cmath>

#include "engine/ui/ui_camera.h"
#include "engine/ui/ui_widget.h"

namespace engine {

ENGINE_DEFINE_TYPE(UISlider, MonoBehaviour)

void UISlider::SetValue(float v) {
    // The finite test comes first because std::clamp would let NaN through; NaN and infinities
    // become 0.
    v = std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f;
    // Rounds to the nearest step: with 5 steps, 0.6 becomes 2.4, then 2, then 0.5.
    if (numberOfSteps > 1) v = std::round(v * (numberOfSteps - 1)) / static_cast<float>(numberOfSteps - 1);
    bool changed = v != value_;
    value_ = v;
    // Refreshes even when the value is the same, while handlers hear only of real changes.
    Refresh();
    if (!changed) return;
    auto handlers = onChange;
    for (auto& h : handlers)
        if (h) h(value_);
}

void UISlider::Refresh() {
    auto* bg = GetComponent<UIWidget>();
    if (!bg) return;
    auto c = bg->localCorners();
    float w = c[2].x - c[0].x;
    if (UIWidget* fg = foregroundWidget.get()) {
        // The pivot goes to the left edge so the width grows to the right: a background 300 wide
        // at value 0.5 gives 150.
        fg->pivot = {0, fg->pivot.y};
        fg->SetWidth(static_cast<int>(std::lround(w * value_)));
    }
    if (Transform* t = thumb.get()) {
        Vector3 p = t->localPosition();
        t->SetLocalPosition({c[0].x + w * value_, p.y, p.z});
    }
}

void UISlider::SetFromPointer() {
    UICamera* cam = UICamera::current;
    auto* bg = GetComponent<UIWidget>();
    if (!cam || !bg) return;
    Vector3 local = transform()->InverseTransformPoint(cam->PixelToWorld(cam->lastPointerPosition()));
    auto c = bg->localCorners();
    float w = c[2].x - c[0].x;
    // A background without width is skipped, as it would divide by zero. A pointer beyond either
    // end is limited by SetValue.
    if (w > 0) SetValue((local.x - c[0].x) / w);
}

void UISlider::OnPress(bool down) {
    if (down) {
        SetFromPointer();
        return;
    }
    auto handlers = onDragFinished;
    for (auto& h : handlers)
        if (h) h(value_);
}

void UISlider::OnDrag(Vector2) {
    SetFromPointer();
}

void UISlider::ApplyTemplateField(const std::string& field, const FieldValue& v) {
    // Written directly, without step rounding or onChange; Start shows it through Refresh.
    if (field == "value")
        value_ = std::clamp(static_cast<float>(v.number), 0.0f, 1.0f);
    else if (field == "numberOfSteps")
        numberOfSteps = static_cast<int>(v.number);
}

void UISlider::ApplyTemplateReference(const std::string& field, Object* o) {
    // An object of another type clears foregroundWidget, whereas an unsuitable one leaves thumb as
    // it was. thumb also accepts a GameObject and takes its transform.
    if (field == "foregroundWidget")
        foregroundWidget = o && o->Is<UIWidget>() ? static_cast<UIWidget*>(o) : nullptr;
    else if (field == "thumb" && o && o->Is<Transform>())
        thumb = static_cast<Transform*>(o);
    else if (field == "thumb" && o && o->Is<GameObject>())
        thumb = static_cast<GameObject*>(o)->transform();
}

}  // namespace engine
