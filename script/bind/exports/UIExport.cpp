// The engine's UI toolkit as scripts use it: widgets and their panels,
// roots and cameras, labels, sprites, buttons, listeners, sliders, scroll
// views, grids, input fields and colour tweens. One file, because each class
// names the one before it as its base and registration follows file names.
#include "engine/assets/asset.h"
#include "engine/ui/tween_color.h"
#include "engine/ui/ui_button.h"
#include "engine/ui/ui_camera.h"
#include "engine/ui/ui_event_listener.h"
#include "engine/ui/ui_grid.h"
#include "engine/ui/ui_input.h"
#include "engine/ui/ui_label.h"
#include "engine/ui/ui_panel.h"
#include "engine/ui/ui_root.h"
#include "engine/ui/ui_scroll_view.h"
#include "engine/ui/ui_slider.h"
#include "engine/ui/ui_sprite.h"
#include "engine/ui/ui_texture.h"
#include "script/bind/Registry.h"

namespace qel::lua {

namespace {

using namespace engine;

using VoidDelegate = Callback<void(GameObject*)>;
using BoolDelegate = Callback<void(GameObject*, bool)>;
using VectorDelegate = Callback<void(GameObject*, Vector2)>;
using FloatDelegate = Callback<void(float)>;
using StringDelegate = Callback<void(const std::string&)>;
using Action = Callback<void()>;

// Listener fields: assigning replaces the handler; nil clears it.
template <auto M, class D>
void SetListener(UIEventListener& l, D cb) {
    // One template serves five listener fields, since the generic lambda takes whatever arguments
    // the field's signature has: one for onClick, two for onPress or onDrag. The lambda holds its
    // own copy of cb because the parameter is gone once this function returns. An empty callback
    // has to store nullptr, as a wrapper around it would look like a set handler.
    if (cb)
        l.*M = [cb](auto... a) { cb(a...); };
    else
        l.*M = nullptr;
}

// Returns the text by value, so the script's string does not change with later edits to the label.
std::string LabelText(UILabel& l) {
    return l.text();
}
// Goes through SetText and not a stored field, so the label's own setter sees each change.
void SetLabelText(UILabel& l, const std::string& t) {
    l.SetText(t);
}
// Registered without a setter, which makes worldBounds read only.
Rect WidgetBounds(UIWidget& w) {
    return w.worldBounds();
}
// The sprite takes a share in the atlas. Just the atlas is replaced: spriteName stays as it was,
// so a script that switches atlas sets the name itself when it differs.
void SetSpriteAtlas(UISprite& s, std::shared_ptr<UIAtlas> a) {
    s.atlas = std::move(a);
}
// Hands out another owner of the atlas, so it stays alive for the holder even if the sprite is
// given a different one.
std::shared_ptr<UIAtlas> SpriteAtlas(UISprite& s) {
    return s.atlas;
}
// Appends to the button's list and drops the UIButton argument, so the script callback takes none.
// Nil is ignored and does not clear the list, unlike SetListener. Adding the same callback twice
// leaves two entries, and no binding here removes one.
void AddButtonClick(UIButton& b, Action cb) {
    if (cb) b.onClick.push_back([cb](UIButton&) { cb(); });
}
// Sets the object and the function name in one call, so a new target is not left paired with the
// old name.
void SetButtonTarget(UIButton& b, GameObject* target, const std::string& functionName) {
    b.target = target;
    b.functionName = functionName;
}
// Appends, with nil ignored; the callback receives the float that the slider passes.
void AddSliderChange(UISlider& s, FloatDelegate cb) {
    if (cb) s.onChange.push_back([cb](float v) { cb(v); });
}
// Fills a list separate from onChange, so a script can follow the value during a drag and act once
// at its end.
void AddSliderDragFinished(UISlider& s, FloatDelegate cb) {
    if (cb) s.onDragFinished.push_back([cb](float v) { cb(v); });
}
// Appends a handler that receives the submitted text. The wrapper captures cb by value, so it
// outlives this call.
void AddInputSubmit(UIInput& in, StringDelegate cb) {
    if (cb) in.onSubmit.push_back([cb](const std::string& v) { cb(v); });
}
// Same form as AddInputSubmit, on the onChange list.
void AddInputChange(UIInput& in, StringDelegate cb) {
    if (cb) in.onChange.push_back([cb](const std::string& v) { cb(v); });
}
// Returns a copy; to change the field a script assigns value, which runs SetInputValue.
std::string InputValue(UIInput& in) {
    return in.value();
}
// Uses SetValue, so the input's own code handles the new text.
void SetInputValue(UIInput& in, const std::string& v) {
    in.SetValue(v);
}
// The callback takes no arguments here, unlike the slider's handler of the same script name.
void AddScrollFinished(UIScrollView& s, Action cb) {
    if (cb) s.onDragFinished.push_back([cb] { cb(); });
}
// Returned by value: changing x on the result alters the copy, and the whole vector has to be
// assigned back.
Vector2 PanelClipOffset(UIPanel& p) {
    return p.clipOffset();
}
// Calls SetClipOffset, where SetPanelClipRegion below writes its field directly.
void SetPanelClipOffset(UIPanel& p, const Vector2& v) {
    p.SetClipOffset(v);
}
// Drops the panel argument, so a handler shared by several panels cannot tell which one moved.
void AddPanelClipMove(UIPanel& p, Action cb) {
    if (cb) p.onClipMove.push_back([cb](UIPanel&) { cb(); });
}
// Also a copy, so a script changes one component by reading the vector, editing it and assigning
// it back.
Vector4 PanelClipRegion(UIPanel& p) {
    return p.baseClipRegion;
}
// A plain write to the field; no panel method is called from here.
void SetPanelClipRegion(UIPanel& p, const Vector4& v) {
    p.baseClipRegion = v;
}
// Asks the cameras in list order and returns the first hit: if the first has none, the second has
// A and the third has B, the result is A. With no cameras, or no hit, it returns nullptr.
GameObject* HoveredObject() {
    for (auto* c : UICamera::list())
        if (GameObject* go = c->hoveredObject()) return go;
    return nullptr;
}
// The same first-hit search for the selected object. Where two cameras each have one, the order of
// the list decides.
GameObject* SelectedObject() {
    for (auto* c : UICamera::list())
        if (GameObject* go = c->selectedObject()) return go;
    return nullptr;
}
// Packs the two coordinates into the single position that the camera's method takes, so scripts
// can pass plain numbers.
void InjectPointer(UICamera& c, float x, float y, bool down) {
    c.InjectPointer({x, y}, down);
}
// Returns nothing to the script; a tween's fields are reached through the component itself.
void TweenBegin(GameObject* go, float duration, const Color& to) {
    TweenColor::Begin(go, duration, to);
}

}  // namespace

// Registers the components, then the callback types, then the classes. A class must follow its
// base: UIWidget comes before UILabel, UISprite and UITexture. Keep that order when adding one.
void LuaExport_UI(Registry& r) {
    RegisterUIComponents();  // scripts add them by name
    // Only the callback types go through the qel scope; the classes and enums below are registered
    // on r under their plain names.
    auto q = r.ns("qel");
    // The type taken by SetOnClick.
    q.delegate<VoidDelegate>("UIEventListener.VoidDelegate");
    // Shared by hover, press and select, which differ only in what the bool tells.
    q.delegate<BoolDelegate>("UIEventListener.BoolDelegate");
    q.delegate<VectorDelegate>("UIEventListener.VectorDelegate");
    // Used by both slider lists, for changes and for the end of a drag.
    q.delegate<FloatDelegate>("UISlider.FloatDelegate");
    q.delegate<StringDelegate>("UIInput.StringDelegate");
    // The callback without arguments, used for button clicks, the end of a scroll drag and panel
    // clip moves.
    q.delegate<Action>("UIToolkit.Action");

    // Marked shared to match the std::shared_ptr that the sprite's atlas accessors pass.
    r.cls<UIAtlas>("UIAtlas").base<Object>().shared();
    // Size and alpha are written through setters, so UIWidget code runs on assignment, while
    // depth, pivot and color are written straight to their fields. Note that the pivot field
    // appears to scripts as pivotOffset. The properties with one accessor, such as finalAlpha and
    // panel, are read only.
    r.cls<UIWidget>("UIWidget")
        .base<MonoBehaviour>()
        .prop<&UIWidget::width, &UIWidget::SetWidth>("width")
        .prop<&UIWidget::height, &UIWidget::SetHeight>("height")
        .method<&UIWidget::SetDimensions>("SetDimensions", {}, {"width", "height"})
        .field<&UIWidget::depth>("depth")
        .field<&UIWidget::pivot>("pivotOffset")
        .field<&UIWidget::color>("color")
        .prop<&UIWidget::alpha, &UIWidget::SetAlpha>("alpha")
        .field<&UIWidget::raycastTarget>("raycastTarget")
        .prop<&UIWidget::finalAlpha>("finalAlpha")
        .prop<&UIWidget::isVisible>("isVisible")
        .prop_ext<&WidgetBounds>("worldBounds")
        .prop<&UIWidget::panel>("panel")
        .method<&UIWidget::UpdateAnchors>("UpdateAnchors");
    // Both label enums are registered ahead of UILabel, whose overflow and effect fields have
    // these types.
    r.enumeration<UILabel::Overflow>("UILabel.Overflow")
        .value("ShrinkContent", UILabel::Overflow::ShrinkContent)
        .value("ClampContent", UILabel::Overflow::ClampContent)
        .value("ResizeFreely", UILabel::Overflow::ResizeFreely)
        .value("ResizeHeight", UILabel::Overflow::ResizeHeight);
    r.enumeration<UILabel::Effect>("UILabel.Effect")
        .value("None", UILabel::Effect::None)
        .value("Shadow", UILabel::Effect::Shadow)
        .value("Outline", UILabel::Effect::Outline);
    // Two script names differ from the C++ fields: overflow is overflowMethod and effect is
    // effectStyle. A search for the script name will not find the field.
    r.cls<UILabel>("UILabel")
        .base<UIWidget>()
        .prop_ext<&LabelText, &SetLabelText>("text")
        .field<&UILabel::fontName>("fontName")
        .field<&UILabel::fontSize>("fontSize")
        .field<&UILabel::overflow>("overflowMethod")
        .field<&UILabel::effect>("effectStyle")
        .field<&UILabel::effectColor>("effectColor")
        .field<&UILabel::effectDistance>("effectDistance")
        .field<&UILabel::spacingX>("spacingX")
        .field<&UILabel::spacingY>("spacingY")
        .field<&UILabel::maxLineCount>("maxLineCount")
        .field<&UILabel::supportEncoding>("supportEncoding")
        .method<&UILabel::SetFont>("SetFont", {}, {"font"})
        .prop<&UILabel::finalFontSize>("finalFontSize")
        .prop<&UILabel::printedSize>("printedSize")
        .method<&UILabel::ProcessText>("ProcessText");
    // Inherits size, depth and color from UIWidget, so just the sprite's own members are listed.
    r.cls<UISprite>("UISprite")
        .base<UIWidget>()
        .prop_ext<&SpriteAtlas, &SetSpriteAtlas>("atlas")
        .field<&UISprite::spriteName>("spriteName")
        .method<&UISprite::MakePixelPerfect>("MakePixelPerfect");
    r.cls<UITexture>("UITexture").base<UIWidget>().field<&UITexture::uvRect>("uvRect");
    // Based on MonoBehaviour and not on UIWidget, so depth and alpha are the panel's own. Its
    // alpha is a plain field, where a widget's goes through SetAlpha.
    r.cls<UIPanel>("UIPanel")
        .base<MonoBehaviour>()
        .field<&UIPanel::depth>("depth")
        .field<&UIPanel::alpha>("alpha")
        .field<&UIPanel::sortingOrder>("sortingOrder")
        .prop_ext<&PanelClipOffset, &SetPanelClipOffset>("clipOffset")
        .prop_ext<&PanelClipRegion, &SetPanelClipRegion>("baseClipRegion")
        .field<&UIPanel::clipSoftness>("clipSoftness")
        .ext<&AddPanelClipMove>("AddClipMove", {}, {"callback"})
        .prop<&UIPanel::startingRenderQueue>("startingRenderQueue");
    // The three height settings can be written; activeHeight and pixelSizeAdjustment are results
    // and have no setter.
    r.cls<UIRoot>("UIRoot")
        .base<MonoBehaviour>()
        .field<&UIRoot::manualHeight>("manualHeight")
        .field<&UIRoot::minimumHeight>("minimumHeight")
        .field<&UIRoot::maximumHeight>("maximumHeight")
        .prop<&UIRoot::activeHeight>("activeHeight")
        .prop<&UIRoot::pixelSizeAdjustment>("pixelSizeAdjustment")
        .method<&UIRoot::FindByTag>("FindByTag", {}, {"tag"});
    // GetHoveredObject and GetSelectedObject are free functions without a camera argument and
    // answer for the whole camera list. InjectPointer is bound with ext because it acts on the one
    // camera it is called on.
    r.cls<UICamera>("UICamera")
        .base<MonoBehaviour>()
        .field<&UICamera::dragThreshold>("dragThreshold")
        .method<&HoveredObject>("GetHoveredObject")
        .method<&SelectedObject>("GetSelectedObject")
        .method<&UICamera::IsPointerOverUI>("IsPointerOverUI")
        .ext<&InjectPointer>("InjectPointer", {}, {"x", "y", "down"})
        .prop<&UICamera::isDragging>("isDragging");
    // isEnabled and defaultColor run setters on assignment; the other colors and the duration are
    // plain fields.
    r.cls<UIButton>("UIButton")
        .base<MonoBehaviour>()
        .prop<&UIButton::isEnabled, &UIButton::SetIsEnabled>("isEnabled")
        .prop<&UIButton::defaultColor, &UIButton::SetDefaultColor>("defaultColor")
        .field<&UIButton::hover>("hover")
        .field<&UIButton::pressed>("pressed")
        .field<&UIButton::disabledColor>("disabledColor")
        .field<&UIButton::duration>("duration")
        .ext<&AddButtonClick>("AddOnClick", {}, {"callback"})
        .ext<&SetButtonTarget>("SetMessageTarget", {}, {"target", "functionName"});
    // Handlers are exposed as SetOn... methods and not as fields, so each assignment passes
    // through SetListener, which wraps the callback or clears the field.
    r.cls<UIEventListener>("UIEventListener")
        .base<MonoBehaviour>()
        .method<&UIEventListener::Get>("Get", {}, {"go"})
        .ext<&SetListener<&UIEventListener::onClick, VoidDelegate>>("SetOnClick", {}, {"callback"})
        .ext<&SetListener<&UIEventListener::onHover, BoolDelegate>>("SetOnHover", {}, {"callback"})
        .ext<&SetListener<&UIEventListener::onPress, BoolDelegate>>("SetOnPress", {}, {"callback"})
        .ext<&SetListener<&UIEventListener::onSelect, BoolDelegate>>("SetOnSelect", {}, {"callback"})
        .ext<&SetListener<&UIEventListener::onDrag, VectorDelegate>>("SetOnDrag", {}, {"callback"});
    // Assigning value calls SetValue, whereas numberOfSteps is written without running slider
    // code.
    r.cls<UISlider>("UISlider")
        .base<MonoBehaviour>()
        .prop<&UISlider::value, &UISlider::SetValue>("value")
        .field<&UISlider::numberOfSteps>("numberOfSteps")
        .ext<&AddSliderChange>("AddOnChange", {}, {"callback"})
        .ext<&AddSliderDragFinished>("AddOnDragFinished", {}, {"callback"});
    // AddOnDragFinished has the same name as on UISlider, but its callback gets no value.
    r.cls<UIScrollView>("UIScrollView")
        .base<MonoBehaviour>()
        .field<&UIScrollView::momentumAmount>("momentumAmount")
        .field<&UIScrollView::restrictWithinPanel>("restrictWithinPanel")
        .method<&UIScrollView::MoveRelative>("MoveRelative", {}, {"relative"})
        .method<&UIScrollView::ResetPosition>("ResetPosition")
        .prop<&UIScrollView::isDragging>("isDragging")
        .ext<&AddScrollFinished>("AddOnDragFinished", {}, {"callback"});
    // Writing a cell size or maxPerLine runs no grid code by itself; Reposition is the explicit
    // call.
    r.cls<UIGrid>("UIGrid")
        .base<MonoBehaviour>()
        .field<&UIGrid::cellWidth>("cellWidth")
        .field<&UIGrid::cellHeight>("cellHeight")
        .field<&UIGrid::maxPerLine>("maxPerLine")
        .field<&UIGrid::hideInactive>("hideInactive")
        .field<&UIGrid::repositionNow>("repositionNow")
        .method<&UIGrid::Reposition>("Reposition");
    // defaultText and characterLimit are plain fields, while value goes through the wrappers
    // above.
    r.cls<UIInput>("UIInput")
        .base<MonoBehaviour>()
        .prop_ext<&InputValue, &SetInputValue>("value")
        .field<&UIInput::defaultText>("defaultText")
        .field<&UIInput::characterLimit>("characterLimit")
        .prop<&UIInput::isSelected>("isSelected")
        .method<&UIInput::Submit>("Submit")
        .ext<&AddInputSubmit>("AddOnSubmit", {}, {"callback"})
        .ext<&AddInputChange>("AddOnChange", {}, {"callback"});
    // Begin is the free TweenBegin, called with a GameObject and not on an existing tween.
    r.cls<TweenColor>("TweenColor")
        .base<MonoBehaviour>()
        .field<&TweenColor::from>("from")
        .field<&TweenColor::to>("to")
        .field<&TweenColor::duration>("duration")
        .method<&TweenBegin>("Begin", {}, {"go", "duration", "color"});
}

// The argument matches the suffix of LuaExport_UI.
QEL_LUA_EXPORT(UI)

}  // namespace qel::lua
