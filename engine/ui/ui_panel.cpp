/*
 * Gathers the widgets beneath a panel, culls and sorts them, and writes them as batches into a
 * draw list. A panel registers itself in a shared vector when built and leaves it when destroyed;
 * list() filters and orders that vector. LateUpdate brings the widgets' anchors up to date, and
 * Fill then asks the visible ones for geometry. Culling, the batches' clip and worldCorners share
 * one rectangle, baseClipRegion moved by clipOffset_, and SetClipOffset tells the handlers when
 * that offset changes.
 */
#include "engine/ui/ui_panel.h"

#include <algorithm>

#include "engine/assets/material.h"
#include "engine/render/camera.h"
#include "engine/ui/ui_widget.h"

namespace engine {

ENGINE_DEFINE_TYPE(UIPanel, MonoBehaviour)

namespace {
// The vector is built on first use, so it exists whenever the first panel is constructed. It holds
// raw pointers that it does not own; the destructor must take each one out again.
std::vector<UIPanel*>& AllPanels() {
    static std::vector<UIPanel*> v;
    return v;
}
uint64_t nextPanelOrder = 0;

// Walks depth first with a parent before its children, which gives hierarchy order. An inactive
// object cuts off its whole subtree. isPanelRoot is true only for the starting object; without it
// the walk would stop at once on the panel's own component.
void Collect(Transform* t, bool isPanelRoot, std::vector<UIWidget*>& out) {
    GameObject* go = t->gameObject();
    if (!go->activeInHierarchy()) return;
    if (!isPanelRoot && go->GetComponent<UIPanel>()) return;  // drawn by its own panel
    for (auto* w : go->GetComponents<UIWidget>())
        if (w->enabled() && !w->IsDestroyed()) out.push_back(w);
    for (int i = 0; i < t->childCount(); ++i) Collect(t->GetChild(i), false, out);
}
}  // namespace

UIPanel::UIPanel() : order_(++nextPanelOrder) {
    AllPanels().push_back(this);
}

UIPanel::~UIPanel() {
    std::erase(AllPanels(), this);
}

std::vector<UIPanel*> UIPanel::list() {
    std::vector<UIPanel*> out;
    for (auto* p : AllPanels())
        if (!p->IsDestroyed() && p->isActiveAndEnabled()) out.push_back(p);
    // order_ differs for each panel, so equal depths still sort the same way every time: depth 0
    // with order 5 comes before depth 1 with order 2.
    std::stable_sort(out.begin(), out.end(), [](UIPanel* a, UIPanel* b) {
        return a->depth != b->depth ? a->depth < b->depth : a->order_ < b->order_;
    });
    return out;
}

void UIPanel::SetClipOffset(Vector2 offset) {
    // An unchanged offset raises nothing, so a handler that sets the same offset again does not
    // recurse. The new offset is stored before the calls, so handlers already read the moved
    // region.
    if (offset == clipOffset_) return;
    clipOffset_ = offset;
    // A handler may add or remove handlers: call a copy.
    auto handlers = onClipMove;
    for (auto& h : handlers)
        if (h) h(*this);
    // These also run from a copy, but each id is looked up in the live list first: a handler
    // removed by an earlier one in this round is not called. One added during the round waits for
    // the next change.
    auto owned = clipHandlers_;
    for (auto& [id, h] : owned)
        if (h &&
            std::any_of(clipHandlers_.begin(), clipHandlers_.end(), [&](auto& e) { return e.first == id; }))
            h(*this);
}

uint64_t UIPanel::AddClipMoveHandler(std::function<void(UIPanel&)> fn) {
    // Ids count up from 1 and are not reused within a panel, so a stale id cannot remove someone
    // else's handler.
    clipHandlers_.emplace_back(++lastClipHandler_, std::move(fn));
    return lastClipHandler_;
}

void UIPanel::RemoveClipMoveHandler(uint64_t id) {
    std::erase_if(clipHandlers_, [&](auto& e) { return e.first == id; });
}

std::array<Vector3, 4> UIPanel::worldCorners() const {
    Rect c = finalClipRegion();
    std::array<Vector3, 4> out{Vector3{c.x, c.y, 0}, Vector3{c.x, c.y + c.height, 0},
                               Vector3{c.x + c.width, c.y + c.height, 0}, Vector3{c.x + c.width, c.y, 0}};
    for (auto& v : out) v = transform()->TransformPoint(v);
    return out;
}

Vector2 UIPanel::GetViewSize() const {
    return {baseClipRegion.z, baseClipRegion.w};
}

Rect UIPanel::finalClipRegion() const {
    float w = baseClipRegion.z, h = baseClipRegion.w;
    // Turns centre and size into a bottom left corner. Base {0, 0, 300, 200} with offset {0, -50}
    // gives x -150, y -150, width 300, height 200.
    return {baseClipRegion.x + clipOffset_.x - w * 0.5f, baseClipRegion.y + clipOffset_.y - h * 0.5f, w, h};
}

bool UIPanel::IsVisible(Rect r) const {
    if (!hasClipping()) return true;
    Rect c = finalClipRegion();
    // The comparisons are strict, so rectangles that merely touch do not overlap: with a clip from
    // -150 to 150, a widget starting at x 150 is culled.
    return r.x < c.x + c.width && r.x + r.width > c.x && r.y < c.y + c.height && r.y + r.height > c.y;
}

std::vector<UIWidget*> UIPanel::widgets() const {
    std::vector<UIWidget*> out;
    if (transform()) Collect(transform(), true, out);
    return out;
}

void UIPanel::UpdateWidgets(const std::vector<UIWidget*>& ws) {
    for (auto* w : ws) w->UpdateAnchors();
}

void UIPanel::LateUpdate() {
    UpdateWidgets(widgets());
}

int UIPanel::Fill(const Camera& camera, DrawList& list, int firstQueue) {
    startingRenderQueue_ = firstQueue;
    drawCalls_.clear();
    auto ws = widgets();
    // The sort must be stable: widgets of equal depth keep their hierarchy order, and so their
    // drawing order.
    std::stable_sort(ws.begin(), ws.end(), [](UIWidget* a, UIWidget* b) { return a->depth < b->depth; });

    DrawClip clip;
    if (hasClipping()) {
        Rect c = finalClipRegion();
        Vector3 a = camera.WorldToPixel(transform()->TransformPoint({c.x, c.y, 0}));
        Vector3 b = camera.WorldToPixel(transform()->TransformPoint({c.x + c.width, c.y + c.height, 0}));
        // Minimum and maximum keep the size from going negative, whichever way the pixel axes run
        // against the panel's.
        float x0 = std::min(a.x, b.x), x1 = std::max(a.x, b.x), y0 = std::min(a.y, b.y),
              y1 = std::max(a.y, b.y);
        clip.enabled = true;
        clip.rect = {x0, y0, x1 - x0, y1 - y0};
        // Softness is scaled from panel units to pixels: 300 units covering 600 pixels turn a
        // softness of 4 into 8. The size test avoids a division by zero.
        if (clipping == Clipping::SoftClip && c.width > 0 && c.height > 0)
            clip.softness = {clipSoftness.x * (x1 - x0) / c.width, clipSoftness.y * (y1 - y0) / c.height};
    }

    int queue = firstQueue;
    DrawBatch* current = nullptr;
    std::string currentKernel;
    UIGeometry geo;
    for (UIWidget* w : ws) {
        // Cleared first, so a widget skipped below for alpha, clipping or empty geometry ends the
        // fill as not visible. Skipped widgets do not split a batch either.
        w->visible_ = false;
        float fa = w->finalAlpha();
        if (fa <= 0.001f || !IsVisible(w->boundsRelativeTo(transform()))) continue;
        geo.Clear();
        w->OnFill(geo);
        if (geo.empty()) continue;
        w->visible_ = true;
        auto tex = w->mainTexture();
        std::string kernel = w->shaderName();
        // Only the latest draw call is compared, since joining an earlier one would change the
        // order of drawing. Textures A, A, B, A with the rest equal give three draw calls, with
        // queues 3000, 3001 and 3002 when firstQueue is 3000.
        if (!current || drawCalls_.back().material != w->material || drawCalls_.back().texture != tex ||
            currentKernel != kernel) {
            DrawBatch b;
            b.texture = tex;
            b.kernel = kernel;
            b.bilinear = !tex || tex->filterMode != FilterMode::Point;
            b.clip = clip;
            b.renderQueue = queue++;
            b.sortingOrder = sortingOrder;
            b.depth = w->depth;
            current = &list.Add(std::move(b));
            currentKernel = kernel;
            drawCalls_.push_back({w->material, tex, current->renderQueue, w->depth, 0});
        }
        ++drawCalls_.back().widgetCount;
        Transform* t = w->transform();
        // Indices count from the start of the batch, so they are shifted by the vertices already
        // there. With 8 present, the next quad gets 8, 9, 10, 10, 11, 8.
        auto base = static_cast<uint32_t>(current->vertices.size());
        for (size_t i = 0; i < geo.verts.size(); ++i) {
            Vector3 p = camera.WorldToPixel(t->TransformPoint(geo.verts[i]));
            current->vertices.push_back({{p.x, p.y}, geo.uvs[i], geo.cols[i]});
        }
        for (uint32_t q = 0; q + 3 < geo.verts.size(); q += 4)
            for (uint32_t k : {0u, 1u, 2u, 2u, 3u, 0u}) current->indices.push_back(base + q + k);
    }
    return queue;
}

void UIPanel::ApplyTemplateField(const std::string& field, const FieldValue& v) {
    // Items missing from the list read as 0, so a short list still fills the whole vector.
    auto num = [&](size_t i) { return i < v.items.size() ? static_cast<float>(v.items[i].number) : 0.0f; };
    if (field == "depth")
        depth = static_cast<int>(v.number);
    else if (field == "alpha")
        alpha = static_cast<float>(v.number);
    else if (field == "sortingOrder")
        sortingOrder = static_cast<int>(v.number);
    else if (field == "clipping")
        clipping = v.string == "HardClip"   ? Clipping::HardClip
                   : v.string == "SoftClip" ? Clipping::SoftClip
                                            : Clipping::None;
    else if (field == "baseClipRegion")
        baseClipRegion = {num(0), num(1), num(2), num(3)};
    else if (field == "clipSoftness")
        clipSoftness = {num(0), num(1)};
    else if (field == "clipOffset")
        SetClipOffset({num(0), num(1)});
}

}  // namespace engine
