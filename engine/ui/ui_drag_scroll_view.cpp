/*
 * Passes press and drag on to a scroll view, looked up at each event so that reparenting takes
 * effect at once; without one, the event is dropped.
 */
#include "engine/ui/ui_drag_scroll_view.h"

#include "engine/ui/ui_scroll_view.h"

namespace engine {

ENGINE_DEFINE_TYPE(UIDragScrollView, MonoBehaviour)

UIScrollView* UIDragScrollView::target() const {
    if (UIScrollView* s = scrollView.get()) return s;
    // Starts at this object itself, so a scroll view beside this component counts.
    for (Transform* t = transform(); t; t = t->parent())
        if (auto* s = t->GetComponent<UIScrollView>()) return s;
    return nullptr;
}

void UIDragScrollView::OnPress(bool down) {
    if (UIScrollView* s = target()) s->Press(down);
}

void UIDragScrollView::OnDrag(Vector2 d) {
    if (UIScrollView* s = target()) s->Drag(d);
}

}  // namespace engine
