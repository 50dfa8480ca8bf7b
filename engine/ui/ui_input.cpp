/*
 * Holds the text of an edit field and passes changes on to its label and listeners. Insert,
 * Backspace and the keyboard edits that Update picks up go through SetValue, which applies the
 * limit, refreshes the label and calls onChange. OnSelect opens and closes an editing session, and
 * Update does nothing outside one.
 */
#include "engine/ui/ui_input.h"

#include "engine/ui/ui_label.h"
#include "engine/utf.h"

namespace engine {

ENGINE_DEFINE_TYPE(UIInput, MonoBehaviour)

namespace {
// Cuts a UTF-8 string after `limit` code points (never inside one).
std::string Limit(const std::string& s, int limit) {
    if (limit <= 0) return s;
    int n = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        // Continuation bytes are not counted, so the cut falls on a lead byte: with limit 2, "aéb"
        // is cut at byte 3 and leaves "aé".
        if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
        if (n++ == limit) return s.substr(0, i);
    }
    return s;
}
}  // namespace

void UIInput::SetValue(std::string v) {
    v = Limit(v, characterLimit);
    if (v == value_) return;
    value_ = std::move(v);
    keyboard_.text = value_;
    UpdateLabel();
    // Loops over a copy, so a handler may change onChange while it runs.
    auto handlers = onChange;
    for (auto& h : handlers)
        if (h) h(value_);
}

void UIInput::Insert(const std::string& text) {
    SetValue(value_ + text);
}

void UIInput::Backspace() {
    if (value_.empty()) return;
    size_t i = value_.size() - 1;
    while (i > 0 && (static_cast<unsigned char>(value_[i]) & 0xC0) == 0x80) --i;
    SetValue(value_.substr(0, i));
}

void UIInput::Submit() {
    auto handlers = onSubmit;
    for (auto& h : handlers)
        if (h) h(value_);
}

void UIInput::UpdateLabel() {
    UILabel* l = label.get();
    if (!l) return;
    l->SetText(value_.empty() && !selected_ ? defaultText : value_);
}

void UIInput::OnSelect(bool on) {
    selected_ = on;
    keyboard_.active = on;
    keyboard_.done = keyboard_.wasCanceled = false;
    keyboard_.text = value_;
    UpdateLabel();
}

void UIInput::Update() {
    if (!selected_) return;
    if (keyboard_.text != value_) SetValue(keyboard_.text);
    // Comes after the text is taken over, so Submit passes the final text. wasCanceled must be
    // read before OnSelect clears it.
    if (keyboard_.done) {
        keyboard_.done = false;
        if (!keyboard_.wasCanceled) Submit();
        OnSelect(false);
    }
}

// A value from a template is stored without calling onChange; Start then shows it.
void UIInput::ApplyTemplateField(const std::string& field, const FieldValue& v) {
    if (field == "defaultText")
        defaultText = v.string;
    else if (field == "characterLimit")
        characterLimit = static_cast<int>(v.number);
    else if (field == "value")
        value_ = Limit(v.string, characterLimit);
}

void UIInput::ApplyTemplateReference(const std::string& field, Object* o) {
    if (field == "label") label = o && o->Is<UILabel>() ? static_cast<UILabel*>(o) : nullptr;
}

}  // namespace engine
