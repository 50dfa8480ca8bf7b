// The UI component types, by name, for templates and scripts.
#include "engine/ui/tween_color.h"
#include "engine/ui/ui_button.h"
#include "engine/ui/ui_camera.h"
#include "engine/ui/ui_drag_scroll_view.h"
#include "engine/ui/ui_event_listener.h"
#include "engine/ui/ui_grid.h"
#include "engine/ui/ui_input.h"
#include "engine/ui/ui_label.h"
#include "engine/ui/ui_panel.h"
#include "engine/ui/ui_root.h"
#include "engine/ui/ui_scroll_view.h"
#include "engine/ui/ui_slider.h"
#include "engine/ui/ui_sprite.h"
#include "engine/ui/ui_sprite_animation.h"
#include "engine/ui/ui_texture.h"
#include "engine/ui/ui_widget.h"

namespace engine {

// Can be called any number of times and from any static initialiser: the local static runs the
// lambda on the first call only, and C++ makes concurrent first calls wait for it. A new UI
// component needs its own line here, besides its include above, to be registered.
void RegisterUIComponents() {
    static const bool once = [] {
        ComponentRegistry::Register<UIWidget>();
        ComponentRegistry::Register<UIPanel>();
        ComponentRegistry::Register<UIRoot>();
        ComponentRegistry::Register<UICamera>();
        ComponentRegistry::Register<UILabel>();
        ComponentRegistry::Register<UISprite>();
        ComponentRegistry::Register<UITexture>();
        ComponentRegistry::Register<UISpriteAnimation>();
        ComponentRegistry::Register<UISlider>();
        ComponentRegistry::Register<UIButton>();
        ComponentRegistry::Register<UIEventListener>();
        ComponentRegistry::Register<TweenColor>();
        ComponentRegistry::Register<UIScrollView>();
        ComponentRegistry::Register<UIDragScrollView>();
        ComponentRegistry::Register<UIGrid>();
        ComponentRegistry::Register<UIInput>();
        return true;
    }();
    (void)once;
}

namespace {
// Initialising this constant makes the call when the program loads; the comma operator discards
// the void result and yields true. If this object file sits in a static library, a linker may
// leave it out when nothing refers to it, and a direct call to RegisterUIComponents prevents that.
const bool kRegistered = (RegisterUIComponents(), true);
}

}  // namespace engine
