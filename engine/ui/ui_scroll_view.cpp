/*
 * Scrolls a panel's content by moving the panel's object one way and its clip offset the other.
 * Drag moves the content and builds up a velocity; after release, LateUpdate carries that velocity
 * on, lets it decay and pulls the content back inside the clip. MoveRelative makes every move, and
 * ConstrainOffset supplies the correction used by the drag, the spring and ResetPosition.
 */
#include "engine/ui/ui_scroll_view.h"

#include <algorithm>
#include <cmath>

#include "engine/player.h"
#include "engine/ui/ui_panel.h"
#include "engine/ui/ui_widget.h"

namespace engine {

ENGINE_DEFINE_TYPE(UIScrollView, MonoBehaviour)

UIPanel* UIScrollView::panel() const {
    return GetComponent<UIPanel>();
}

Rect UIScrollView::contentBounds() const {
    UIPanel* p = panel();
    if (!p) return {};
    // The extremes start inside out, so the first widget replaces them all. If none is found, x0
    // stays above x1 and the result is an empty rectangle.
    float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
    for (UIWidget* w : p->widgets()) {
        if (w->gameObject() == gameObject()) continue;
        Rect r = w->boundsRelativeTo(transform());
        x0 = std::min(x0, r.x), y0 = std::min(y0, r.y);
        x1 = std::max(x1, r.x + r.width), y1 = std::max(y1, r.y + r.height);
    }
    if (x0 > x1) return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

Vector2 UIScrollView::Restrict(Vector2 d) const {
    if (movement == Movement::Horizontal) d.y = 0;
    if (movement == Movement::Vertical) d.x = 0;
    return d;
}

void UIScrollView::MoveRelative(Vector2 rel) {
    UIPanel* p = panel();
    if (!p) return;
    Vector3 pos = transform()->localPosition();
    // Position and clip offset must change together: with the panel at scale 1, moving by +10 and
    // the offset by -10 leaves the clip window in place while the content slides.
    transform()->SetLocalPosition({pos.x + rel.x, pos.y + rel.y, pos.z});
    Vector2 co = p->clipOffset();
    p->SetClipOffset({co.x - rel.x, co.y - rel.y});
}

Vector2 UIScrollView::ConstrainOffset() const {
    UIPanel* p = panel();
    if (!p || !p->hasClipping()) return {};
    Rect c = p->finalClipRegion(), b = contentBounds();
    // Returns the shift to add to the content. For a clip of 0 to 100, content at 20 to 150 gives
    // -20 and content at -80 to 60 gives 40. Shorter content at 10 to 50 goes to the low end with
    // -10, or with alignHigh to the high end with 50; y uses the high end, its top.
    auto axis = [](float clo, float chi, float blo, float bhi, bool alignHigh) {
        if (bhi - blo <= chi - clo)  // smaller than the clip: to its start
            return alignHigh ? chi - bhi : clo - blo;
        if (blo > clo) return clo - blo;
        if (bhi < chi) return chi - bhi;
        return 0.0f;
    };
    Vector2 off{axis(c.x, c.x + c.width, b.x, b.x + b.width, false),
                axis(c.y, c.y + c.height, b.y, b.y + b.height, true)};
    return Restrict(off);
}

void UIScrollView::ResetPosition() {
    velocity_ = {};
    MoveRelative(ConstrainOffset());
}

void UIScrollView::Press(bool down) {
    if (down) {
        velocity_ = {};
        pressed_ = true;
        return;
    }
    // A release without a press is ignored, so onDragFinished is raised once per press. pressed_
    // is cleared before the handlers run, so they see the drag as over.
    if (!pressed_) return;
    pressed_ = false;
    velocity_ = velocity_ * momentumAmount;
    auto handlers = onDragFinished;
    for (auto& h : handlers)
        if (h) h();
}

void UIScrollView::Drag(Vector2 delta) {
    // Drag deltas come in UI units; the content moves in the panel's parent space.
    Vector2 d = Restrict(delta);
    if (Transform* parent = transform()->parent()) {
        // Rescales from root units to parent units: with a root scale of 0.0025 and a parent scale
        // of 0.005, a delta of 10 moves the content by 5.
        Vector3 s = parent->lossyScale(), r = transform()->root()->lossyScale();
        if (s.x != 0 && s.y != 0) d = {d.x * r.x / s.x, d.y * r.y / s.y};
    }
    // Past the edge the content follows at half the speed.
    if (restrictWithinPanel) {
        Vector2 off = ConstrainOffset();
        if (off.x != 0) d.x *= 0.5f;
        if (off.y != 0) d.y *= 0.5f;
    }
    MoveRelative(d);
    float dt = Time::deltaTime();
    // Averages the old velocity with this frame's, which smooths jitter: from rest, 10 units in
    // 0.02 seconds is 500 per second and gives 250. A zero frame time leaves the velocity alone.
    if (dt > 0) velocity_ = velocity_ * 0.5f + Vector2{d.x / dt, d.y / dt} * 0.5f;
}

void UIScrollView::LateUpdate() {
    if (pressed_) return;
    float dt = Time::deltaTime();
    if (dt <= 0) return;
    if (velocity_.x != 0 || velocity_.y != 0) {
        MoveRelative(velocity_ * dt);
        velocity_ = velocity_ * std::pow(0.5f, dt * dampen);
        if (std::fabs(velocity_.x) < 1 && std::fabs(velocity_.y) < 1) velocity_ = {};
    }
    if (restrictWithinPanel) {
        Vector2 off = ConstrainOffset();
        if (off.x != 0 || off.y != 0) {
            // At strength 13 a frame of 0.02 seconds removes 0.26 of the overshoot. The limit of 1
            // stops a long frame from throwing the content past the edge.
            float k = std::min(1.0f, dt * springStrength);
            Vector2 step = off * k;
            // The last fraction of a unit snaps, so the spring ends.
            if (std::fabs(off.x) < 0.5f && std::fabs(off.y) < 0.5f) step = off;
            MoveRelative(step);
            // Momentum ends on an axis that is being pulled back, or it would work against the
            // spring.
            if (off.x != 0) velocity_.x = 0;
            if (off.y != 0) velocity_.y = 0;
        }
    }
}

}  // namespace engine
