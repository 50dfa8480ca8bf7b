/*
 * Recycles a fixed set of child items so they can stand for a longer vertical list: an item that
 * leaves one end is moved to the other and refilled through onInitializeItem. mChildren and
 * realIndexList share one index, the item's place, while sortedIndex lists those places from top
 * to bottom. Start sorts and fills the items, then subscribes to the panel's clip moves, each of
 * which runs WrapContent. Real indexes fall going down the list, starting at -1.
 */
#include "widgets/FlexbleWrapContent.h"

#include <algorithm>
#include <climits>

#include "engine/ui/ui_grid.h"
#include "engine/ui/ui_panel.h"
#include "engine/ui/ui_scroll_view.h"
#include "engine/ui/ui_widget.h"

using namespace engine;

ENGINE_DEFINE_TYPE(FlexbleWrapContent, MonoBehaviour)

namespace {
const bool kRegistered = [] {
    ComponentRegistry::Register<FlexbleWrapContent>();
    return true;
}();

// Height (width in a horizontal list) and vertical pivot of an item's widget.
void Measure(Transform* t, bool horizontal, float* size, float* pivot) {
    // An item without a widget counts as size 0 and so adds nothing to the recycling distance.
    auto* w = t->GetComponent<UIWidget>();
    *size = w ? static_cast<float>(horizontal ? w->width() : w->height()) : 0.0f;
    *pivot = w ? w->pivot.y : 0.5f;
}
}  // namespace

const std::vector<Transform*> FlexbleWrapContent::children() const {
    std::vector<Transform*> out;
    for (auto& r : mChildren) out.push_back(r.get());
    return out;
}

UIPanel* FlexbleWrapContent::panel() const {
    return mPanel.get();
}

// Takes the nearest panel above this object and the scroll view on that panel's own object. When
// it returns false, mHorizontal keeps its earlier value.
bool FlexbleWrapContent::CacheScrollView() {
    (void)kRegistered;
    mTrans = transform();
    mPanel = nullptr;
    for (Transform* t = transform()->parent(); t; t = t->parent())
        if (auto* p = t->GetComponent<UIPanel>()) {
            mPanel = p;
            break;
        }
    mScroll = mPanel ? mPanel->GetComponent<UIScrollView>() : nullptr;
    if (!mScroll) return false;
    if (mScroll->movement == UIScrollView::Movement::Horizontal)
        mHorizontal = true;
    else if (mScroll->movement == UIScrollView::Movement::Vertical)
        mHorizontal = false;
    else
        return false;
    return true;
}

void FlexbleWrapContent::Start() {
    // Passing false avoids a double fill: WrapContent below fills the items while mFirstTime is
    // still set.
    SortBasedOnScrollMovement(false);
    CacheScrollView();
    if (UIPanel* p = mPanel.get()) {
        mclipOffset = p->clipOffset();
        WrapContent();
        // Kept apart from mPanel, which a later CacheScrollView may point at another panel;
        // OnDestroy must unsubscribe from the one holding the handler.
        handlerPanel_ = p;
        moveHandler_ = p->AddClipMoveHandler([self = Ref<FlexbleWrapContent>(this)](UIPanel& moved) {
            if (FlexbleWrapContent* w = self.get()) w->OnMove(moved);
        });
    }
    mFirstTime = false;
}

void FlexbleWrapContent::OnDestroy() {
    onInitializeItem = nullptr;
    onScroll = nullptr;
    if (UIPanel* p = handlerPanel_.get()) p->RemoveClipMoveHandler(moveHandler_);
    handlerPanel_.reset();
}

void FlexbleWrapContent::OnMove(UIPanel&) {
    WrapContent();
    if (onScroll) {
        // Runs a copy, so the callback may replace or clear onScroll.
        OnScroll cb = onScroll;
        cb();
    }
}

void FlexbleWrapContent::Sort(bool (*order)(const Transform*, const Transform*), bool update) {
    // Without a usable scroll view the previous children, indexes and positions stay untouched.
    if (!CacheScrollView()) return;
    std::vector<Transform*> kids;
    for (int i = 0; i < mTrans->childCount(); ++i) {
        Transform* c = mTrans->GetChild(i);
        if (!hideInactive || c->gameObject()->activeSelf()) kids.push_back(c);
    }
    std::stable_sort(kids.begin(), kids.end(), order);
    mChildren.assign(kids.begin(), kids.end());
    ResetRealIndexList();
    ResetChildPositions(update);
}

void FlexbleWrapContent::SortBasedOnScrollMovement(bool update) {
    // The direction must be known before the comparison is chosen.
    CacheScrollView();
    Sort(mHorizontal ? &UIGrid::SortHorizontal : &UIGrid::SortVertical, update);
}

void FlexbleWrapContent::SortAlphabetically(bool update) {
    Sort(&UIGrid::SortByName, update);
}

void FlexbleWrapContent::ResetRealIndexList() {
    int n = static_cast<int>(mChildren.size());
    realIndexList.resize(static_cast<size_t>(n));
    sortedIndex.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        // Three items get -1, -2, -3 from the top down.
        realIndexList[static_cast<size_t>(i)] = -(i + 1);
        sortedIndex[static_cast<size_t>(i)] = i;
    }
}

void FlexbleWrapContent::ResetChildPositions(bool update) {
    for (size_t i = 0; i < mChildren.size(); ++i) {
        Transform* t = mChildren[i].get();
        if (!t) continue;
        // Spacing comes from itemSize, but WrapContent shifts items by the sum of their widget
        // sizes; the list stays evenly spaced when the two agree.
        float at = static_cast<float>(i) * static_cast<float>(itemSize);
        t->SetLocalPosition(mHorizontal ? Vector3{at, 0, 0} : Vector3{0, -at, 0});
        if (update) UpdateItem(t, static_cast<int>(i));
    }
}

void FlexbleWrapContent::UpdateItem(Transform* item, int index, int realIndex) {
    if (!onInitializeItem || !item) return;
    // For a look-up, index must be a place in realIndexList; otherwise it is just passed on to the
    // callback.
    if (realIndex == kLookUp) {
        if (index < 0 || static_cast<size_t>(index) >= realIndexList.size()) return;
        realIndex = realIndexList[static_cast<size_t>(index)];
    }
    OnInitializeItem cb = onInitializeItem;  // the script may replace it while it runs
    cb(item->gameObject(), index, realIndex);
}

// Renumbers and refills without moving anything: with top -5, the items from the top down become
// -5, -6, -7.
void FlexbleWrapContent::RefreshIndexTop2Bot(int top) {
    for (size_t i = 0; i < sortedIndex.size(); ++i) {
        auto place = static_cast<size_t>(sortedIndex[i]);
        if (place >= mChildren.size()) continue;
        int real = top - static_cast<int>(i);
        realIndexList[place] = real;
        UpdateItem(mChildren[place].get(), static_cast<int>(i), real);
    }
}

// Equal bounds mean no limit. As numbering starts at -1, a list of ten entries has minIndex -10
// and maxIndex -1.
bool FlexbleWrapContent::IndexAllowed(int index) const {
    return minIndex == maxIndex || (minIndex <= index && index <= maxIndex);
}

void FlexbleWrapContent::WrapContent() {
    UIPanel* panel = mPanel.get();
    UIScrollView* scroll = mScroll.get();
    Transform* list = mTrans.get();
    if (!panel || !scroll || !list || mChildren.size() != realIndexList.size()) return;

    float total = 0, lowY = 0, highY = 0, hb = 0, ht = 0, pb = 0.5f, pt = 0.5f;
    bool any = false;
    for (auto& r : mChildren) {
        Transform* t = r.get();
        if (!t) continue;
        float size, pivot;
        Measure(t, mHorizontal, &size, &pivot);
        total += size;
        float y = t->localPosition().y;
        if (!any || y < lowY) lowY = y, hb = size, pb = pivot;
        if (!any || y > highY) highY = y, ht = size, pt = pivot;
        any = true;
    }
    auto corners = panel->worldCorners();
    float centre =
        (list->InverseTransformPoint(corners[0]).y + list->InverseTransformPoint(corners[2]).y) * 0.5f;
    float view = panel->GetViewSize().y;

    bool allWithinRange = true;
    if (mHorizontal) {
        // Horizontal lists are laid out but never recycle.
    } else if (mFirstTime) {
        for (size_t i = 0; i < mChildren.size(); ++i) UpdateItem(mChildren[i].get(), static_cast<int>(i));
    } else {
        // Distances from the view centre at which an item may jump by total and still land outside
        // the view. With total 600, view 400 and a centred pivot on a 100-high item, lower is
        // max(300, 400 - 50) = 350; an item at -350 lands at 250, its bottom edge exactly on the
        // view's top edge at 200.
        float half = total / 2, base = total - view / 2;
        float lower = std::max(half, base - pb * hb);
        float upper = std::max(half, base - (1 - pt) * ht);
        // Zero or more when the clip offset went down: the scan then starts at the top item,
        // otherwise at the bottom one.
        float diff = mclipOffset.y - panel->clipOffset().y;
        size_t n = sortedIndex.size();
        auto placeAt = [&](size_t k) { return static_cast<size_t>(sortedIndex[diff >= 0 ? k : n - 1 - k]); };
        if (n > 0) {
            Transform* far = mChildren[placeAt(n - 1)].get();
            allWithinRange = far && far->gameObject()->activeSelf();
        }
        bool moved = false;
        for (size_t k = 0; k < n; ++k) {
            size_t place = placeAt(k);
            Transform* t = mChildren[place].get();
            if (!t) break;
            Vector3 pos = t->localPosition();
            float d = pos.y - centre;
            int highest = INT_MIN, lowest = INT_MAX;
            // Recomputed for each item, because a jump earlier in this pass has already taken the
            // next number.
            for (int r : realIndexList) highest = std::max(highest, r), lowest = std::min(lowest, r);
            if (d <= -lower) {
                int next = highest + 1;
                if (diff < 0 && IndexAllowed(next)) {
                    t->SetLocalPosition({pos.x, pos.y + total, pos.z});
                    realIndexList[place] = next;
                    UpdateItem(t, static_cast<int>(k), next);
                    moved = true;
                } else {
                    allWithinRange = false;
                }
            } else if (d >= upper) {
                int next = lowest - 1;
                if (diff >= 0 && IndexAllowed(next)) {
                    t->SetLocalPosition({pos.x, pos.y - total, pos.z});
                    realIndexList[place] = next;
                    UpdateItem(t, static_cast<int>(k), next);
                    moved = true;
                } else {
                    allWithinRange = false;
                }
            } else {
                // The scan runs inwards from the end being left behind, so the first item in range
                // ends it.
                break;
            }
        }
        // Restores top-to-bottom order after jumps: real indexes {-4, -2, -3} turn sortedIndex {0,
        // 1, 2} into {1, 2, 0}. It waits until the loop ends because placeAt reads sortedIndex.
        if (moved)
            std::stable_sort(sortedIndex.begin(), sortedIndex.end(), [&](int a, int b) {
                return realIndexList[static_cast<size_t>(a)] > realIndexList[static_cast<size_t>(b)];
            });
    }
    // The fill callbacks run scripts: look the panel and scroll view up again.
    if (UIScrollView* s = mScroll.get()) s->restrictWithinPanel = !allWithinRange;
    // The next call measures its scroll direction from this offset.
    if (UIPanel* p = mPanel.get()) mclipOffset = p->clipOffset();
}
