/*
 * Works out where a UI rectangle lies, how opaque it is and which panel draws it, walking the
 * transform tree on demand. Local corners come from pivot and size, world corners from those, and
 * bounds from the world corners. Anchoring builds on the bounds: target sides are measured in the
 * parent's space, then turned into a new size and local position. Template values and object
 * references set the same fields by name.
 */
#include "engine/ui/ui_widget.h"

#include <algorithm>

#include "engine/assets/material.h"
#include "engine/ui/ui_panel.h"

namespace engine {

ENGINE_DEFINE_TYPE(UIWidget, MonoBehaviour)

float UIWidget::finalAlpha() const {
    float a = color.a;
    // Starts at the parent because the widget's own alpha is already in the product, and stops at
    // the nearest panel, so nothing above that panel counts. Alpha 0.5 here, 0.5 on a parent
    // widget and 0.8 on the panel give 0.2.
    for (Transform* t = transform() ? transform()->parent() : nullptr; t; t = t->parent()) {
        if (auto* p = t->GetComponent<UIPanel>()) return a * p->alpha;
        if (auto* w = t->GetComponent<UIWidget>()) a *= w->color.a;
    }
    return a;
}

std::array<Vector3, 4> UIWidget::localCorners() const {
    // The transform's origin is the pivot point: width 100 spans -50 to 50 with pivot.x 0.5, and 0
    // to 100 with pivot.x 0.
    float x0 = -pivot.x * width_, y0 = -pivot.y * height_;
    float x1 = x0 + width_, y1 = y0 + height_;
    return {Vector3{x0, y0, 0}, Vector3{x0, y1, 0}, Vector3{x1, y1, 0}, Vector3{x1, y0, 0}};
}

std::array<Vector3, 4> UIWidget::worldCorners() const {
    auto c = localCorners();
    for (auto& v : c) v = transform()->TransformPoint(v);
    return c;
}

Rect UIWidget::boundsRelativeTo(const Transform* rel) const {
    auto c = worldCorners();
    float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
    // Every corner is tested, since rotation can make a different one the extreme. A null rel
    // leaves the corners in world space.
    for (auto v : c) {
        if (rel) v = rel->InverseTransformPoint(v);
        x0 = std::min(x0, v.x), y0 = std::min(y0, v.y);
        x1 = std::max(x1, v.x), y1 = std::max(y1, v.y);
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

Rect UIWidget::worldBounds() const {
    return boundsRelativeTo(nullptr);
}

namespace {
// The target's extent on one axis in `space` (its rectangle, or its point).
void TargetSpan(const UIWidget::Anchor& a, const Transform* space, bool horizontal, float* lo, float* hi) {
    Transform* t = a.target.get();
    if (auto* w = t->GetComponent<UIWidget>()) {
        Rect r = w->boundsRelativeTo(space);
        *lo = horizontal ? r.x : r.y;
        *hi = horizontal ? r.x + r.width : r.y + r.height;
        return;
    }
    // A target without a widget has no extent, so lo equals hi and the anchor's relative part has
    // no effect.
    Vector3 p = space ? space->InverseTransformPoint(t->position()) : t->position();
    *lo = *hi = horizontal ? p.x : p.y;
}
float Side(const UIWidget::Anchor& a, const Transform* space, bool horizontal) {
    float lo, hi;
    TargetSpan(a, space, horizontal, &lo, &hi);
    // A span of 100 to 300 with relative 0.5 and absolute -20 gives 180.
    return lo + (hi - lo) * a.relative + static_cast<float>(a.absolute);
}
}  // namespace

void UIWidget::UpdateAnchors() {
    if (!leftAnchor.isSet() && !rightAnchor.isSet() && !bottomAnchor.isSet() && !topAnchor.isSet()) return;
    Transform* t = transform();
    // Sides are measured in the parent's space because the result is written back as a local
    // position.
    const Transform* space = t->parent();
    Vector3 pos = t->localPosition();
    auto axis = [&](const Anchor& lo, const Anchor& hi, bool horizontal, float& p, int& size, float pv) {
        if (lo.isSet() && hi.isSet()) {
            float a = Side(lo, space, horizontal), b = Side(hi, space, horizontal);
            // Sides at 10 and 110.4 give size 100, and pivot 0.5 then puts the position at 60.
            // Crossed sides give a negative difference, which the minimum replaces. Positioning
            // from the final size keeps the low side on its target.
            size = std::max(horizontal ? minWidth() : minHeight(), static_cast<int>(std::lround(b - a)));
            p = a + pv * static_cast<float>(size);
        } else if (lo.isSet()) {
            p = Side(lo, space, horizontal) + pv * static_cast<float>(size);
        } else if (hi.isSet()) {
            // The size is kept: a high side at 200 with size 100 and pivot 0.5 gives 150.
            p = Side(hi, space, horizontal) - (1 - pv) * static_cast<float>(size);
        }
    };
    axis(leftAnchor, rightAnchor, true, pos.x, width_, pivot.x);
    axis(bottomAnchor, topAnchor, false, pos.y, height_, pivot.y);
    t->SetLocalPosition(pos);
}

std::string UIWidget::shaderName() const {
    return material ? material->shaderName() : "UI/Default";
}

UIPanel* UIWidget::panel() const {
    for (Transform* t = transform(); t; t = t->parent())
        if (auto* p = t->GetComponent<UIPanel>()) return p;
    return nullptr;
}

namespace {
float Num(const FieldValue& v, size_t i, float dflt = 0) {
    return i < v.items.size() && v.items[i].kind == FieldValue::Kind::Number
               ? static_cast<float>(v.items[i].number)
               : dflt;
}
}  // namespace

Color ColorField(const FieldValue& v) {
    return {Num(v, 0, 1), Num(v, 1, 1), Num(v, 2, 1), Num(v, 3, 1)};
}

void UIWidget::ApplyTemplateField(const std::string& field, const FieldValue& v) {
    if (field == "width")
        SetWidth(static_cast<int>(v.number));
    else if (field == "height")
        SetHeight(static_cast<int>(v.number));
    else if (field == "depth")
        depth = static_cast<int>(v.number);
    else if (field == "pivot")
        pivot = {Num(v, 0, 0.5f), Num(v, 1, 0.5f)};
    else if (field == "color")
        color = ColorField(v);
    else if (field == "alpha")
        color.a = static_cast<float>(v.number);
    else if (field == "raycastTarget")
        raycastTarget = v.boolean;
    else if (field.ends_with("AnchorRelative") || field.ends_with("AnchorAbsolute")) {
        // Both suffixes are 14 characters long, so "leftAnchorRelative" leaves "left". An unknown
        // side gives a null anchor and the field is ignored.
        std::string side = field.substr(0, field.size() - 14);
        Anchor* a = side == "left"     ? &leftAnchor
                    : side == "right"  ? &rightAnchor
                    : side == "bottom" ? &bottomAnchor
                    : side == "top"    ? &topAnchor
                                       : nullptr;
        if (a && field.ends_with("Relative"))
            a->relative = static_cast<float>(v.number);
        else if (a)
            a->absolute = static_cast<int>(v.number);
    } else if (field == "material" && v.asset && v.asset->Is<Material>())
        material = std::static_pointer_cast<Material>(v.asset);
}

void UIWidget::ApplyTemplateReference(const std::string& field, Object* target) {
    // Anchors hold transforms, so a game object or component is reduced to its own. Null or
    // another kind of object leaves t null, which is still assigned to the named anchor.
    Transform* t = nullptr;
    if (target && target->Is<Transform>())
        t = static_cast<Transform*>(target);
    else if (target && target->Is<GameObject>())
        t = static_cast<GameObject*>(target)->transform();
    else if (target && target->Is<Component>())
        t = static_cast<Component*>(target)->transform();
    if (field == "leftAnchor")
        leftAnchor.target = t;
    else if (field == "rightAnchor")
        rightAnchor.target = t;
    else if (field == "bottomAnchor")
        bottomAnchor.target = t;
    else if (field == "topAnchor")
        topAnchor.target = t;
}

}  // namespace engine
