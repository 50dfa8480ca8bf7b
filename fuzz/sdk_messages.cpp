// Messages of the Android layer to the SDK bridge, delivered as the Java side
// sends them (by object and method name, on the main thread): the SDK
// callbacks and the input method's edit stream. Records are a method byte and
// the argument up to the next NUL. After every frame the keyboard buffer holds
// no half surrogate pair and no count is negative.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/console.h"
#include "engine/player.h"
#include "engine/scene.h"
#include "platform/KeyboardWrapper.h"
#include "platform/SdkInterface.h"

namespace {

const char* const kMethods[] = {"BeCallFunc",
                                "BeCallFunc2",
                                "DeleteSurroundingText",
                                "KeyboardCommitText",
                                "KeyboardReplaceText",
                                "ComposingTextEvent",
                                "finishComposingTextEvent",
                                "ComposingRegionEvent",
                                "KeyboardVisiabilityChanged"};

void Check(const qel::KeyboardWrapper& k) {
    const std::u16string& b = k.buffer();
    for (size_t i = 0; i < b.size(); ++i) {
        bool high = b[i] >= 0xD800 && b[i] <= 0xDBFF, low = b[i] >= 0xDC00 && b[i] <= 0xDFFF;
        if (low) std::abort();  // a low half without its high half
        if (high && (i + 1 >= b.size() || b[i + 1] < 0xDC00 || b[i + 1] > 0xDFFF)) std::abort();
        if (high) ++i;
    }
    // A composing region may reach into text the field already holds.
    if (k.composingLen() < 0 || k.leftMoveLen() < 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static engine::Player* player = [] {
        engine::Console::SetEcho(false);
        auto* p = new engine::Player();
        auto* sdk = engine::GameObject::Create("SdkInterface")->AddComponent<qel::SdkInterface>();
        sdk->AddSdkCallBack([](const std::string&) {});
        sdk->AddSdkCallback(20, [](const std::string&) {});
        return p;
    }();
    qel::KeyboardWrapper& k = *qel::KeyboardWrapper::Instance();
    k.Reset();
    k.set_text("");
    size_t at = 0;
    while (at < size) {
        const char* method = kMethods[data[at++] % std::size(kMethods)];
        size_t end = at;
        while (end < size && data[end] != 0) ++end;
        player->SendMessage("SdkInterface", method,
                            std::string(reinterpret_cast<const char*>(data + at), end - at));
        at = end + 1;
        // One frame per few messages, as they arrive between frames.
        if (data[at - 1 < size ? at - 1 : size - 1] % 4 == 0) {
            player->Step(1.0 / 30);
            Check(k);
        }
    }
    player->Step(1.0 / 30);
    Check(k);
    return 0;
}
