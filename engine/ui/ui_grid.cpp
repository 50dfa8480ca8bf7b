/*
 * Places a transform's children on a grid of fixed-size cells, growing right and down from the
 * parent's origin. Reposition filters the children, sorts them if asked and writes their local
 * positions. Start runs it once, and Update runs it again when repositionNow is set.
 */
#include "engine/ui/ui_grid.h"

#include <algorithm>

namespace engine {

ENGINE_DEFINE_TYPE(UIGrid, MonoBehaviour)

bool UIGrid::SortHorizontal(const Transform* a, const Transform* b) {
    return a->localPosition().x < b->localPosition().x;
}
bool UIGrid::SortVertical(const Transform* a, const Transform* b) {
    return a->localPosition().y > b->localPosition().y;
}
bool UIGrid::SortByName(const Transform* a, const Transform* b) {
    return a->gameObject()->name() < b->gameObject()->name();
}

void UIGrid::Reposition() {
    repositionNow = false;
    std::vector<Transform*> kids;
    for (int i = 0; i < transform()->childCount(); ++i) {
        Transform* c = transform()->GetChild(i);
        if (!hideInactive || c->gameObject()->activeSelf()) kids.push_back(c);
    }
    // The sort is stable, so children with equal names keep their sibling order.
    if (sorting == Sorting::Alphabetic) std::stable_sort(kids.begin(), kids.end(), SortByName);
    int x = 0, y = 0;
    for (Transform* c : kids) {
        Vector3 p = c->localPosition();
        // x counts cells along a line and y counts lines; Vertical swaps their axes. With
        // maxPerLine 3 and 200-unit cells, the sixth child has x 2 and y 1: (400, -200) when
        // Horizontal, (200, -400) when Vertical.
        c->SetLocalPosition(arrangement == Arrangement::Horizontal
                                ? Vector3{cellWidth * x, -cellHeight * y, p.z}
                                : Vector3{cellWidth * y, -cellHeight * x, p.z});
        if (++x >= maxPerLine && maxPerLine > 0) x = 0, ++y;
    }
}

void UIGrid::Update() {
    if (repositionNow) Reposition();
}

void UIGrid::ApplyTemplateField(const std::string& field, const FieldValue& v) {
    if (field == "arrangement")
        arrangement = v.string == "Vertical" ? Arrangement::Vertical : Arrangement::Horizontal;
    else if (field == "sorting")
        sorting = v.string == "Alphabetic" ? Sorting::Alphabetic : Sorting::None;
    else if (field == "cellWidth")
        cellWidth = static_cast<float>(v.number);
    else if (field == "cellHeight")
        cellHeight = static_cast<float>(v.number);
    else if (field == "maxPerLine")
        maxPerLine = static_cast<int>(v.number);
    else if (field == "hideInactive")
        hideInactive = v.boolean;
}

}  // namespace engine
