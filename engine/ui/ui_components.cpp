// The UI component types, by name, for templates and scripts.
#include "engine/ui/ui_camera.h"
#include "engine/ui/ui_label.h"
#include "engine/ui/ui_panel.h"
#include "engine/ui/ui_root.h"
#include "engine/ui/ui_widget.h"

namespace engine {

void RegisterUIComponents() {
    static const bool once = [] {
        ComponentRegistry::Register<UIWidget>();
        ComponentRegistry::Register<UIPanel>();
        ComponentRegistry::Register<UIRoot>();
        ComponentRegistry::Register<UICamera>();
        ComponentRegistry::Register<UILabel>();
        return true;
    }();
    (void)once;
}

namespace {
const bool kRegistered = (RegisterUIComponents(), true);
}

}  // namespace engine
