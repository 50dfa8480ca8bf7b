/*
 * Input method events edit a UTF-16 buffer whose tail may be text still being composed. What a
 * deletion cannot find in the buffer is added to _leftMoveLen, for the field to delete from text
 * it already holds. Reset empties both once they have been applied. When mKeyboard is set, the
 * basic properties go to it instead, while the edit events still work on the buffer.
 */
#include "platform/KeyboardWrapper.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "engine/utf.h"
#include "platform/SdkInterface.h"
#include "support/JsonNode.h"

namespace qel {

namespace {

// The sum is taken in 64 bits and held to 0..INT32_MAX, so 2147483647 + 1 stays 2147483647.
int32_t SaturatingAdd(int32_t a, int32_t b) {
    const int64_t s = int64_t(a) + int64_t(b);
    return static_cast<int32_t>(std::clamp<int64_t>(s, 0, std::numeric_limits<int32_t>::max()));
}

// An integer member of the replace message; anything else counts as 0.
int32_t IntMember(const rapidjson::Value& doc, const char* name) {
    const rapidjson::Value* v = JsonMember(doc, name);
    // A fraction such as 1.5, or a number beyond 32 bits, fails IsInt and gives 0.
    return v && v->IsInt() ? v->GetInt() : 0;
}

}  // namespace

KeyboardWrapper* KeyboardWrapper::Instance() {
    static KeyboardWrapper instance;
    return &instance;
}

KeyboardWrapper* KeyboardWrapper::Open(const std::string& text, int32_t keyboardType, bool autocorrection,
                                       bool multiline, bool secure, bool, const std::string&) {
    KeyboardWrapper& k = *Instance();
    // The counts describe the previous text, so they are cleared before the new one is put in.
    k._leftMoveLen = 0;
    k._composingLen = 0;
    k._isComposingBeforeInput = false;
    k.set_text(text);
    SdkInterface::Instance()->ShowKeyboard(keyboardType, autocorrection, multiline, secure);
    if (!k.mKeyboard) k._done = false;
    k.set_active(true);
    return &k;
}

std::string KeyboardWrapper::text() const {
    if (mKeyboard) return mKeyboard->text;
    return engine::utf::ToUtf8(_buffSB);
}

void KeyboardWrapper::set_text(const std::string& value) {
    if (mKeyboard) {
        mKeyboard->text = value;
        return;
    }
    _buffSB.clear();
    Append(value);
}

bool KeyboardWrapper::active() const {
    return mKeyboard ? mKeyboard->active : _active;
}

void KeyboardWrapper::set_active(bool value) {
    if (mKeyboard) {
        mKeyboard->active = value;
        return;
    }
    _active = value;
    if (value)
        SdkInterface::Instance()->ShowKeyboard();
    else
        SdkInterface::Instance()->HideKeyboard();
}

bool KeyboardWrapper::done() const {
    return mKeyboard ? mKeyboard->done : _done;
}

// Ignored while an engine keyboard is set, since that one reports its own state.
void KeyboardWrapper::set_done(bool value) {
    if (!mKeyboard) _done = value;
}

bool KeyboardWrapper::wasCanceled() const {
    return mKeyboard ? mKeyboard->wasCanceled : false;
}

void KeyboardWrapper::Append(const std::string& utf8) {
    engine::utf::AppendUtf16(utf8, _buffSB);
}

int32_t KeyboardWrapper::RemoveFromEnd(int32_t n) {
    if (n <= 0) return 0;
    // With "a" plus a surrogate pair (3 units) and n = 1, the cut falls at 2, inside the pair, so
    // k grows to 2 and "a" remains. The result can thus exceed n by one.
    size_t k = std::min<size_t>(static_cast<size_t>(n), _buffSB.size());
    // A cut between the halves of a pair takes the whole character.
    const size_t cut = _buffSB.size() - k;
    if (cut > 0 && cut < _buffSB.size() && engine::utf::IsHighSurrogate(_buffSB[cut - 1]) &&
        engine::utf::IsLowSurrogate(_buffSB[cut]))
        ++k;
    _buffSB.resize(_buffSB.size() - k);
    return static_cast<int32_t>(k);
}

void KeyboardWrapper::_removeComposingText(int32_t len) {
    if (len <= 0) return;
    const int32_t removed = RemoveFromEnd(len);
    // Composing 5 units with only 2 in the buffer removes those 2 and adds 3 to _leftMoveLen.
    if (len > removed) _leftMoveLen = SaturatingAdd(_leftMoveLen, len - removed);
    _composingLen = std::max(0, _composingLen - len);
}

// Committed text replaces the composing text, so the old tail must go before the append;
// afterwards nothing counts as composing.
void KeyboardWrapper::commitText(const std::string& text) {
    _removeComposingText(_composingLen);
    Append(text);
    _composingLen = 0;
}

void KeyboardWrapper::replaceText(const std::string& jsonStr) {
    JsonNode doc = ParseJson(jsonStr);
    // Checked before any edit, so a bad message leaves the buffer and counts as they were.
    if (!doc || !doc->IsObject()) throw std::runtime_error("Json info is null");
    // Only the length of the range is used: start 2, end 5 takes 3 units off the end. A reversed
    // range counts as 0.
    const int64_t len = int64_t(IntMember(*doc, "end")) - IntMember(*doc, "start");
    _removeComposingText(
        static_cast<int32_t>(std::clamp<int64_t>(len, 0, std::numeric_limits<int32_t>::max())));
    const rapidjson::Value* content = JsonMember(*doc, "content");
    if (content && content->IsString()) Append(std::string(content->GetString(), content->GetStringLength()));
}

void KeyboardWrapper::ComposingTextEvent(const std::string& text) {
    _removeComposingText(_composingLen);
    const size_t before = _buffSB.size();
    Append(text);
    // Measured by the growth of the buffer, because the UTF-8 size differs: "é" is two bytes but
    // one unit.
    _composingLen =
        static_cast<int32_t>(std::min<size_t>(_buffSB.size() - before, std::numeric_limits<int32_t>::max()));
}

void KeyboardWrapper::finishComposingTextEvent() {
    _composingLen = 0;
}

// Composing text goes first, then the text before it, then the field's own. With beforeLen 5, 2
// composing units and 4 in the buffer, all 4 go and _leftMoveLen grows by 1. The length after the
// cursor is ignored.
void KeyboardWrapper::DeleteSurroundingText(int32_t beforeLen, int32_t) {
    if (beforeLen <= 0) return;
    const int32_t len = std::min(_composingLen, beforeLen);
    if (len > 0) _removeComposingText(len);
    const int32_t rest = beforeLen - len;
    if (rest <= 0) return;
    const int32_t removed = RemoveFromEnd(rest);
    if (rest > removed) _leftMoveLen = SaturatingAdd(_leftMoveLen, rest - removed);
}

void KeyboardWrapper::ComposingRegionEvent(int32_t length) {
    // The composing text is the end of the buffer; a region longer than
    // that counts text the field already holds, which is its business.
    _composingLen = std::max(0, length);
}

void KeyboardWrapper::Reset() {
    _buffSB.clear();
    _leftMoveLen = 0;
    // _composingLen survives: the field now holds that text, and the next composing or commit
    // event finds the buffer empty and counts it into _leftMoveLen.
    _isComposingBeforeInput = _composingLen > 0;
}

}  // namespace qel
