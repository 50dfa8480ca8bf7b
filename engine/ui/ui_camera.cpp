/*
 * Registers a draw source on the camera of its object and turns pointer samples into UI events.
 * Drawing goes from that camera through Draw, which fills the panels in its mask. Input goes from
 * PostPointer or a direct call to InjectPointer, which hit-tests with Raycast, compares the result
 * with the remembered hover, press and drag state, and reports changes through Notify.
 * InjectPointer and SetSelected set `current` while they deliver and put the previous value back,
 * so nested deliveries work.
 */
#include "engine/ui/ui_camera.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/player.h"
#include "engine/render/camera.h"
#include "engine/render/draw_list.h"
#include "engine/ui/ui_event_receiver.h"
#include "engine/ui/ui_panel.h"
#include "engine/ui/ui_root.h"
#include "engine/ui/ui_widget.h"

namespace engine {

ENGINE_DEFINE_TYPE(UICamera, MonoBehaviour)

UICamera* UICamera::current = nullptr;

namespace {
// Built on first use, so it does not depend on the order of static initialisation. The raw
// pointers are removed by OnDisable and by the destructor.
std::vector<UICamera*>& AllCameras() {
    static std::vector<UICamera*> v;
    return v;
}

bool InMask(const Camera& cam, const GameObject* go) {
    return (cam.cullingMask & (1 << go->layer())) != 0;
}

// Pixel rectangle of a local rectangle of `t`.
Rect PixelRect(const Camera& cam, const Transform* t, Rect r) {
    Vector3 a = cam.WorldToPixel(t->TransformPoint({r.x, r.y, 0}));
    Vector3 b = cam.WorldToPixel(t->TransformPoint({r.x + r.width, r.y + r.height, 0}));
    // Pixel y runs down while UI y runs up, so the corners swap: pixel y values of 300 and 200
    // give y 200 and height 100.
    float x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    return {x0, y0, std::max(a.x, b.x) - x0, std::max(a.y, b.y) - y0};
}

void Deliver(Component* c, const std::string& e, const std::string& arg, Vector2 delta) {
    auto* r = dynamic_cast<UIEventReceiver*>(c);
    if (!r) return;
    bool on = arg == "true";
    if (e == "OnHover")
        r->OnHover(on);
    else if (e == "OnPress")
        r->OnPress(on);
    else if (e == "OnClick")
        r->OnClick();
    else if (e == "OnSelect")
        r->OnSelect(on);
    else if (e == "OnDragStart")
        r->OnDragStart();
    else if (e == "OnDrag")
        r->OnDrag(delta);
    else if (e == "OnDragEnd")
        r->OnDragEnd();
}
}  // namespace

UICamera::~UICamera() {
    // The source's callback captures `this`, so it must be gone from the camera before this object
    // is.
    if (Camera* c = sourceCamera_.get()) c->RemoveDrawListSource(source_);
    std::erase(AllCameras(), this);
    if (current == this) current = nullptr;
}

Camera* UICamera::camera() const {
    return GetComponent<Camera>();
}

void UICamera::OnEnable() {
    if (std::find(AllCameras().begin(), AllCameras().end(), this) == AllCameras().end())
        AllCameras().push_back(this);
    Attach();
}

void UICamera::Attach() {
    Camera* cam = camera();
    // Update calls this every frame; it goes on only when a camera has appeared or been replaced.
    if (!cam || sourceCamera_.get() == cam) return;
    if (Camera* old = sourceCamera_.get()) old->RemoveDrawListSource(source_);
    source_ = cam->AddDrawListSource([this](Camera& c, DrawList& l) { Draw(c, l); });
    sourceCamera_ = cam;
}

void UICamera::Update() {
    Attach();
}

void UICamera::OnDisable() {
    if (Camera* c = sourceCamera_.get()) c->RemoveDrawListSource(source_);
    source_ = 0;
    // Forgetting the camera lets the Attach in the next OnEnable register again.
    sourceCamera_.reset();
    std::erase(AllCameras(), this);
}

std::vector<UICamera*> UICamera::list() {
    // A fresh vector, so callers can loop over it while handlers enable or disable UI cameras.
    std::vector<UICamera*> out;
    for (auto* c : AllCameras())
        if (!c->IsDestroyed() && c->isActiveAndEnabled()) out.push_back(c);
    return out;
}

void UICamera::PostPointer(Vector2 px, bool down) {
    Player* p = Player::Current();
    if (!p) return;
    // The camera is chosen when the task runs, not when it is posted, so one destroyed in between
    // is not used. On equal depth the first in the list wins.
    p->Post([px, down] {
        UICamera* best = nullptr;
        for (auto* c : list())
            if (Camera* cam = c->camera(); cam && (!best || cam->depth > best->camera()->depth)) best = c;
        if (best) best->InjectPointer(px, down);
    });
}

bool UICamera::IsPointerOverUI() {
    for (auto* c : list())
        if (c->hoveredObject()) return true;
    return false;
}

void UICamera::Draw(Camera& cam, DrawList& list) {
    // Fill returns the queue value that the next panel starts from.
    int queue = 3000;
    for (UIPanel* p : UIPanel::list())
        if (InMask(cam, p->gameObject())) queue = p->Fill(cam, list, queue);
}

GameObject* UICamera::Raycast(Vector2 px) const {
    Camera* cam = camera();
    if (!cam) return nullptr;
    auto panels = UIPanel::list();
    // Later panels draw on top; within a panel, higher depth, then later widgets.
    for (auto it = panels.rbegin(); it != panels.rend(); ++it) {
        UIPanel* p = *it;
        if (!InMask(*cam, p->gameObject())) continue;
        // A point outside the clip region skips the whole panel, so widgets scrolled out of view
        // take no input.
        if (p->hasClipping() && !PixelRect(*cam, p->transform(), p->finalClipRegion()).Contains(px)) continue;
        auto ws = p->widgets();
        // Sorts a copy, leaving the panel's own order alone. Widgets A, B, C with depths 0, 2, 2
        // stay in that order and are tried from the back: C, B, A.
        std::stable_sort(ws.begin(), ws.end(), [](UIWidget* a, UIWidget* b) { return a->depth < b->depth; });
        for (auto w = ws.rbegin(); w != ws.rend(); ++w) {
            // Widgets faded to almost nothing let the pointer through to what lies below.
            if (!(*w)->raycastTarget || (*w)->finalAlpha() <= 0.001f) continue;
            // The pivot is a fraction of the size: 100 x 40 with pivot (0.5, 0.5) spans -50..50
            // and -20..20.
            Rect lr{-(*w)->pivot.x * (*w)->width(), -(*w)->pivot.y * (*w)->height(),
                    static_cast<float>((*w)->width()), static_cast<float>((*w)->height())};
            if (PixelRect(*cam, (*w)->transform(), lr).Contains(px)) return (*w)->gameObject();
        }
    }
    return nullptr;
}

Vector3 UICamera::PixelToWorld(Vector2 px) const {
    Camera* cam = camera();
    if (!cam) return {};
    // Orthographic UI cameras without rotation: the mapping is affine.
    Vector3 o = cam->transform()->position();
    Vector3 origin{o.x, o.y, 0};
    // Projects the origin and one unit along each axis to measure pixels per unit, then inverts
    // that. With the origin at pixel (400, 300) and scales 2 and -2, pixel (500, 200) lies 50
    // units right and 50 up.
    Vector3 p0 = cam->WorldToPixel(origin);
    Vector3 px1 = cam->WorldToPixel(origin + Vector3{1, 0, 0});
    Vector3 py1 = cam->WorldToPixel(origin + Vector3{0, 1, 0});
    float sx = px1.x - p0.x, sy = py1.y - p0.y;
    if (sx == 0 || sy == 0) return origin;
    return {origin.x + (px.x - p0.x) / sx, origin.y + (px.y - p0.y) / sy, 0};
}

void UICamera::Notify(GameObject* go, const std::string& e, const std::string& arg) {
    if (!go || go->IsDestroyed()) return;
    Vector2 delta{};
    if (e == "OnDrag") std::sscanf(arg.c_str(), "%f,%f", &delta.x, &delta.y);
    // A receiver may destroy components or the object: walk handles.
    std::vector<Ref<Component>> comps;
    for (auto& c : go->components()) comps.emplace_back(c.get());
    for (auto& r : comps)
        if (Component* c = r.get(); c && !c->IsDestroyed()) {
            // Disabled behaviours get no direct call; components that are not behaviours have no
            // such switch.
            if (auto* b = dynamic_cast<Behaviour*>(c); b && !b->enabled()) continue;
            Deliver(c, e, arg, delta);
        }
    if (!go->IsDestroyed()) go->SendMessage(e, arg);
}

void UICamera::SetSelected(GameObject* go) {
    if (selected_.get() == go) return;
    UICamera* prev = current;
    current = this;
    Ref<GameObject> old = selected_;
    // Stored before the calls go out, so handlers already see the new selection, and selecting the
    // same object again from a handler returns at once.
    selected_ = go;
    if (old) Notify(old.get(), "OnSelect", "false");
    if (go) Notify(go, "OnSelect", "true");
    current = prev;
}

void UICamera::InjectPointer(Vector2 px, bool down) {
    UICamera* prev = current;
    current = this;
    Vector2 before = last_;
    last_ = px;
    GameObject* hit = Raycast(px);
    bool startsDrag = false;
    if (down && pointerDown_ && pressed_ && !dragging_) {
        float dx = px.x - pressAt_.x, dy = px.y - pressAt_.y;
        // The distance must exceed the threshold: with 5, a move of (3, 4) is still a click and
        // (4, 4) starts a drag. This is worked out before the hover step so that the sample that
        // starts a drag leaves hover alone.
        startsDrag = std::sqrt(dx * dx + dy * dy) > dragThreshold;
    }
    // Hover follows the pointer, except that a drag keeps it on the pressed object.
    if (!dragging_ && !startsDrag && hovered_.get() != hit) {
        Ref<GameObject> old = hovered_;
        hovered_ = hit;
        if (old) Notify(old.get(), "OnHover", "false");
        if (hit) Notify(hit, "OnHover", "true");
    }
    if (down && !pointerDown_) {
        pointerDown_ = true;
        pressAt_ = px;
        dragging_ = false;
        pressed_ = hit;
        if (hit) Notify(hit, "OnPress", "true");
        // Follows OnPress; pressing on empty space passes null and clears the selection.
        SetSelected(hit);
    } else if (down && pointerDown_) {
        GameObject* p = pressed_.get();
        if (p && startsDrag) {
            dragging_ = true;
            Notify(p, "OnDragStart");
            // The first OnDrag covers the whole way from the press. Pressed at x 100 with samples
            // at 103 and 110, it reports 10 pixels' worth, not 7.
            before = pressAt_;
        }
        // Read again because an OnDragStart handler may have destroyed the object.
        if (dragging_ && (p = pressed_.get())) {
            Vector3 a = PixelToWorld(before), b = PixelToWorld(px);
            // In UI units: the space of the root above the pressed object.
            for (Transform* t = p->transform(); t; t = t->parent())
                if (t->GetComponent<UIRoot>()) {
                    a = t->InverseTransformPoint(a), b = t->InverseTransformPoint(b);
                    break;
                }
            char buf[64];
            // Event arguments travel as text, which Notify parses back; nine significant digits
            // restore a float exactly.
            std::snprintf(buf, sizeof buf, "%.9g,%.9g", b.x - a.x, b.y - a.y);
            Notify(p, "OnDrag", buf);
        }
    } else if (!down && pointerDown_) {
        pointerDown_ = false;
        // Taken out of the member first, so handlers of the release see no pressed object. They
        // get OnPress(false) first, then either OnDragEnd or, if the pointer is still over the
        // same object, OnClick.
        Ref<GameObject> p = pressed_;
        pressed_.reset();
        if (p) Notify(p.get(), "OnPress", "false");
        if (dragging_) {
            dragging_ = false;
            if (p) Notify(p.get(), "OnDragEnd");
        } else if (p && p.get() == hit) {
            Notify(p.get(), "OnClick");
        }
        // Hover was frozen during a drag, so it catches up with the object now under the pointer.
        if (hovered_.get() != hit) {
            Ref<GameObject> old = hovered_;
            hovered_ = hit;
            if (old) Notify(old.get(), "OnHover", "false");
            if (hit) Notify(hit, "OnHover", "true");
        }
    }
    current = prev;
}

}  // namespace engine
