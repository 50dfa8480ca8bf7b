/*
 * Keeps a UI hierarchy scaled to the screen by deriving a virtual height and setting the object's
 * scale from it, on Awake and again on each Update. Roots enter a shared vector when built and
 * leave it when destroyed, and list() and FindByTag search that vector.
 */
#include "engine/ui/ui_root.h"

#include <algorithm>

#include "engine/device.h"

namespace engine {

ENGINE_DEFINE_TYPE(UIRoot, MonoBehaviour)

namespace {
std::vector<UIRoot*>& AllRoots() {
    static std::vector<UIRoot*> v;
    return v;
}
}  // namespace

UIRoot::UIRoot() {
    AllRoots().push_back(this);
}
UIRoot::~UIRoot() {
    std::erase(AllRoots(), this);
}

int UIRoot::activeHeight() const {
    if (scalingStyle == Scaling::Constrained) return std::max(1, manualHeight);
    int h = std::max(1, Screen::height);
    // With the default limits a screen 200 pixels high counts as 320, 1080 stays 1080 and 2000
    // becomes 1536.
    return std::clamp(h, std::max(1, minimumHeight), std::max(minimumHeight, maximumHeight));
}

float UIRoot::pixelSizeAdjustment() const {
    // A constrained height of 720 on a screen 1440 pixels high gives 0.5 units per pixel.
    return static_cast<float>(activeHeight()) / static_cast<float>(std::max(1, Screen::height));
}

void UIRoot::UpdateScale() {
    // At height 720 the scale is 2/720, so 720 units come to 2.
    float s = 2.0f / static_cast<float>(activeHeight());
    if (transform()) transform()->SetLocalScale({s, s, s});
}

void UIRoot::ApplyTemplateField(const std::string& field, const FieldValue& v) {
    if (field == "scalingStyle")
        scalingStyle = v.string == "Flexible" ? Scaling::Flexible : Scaling::Constrained;
    else if (field == "manualHeight")
        manualHeight = static_cast<int>(v.number);
    else if (field == "minimumHeight")
        minimumHeight = static_cast<int>(v.number);
    else if (field == "maximumHeight")
        maximumHeight = static_cast<int>(v.number);
}

std::vector<UIRoot*> UIRoot::list() {
    std::vector<UIRoot*> out;
    for (auto* r : AllRoots())
        if (!r->IsDestroyed() && r->isActiveAndEnabled()) out.push_back(r);
    return out;
}

UIRoot* UIRoot::FindByTag(const std::string& tag) {
    // Goes through list(), so disabled or inactive roots are not found.
    for (auto* r : list())
        if (r->gameObject()->CompareTag(tag)) return r;
    return nullptr;
}

}  // namespace engine
