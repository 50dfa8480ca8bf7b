// The keyboard model: the edit cases with and without a frame's Reset
// between them, UTF-16 counting, surrogate pairs, Open and the clipboard.
#include <gtest/gtest.h>

#include "engine/console.h"
#include "engine/device.h"
#include "engine/java.h"
#include "engine/player.h"
#include "engine/utf.h"
#include "platform/EditorBoard.h"
#include "platform/KeyboardWrapper.h"
#include "platform/SdkInterface.h"
#include "platform/UniClipboard.h"

using namespace qel;

namespace {

// The wrapper is one object shared by the whole process, so text, composing state and counts would
// leak from test to test. SetUp therefore brings it back to an empty buffer before each test.
class KeyboardTest : public ::testing::Test {
  protected:
    void SetUp() override {
        engine::Console::SetEcho(false);
        engine::JavaBridge::SetBackend(nullptr);
        engine::JavaBridge::Desktop().ClearCalls();
        player = std::make_unique<engine::Player>();
        engine::GameObject::Create("SdkInterface")->AddComponent<SdkInterface>()->Reset();
        // A wrapped engine keyboard would take the text written on the next line, so it has to be
        // detached first.
        k.mKeyboard = nullptr;
        k.set_text("");
        k.ComposingRegionEvent(0);
        k.Reset();
    }
    void TearDown() override { player.reset(); }

    // What the input field does with the edits of one frame.
    struct Field {
        // Kept in UTF-16, because leftMoveLen counts UTF-16 units and not bytes or characters.
        std::u16string value;
        void Apply(KeyboardWrapper& k) {
            // leftMoveLen can exceed what the field holds, for example 2147483645 after a huge
            // deletion. Without the clamp the subtraction in resize would wrap around.
            const size_t del = std::min<size_t>(size_t(k.leftMoveLen()), value.size());
            value.resize(value.size() - del);
            value += k.buffer();
            // Reset comes last: it starts the next frame's edits with an empty buffer, so the
            // count and the text have to be used before it. The wrapper still remembers that
            // composing text went to the field.
            k.Reset();
        }
        std::string text() const { return engine::utf::ToUtf8(value); }
    };

    KeyboardWrapper& k = *KeyboardWrapper::Instance();
    std::unique_ptr<engine::Player> player;
};

TEST_F(KeyboardTest, ComposingThenCommittingInOneFrameOrAcrossAReset) {
    k.ComposingTextEvent("ab");
    k.ComposingTextEvent("abc");
    // The commit replaces the composing text instead of following it, hence "abc" and not
    // "abcabc". Everything it replaced was still in the buffer, so the field has nothing to
    // delete.
    k.commitText("abc");
    EXPECT_EQ(k.text(), "abc");
    EXPECT_EQ(k.composingLen(), 0);
    EXPECT_EQ(k.leftMoveLen(), 0);

    Field f;
    k.Reset();
    k.ComposingTextEvent("ab");
    EXPECT_TRUE(k.isComposing());
    // From here the field holds "ab" and the buffer is empty, so later edits of that text can only
    // be expressed through leftMoveLen.
    f.Apply(k);
    EXPECT_TRUE(k.isComposingBeforeInput());
    k.ComposingTextEvent("abc");  // the field must take the old "ab" away
    EXPECT_EQ(k.leftMoveLen(), 2);
    EXPECT_EQ(k.text(), "abc");
    f.Apply(k);
    k.commitText("abc");
    // The three units of "abc" are already in the field. The commit asks for their removal and
    // supplies "abc" again, which leaves the field's text unchanged.
    EXPECT_EQ(k.leftMoveLen(), 3);
    f.Apply(k);
    EXPECT_EQ(f.text(), "abc");
    EXPECT_FALSE(k.isComposing());
}

TEST_F(KeyboardTest, DeletionsAndReplacementsPastTheBufferCountIntoLeftMove) {
    struct Case {
        const char* name;
        const char* buffer;
        int composing;  // the last n units are being composed
        // A plain function pointer is enough, because the lambdas in the table capture nothing and
        // get the wrapper as their argument.
        void (*edit)(KeyboardWrapper&);
        const char* text;
        // Units the edit wanted to remove beyond the start of the buffer; the field has to delete
        // these itself. Deleting 5 from "ab" takes 2 from the buffer and leaves 3. A replacement
        // uses end minus start as a length counted back from the buffer's end: 2..5 removes 3
        // units, so "abcdef" becomes "abc" plus "x", and "ab" becomes "x" with 1 left over.
        int leftMove;
        // A deletion eats the composing text first, since that is the end of the buffer: 3
        // composing units less 1 leaves 2, while 2 less 3 stops at 0.
        int composingAfter;
    } cases[] = {
        {"delete 5 of 2", "ab", 0, [](KeyboardWrapper& k) { k.DeleteSurroundingText(5, 0); }, "", 3, 0},
        {"delete 3 before, none after", "hello", 0, [](KeyboardWrapper& k) { k.DeleteSurroundingText(3, 9); },
         "he", 0, 0},
        {"delete through the composing text", "abcd", 2,
         [](KeyboardWrapper& k) { k.DeleteSurroundingText(3, 0); }, "a", 0, 0},
        {"delete inside the composing text", "abcd", 3,
         [](KeyboardWrapper& k) { k.DeleteSurroundingText(1, 0); }, "abc", 0, 2},
        {"replace 2..5 with x", "abcdef", 0,
         [](KeyboardWrapper& k) { k.replaceText(R"({"start":2,"end":5,"content":"x"})"); }, "abcx", 0, 0},
        {"replace more than the buffer", "ab", 0,
         [](KeyboardWrapper& k) { k.replaceText(R"({"start":2,"end":5,"content":"x"})"); }, "x", 1, 0},
        {"replace with end before start", "ab", 0,
         [](KeyboardWrapper& k) { k.replaceText(R"({"start":5,"end":2,"content":"x"})"); }, "abx", 0, 0},
        {"replace with odd members", "ab", 0,
         [](KeyboardWrapper& k) { k.replaceText(R"({"start":"1","end":1.5,"content":7})"); }, "ab", 0, 0},
        {"negative deletion", "ab", 0, [](KeyboardWrapper& k) { k.DeleteSurroundingText(-4, -1); }, "ab", 0,
         0},
        {"huge deletion", "ab", 0, [](KeyboardWrapper& k) { k.DeleteSurroundingText(2147483647, 0); }, "",
         2147483645, 0},
        {"region then commit", "abc", 0,
         [](KeyboardWrapper& k) {
             // Marks "bc" as being composed, so the commit replaces those two units and keeps the
             // "a".
             k.ComposingRegionEvent(2);
             k.commitText("X");
         },
         "aX", 0, 0},
        {"region longer than the buffer", "ab", 0,
         [](KeyboardWrapper& k) {
             // The region covers 4 units but the buffer has only 2. Replacing it empties the
             // buffer and leaves 2 units for the field to remove, then "Z" is the one composing
             // unit.
             k.ComposingRegionEvent(4);
             k.ComposingTextEvent("Z");
         },
         "Z", 2, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Ends the composing state of the previous case before the text is replaced.
        k.ComposingRegionEvent(0);
        k.set_text(c.buffer);
        k.Reset();
        // The text is set a second time because Reset empties the buffer; the composing length can
        // only be applied once the text is there.
        k.set_text(c.buffer);
        k.ComposingRegionEvent(c.composing);
        c.edit(k);
        EXPECT_EQ(k.text(), c.text);
        EXPECT_EQ(k.leftMoveLen(), c.leftMove);
        EXPECT_EQ(k.composingLen(), c.composingAfter);
    }
    // Text that is no JSON and JSON that is no object both throw, whereas an object with members
    // of the wrong type is ignored, as the "odd members" case shows.
    EXPECT_THROW(k.replaceText("not json"), std::runtime_error);
    EXPECT_THROW(k.replaceText("[1]"), std::runtime_error);
}

TEST_F(KeyboardTest, CountsAreUtf16UnitsAndPairsNeverSplit) {
    // U+1F600 is two units, as the input method counts it.
    k.ComposingTextEvent("a\xF0\x9F\x98\x80");
    // One unit for "a" and two for the emoji, although the text is five bytes of UTF-8.
    EXPECT_EQ(k.composingLen(), 3);
    k.commitText("\xF0\x9F\x98\x80\xF0\x9F\x98\x81");
    // The commit replaced all three composing units, so only the two new surrogate pairs remain.
    EXPECT_EQ(k.buffer().size(), 4u);
    k.DeleteSurroundingText(1, 0);  // half of the last emoji: the whole of it
    EXPECT_EQ(k.text(), "\xF0\x9F\x98\x80");
    k.DeleteSurroundingText(1, 0);
    EXPECT_EQ(k.text(), "");
    // The extra unit taken to keep a pair whole is not charged to the field.
    EXPECT_EQ(k.leftMoveLen(), 0);
    // Ill-formed UTF-8 arrives as replacement characters, never as garbage.
    k.commitText("x\xC3");
    // The lone lead byte C3 has no continuation byte and becomes U+FFFD, which is EF BF BD in
    // UTF-8.
    EXPECT_EQ(k.text(), "x\xEF\xBF\xBD");
    k.set_text("\xE4\xBD\xA0\xE5\xA5\xBD");  // two BMP characters, two units
    k.DeleteSurroundingText(1, 0);
    EXPECT_EQ(k.text(), "\xE4\xBD\xA0");
}

TEST_F(KeyboardTest, OpenResetsTheEditStateAndShowsTheKeyboardTwice) {
    // These three calls dirty the state that Open must clear: the composing text, the left-move
    // count (9 less the 2 buffered units is 7) and the done flag.
    k.ComposingTextEvent("zz");
    k.DeleteSurroundingText(9, 0);
    k.set_done(true);
    KeyboardWrapper* opened = k.Open("start", 2, true, false, true, true, "placeholder");
    EXPECT_EQ(opened, &k);
    EXPECT_EQ(k.text(), "start");
    EXPECT_EQ(k.leftMoveLen(), 0);
    EXPECT_EQ(k.composingLen(), 0);
    EXPECT_FALSE(k.isComposingBeforeInput());
    EXPECT_FALSE(k.done());
    EXPECT_TRUE(k.active());
    auto calls = engine::JavaBridge::Desktop().calls();
    // An assertion that ends the test, since the elements are indexed right after it. The first
    // call carries four arguments and the second carries none.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].method, "showKeyboard");
    ASSERT_EQ(calls[0].args.size(), 4u);
    EXPECT_EQ(std::get<int32_t>(calls[0].args[0]), 2);
    EXPECT_EQ(std::get<bool>(calls[0].args[3]), true);
    EXPECT_EQ(calls[1].method, "showKeyboard");
    EXPECT_TRUE(calls[1].args.empty());
    k.set_active(false);
    EXPECT_EQ(engine::JavaBridge::Desktop().calls().back().method, "hideKeyboard");
    EXPECT_FALSE(k.wasCanceled());
}

TEST_F(KeyboardTest, AWrappedEngineKeyboardIsForwardedTo) {
    // The test keeps its own reference, so it can check what the wrapper writes through to the
    // engine object.
    auto kb = std::make_shared<engine::TouchScreenKeyboard>();
    kb->text = "engine";
    kb->wasCanceled = true;
    k.mKeyboard = kb;
    EXPECT_EQ(k.text(), "engine");
    EXPECT_TRUE(k.wasCanceled());
    k.set_active(true);
    EXPECT_TRUE(kb->active);
    k.set_done(true);  // the engine keyboard owns done
    EXPECT_FALSE(k.done());
    k.set_text("x");
    EXPECT_EQ(kb->text, "x");
    // With an engine keyboard attached, set_active went to that object and made no Java call.
    EXPECT_TRUE(engine::JavaBridge::Desktop().calls().empty());
    // Drops the reference held by the shared wrapper, so the keyboard does not outlive the test.
    k.mKeyboard = nullptr;
}

TEST_F(KeyboardTest, ClipboardBoards) {
    // The default board is the Android plug-in's.
    engine::JavaBridge::Desktop().SetResponder([](const engine::JavaCall& c) -> engine::JavaValue {
        if (c.method == "getText") return std::string("from java");
        // The empty alternative stands for a call without a result, such as setText.
        return std::monostate{};
    });
    // A null board selects the default one, so the calls below go through Java.
    UniClipboard::SetBoard(nullptr);
    UniClipboard::SetText("copied");
    EXPECT_EQ(UniClipboard::GetText(), "from java");
    auto calls = engine::JavaBridge::Desktop().calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].method, "setText");
    EXPECT_FALSE(calls[0].object);  // a static call on the plug-in class
    engine::JavaBridge::Desktop().SetResponder(nullptr);
    EXPECT_EQ(UniClipboard::GetText(), "");  // what the plug-in answers for nothing

    UniClipboard::SetBoard(std::make_unique<EditorBoard>());
    UniClipboard::SetText("desk \xF0\x9F\x98\x80");
    EXPECT_EQ(engine::GUIUtility::systemCopyBuffer, "desk \xF0\x9F\x98\x80");
    EXPECT_EQ(UniClipboard::GetText(), "desk \xF0\x9F\x98\x80");
    // The board is shared by the whole process; going back to the default keeps later tests off
    // the editor's copy buffer.
    UniClipboard::SetBoard(nullptr);
}

}  // namespace
