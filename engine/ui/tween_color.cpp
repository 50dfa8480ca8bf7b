/*
 * Moves a widget's colour towards a target a little each frame. Begin reuses the tween already on
 * the object, so a new fade replaces a running one and starts from the colour shown at that
 * moment. Update advances the progress, Sample clamps it to 0..1 and writes the colour, and at 1
 * the component disables itself.
 */
#include "engine/ui/tween_color.h"

#include <algorithm>

#include "engine/player.h"
#include "engine/ui/ui_widget.h"

namespace engine {

ENGINE_DEFINE_TYPE(TweenColor, MonoBehaviour)

TweenColor* TweenColor::Begin(GameObject* go, float duration, Color to) {
    if (!go || go->IsDestroyed()) return nullptr;
    auto* t = go->GetComponent<TweenColor>();
    if (!t) t = go->AddComponent<TweenColor>();
    auto* w = go->GetComponent<UIWidget>();
    t->from = w ? w->color : to;
    t->to = to;
    t->duration = duration;
    t->factor_ = 0;
    if (duration <= 0) {
        t->Sample(1);
        t->SetEnabled(false);
    } else {
        t->SetEnabled(true);
    }
    return t;
}

void TweenColor::Sample(float f) {
    factor_ = std::clamp(f, 0.0f, 1.0f);
    auto lerp = [&](float a, float b) { return a + (b - a) * factor_; };
    if (auto* w = GetComponent<UIWidget>())
        w->color = {lerp(from.r, to.r), lerp(from.g, to.g), lerp(from.b, to.b), lerp(from.a, to.a)};
}

void TweenColor::Update() {
    // A duration of 0.2 with frames of 0.05 adds 0.25 per frame; a duration of 0 or less jumps to
    // the end.
    Sample(duration > 0 ? factor_ + Time::deltaTime() / duration : 1.0f);
    if (factor_ >= 1.0f) SetEnabled(false);
}

}  // namespace engine
