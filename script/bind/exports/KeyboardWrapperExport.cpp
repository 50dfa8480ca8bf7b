// The keyboard model and the clipboard as scripts and the input field use
// them.
#include "platform/KeyboardWrapper.h"
#include "platform/UniClipboard.h"
#include "script/bind/Registry.h"

namespace qel::lua {

namespace {

// Exposes the keyboard model and the clipboard to scripts under the qel namespace. KeyboardWrapper
// is registered as a singleton reached through Instance, and its text, active and done go through
// getter and setter pairs, while hideInput is static and needs the two free functions here.
bool HideInput() {
    return KeyboardWrapper::hideInput;
}
void SetHideInput(bool v) {
    KeyboardWrapper::hideInput = v;
}

}  // namespace

void LuaExport_KeyboardWrapper(Registry& r) {
    using K = KeyboardWrapper;
    auto q = r.ns("qel");
    // Six defaults cover everything after text in Open, so Open("abc") uses keyboard type 0 with
    // autocorrection, multiline, secure and alert all false. The order of the defaults must follow
    // the name list. Properties such as wasCanceled and isComposing have no setter, so scripts can
    // only read them.
    q.cls<K>("KeyboardWrapper")
        .singleton()
        .prop<&K::Instance>("Instance")
        .prop<&HideInput, &SetHideInput>("hideInput")
        .method<&K::Open>(
            "Open", defaults(int32_t(0), false, false, false, false, std::string()),
            {"text", "keyboardType", "autocorrection", "multiline", "secure", "alert", "textPlaceholder"})
        .prop<&K::text, &K::set_text>("text")
        .prop<&K::active, &K::set_active>("active")
        .prop<&K::done, &K::set_done>("done")
        .prop<&K::wasCanceled>("wasCanceled")
        .field<&K::visible>("visible")
        .field<&K::targetDisplay>("targetDisplay")
        .prop<&K::isComposing>("isComposing")
        .prop<&K::composingLen>("composingLen")
        .prop<&K::isComposingBeforeInput>("isComposingBeforeInput")
        .prop<&K::leftMoveLen>("leftMoveLen")
        .method<&K::commitText>("commitText", {}, {"text"})
        .method<&K::replaceText>("replaceText", {}, {"jsonStr"})
        .method<&K::ComposingTextEvent>("ComposingTextEvent", {}, {"text"})
        .method<&K::finishComposingTextEvent>("finishComposingTextEvent")
        .method<&K::DeleteSurroundingText>("DeleteSurroundingText", {}, {"beforeLen", "afterLen"})
        .method<&K::ComposingRegionEvent>("ComposingRegionEvent", {}, {"length"})
        .method<&K::Reset>("Reset");
    q.cls<UniClipboard>("UniClipboard")
        .method<&UniClipboard::SetText>("SetText", {}, {"str"})
        .method<&UniClipboard::GetText>("GetText");
}

QEL_LUA_EXPORT(KeyboardWrapper)

}  // namespace qel::lua
