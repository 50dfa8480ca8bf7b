// Turns the edit stream of the Android input method (committed text, text
// being composed, deletions) into what a text input field applies each
// frame: text to insert at the cursor, characters to delete before it, and
// the length of the composing text at the end of the insert. Lengths and
// positions are UTF-16 units, as the input method counts them; an edit never
// splits a surrogate pair. Can stand in front of the engine's keyboard.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/keyboard.h"

namespace qel {

class KeyboardWrapper {
  public:
    static KeyboardWrapper* Instance();

    // Opens the shared wrapper on `text`; returns it.
    static KeyboardWrapper* Open(const std::string& text, int32_t keyboardType = 0,
                                 bool autocorrection = false, bool multiline = false, bool secure = false,
                                 bool alert = false, const std::string& textPlaceholder = {});

    std::string text() const;
    void set_text(const std::string& value);
    bool active() const;
    void set_active(bool value);
    bool done() const;
    void set_done(bool value);
    bool wasCanceled() const;

    bool isComposing() const { return _composingLen > 0; }
    int32_t composingLen() const { return _composingLen; }
    bool isComposingBeforeInput() const { return _isComposingBeforeInput; }
    int32_t leftMoveLen() const { return _leftMoveLen; }
    // The buffer in UTF-16 units (what the counts refer to).
    const std::u16string& buffer() const { return _buffSB; }

    void commitText(const std::string& text);
    // {"start": int, "end": int, "content": string}; raises "Json info is
    // null" for a text that is no JSON object.
    void replaceText(const std::string& jsonStr);
    void ComposingTextEvent(const std::string& text);
    void finishComposingTextEvent();
    void DeleteSurroundingText(int32_t beforeLen, int32_t afterLen);
    void ComposingRegionEvent(int32_t length);
    void Reset();

    bool visible = false;
    static inline bool hideInput = false;
    int32_t targetDisplay = 0;
    // When set, active, done, text and wasCanceled are the engine keyboard's.
    std::shared_ptr<engine::TouchScreenKeyboard> mKeyboard;

  private:
    void _removeComposingText(int32_t len);
    // Takes up to n units off the end of the buffer, never half a pair;
    // returns how many it took.
    int32_t RemoveFromEnd(int32_t n);
    void Append(const std::string& utf8);

    std::u16string _buffSB;
    int32_t _leftMoveLen = 0;
    int32_t _composingLen = 0;
    bool _isComposingBeforeInput = false;
    bool _active = false;
    bool _done = false;
};

}  // namespace qel
