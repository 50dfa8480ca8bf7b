// Labels with Arabic fixing get reshaped, reordered text from the framework's
// text transform while the Arabic switch is on.
#include <gtest/gtest.h>

#include "core/Const.h"
#include "engine/player.h"
#include "engine/ui/ui_label.h"
#include "engine/utf.h"
#include "widgets/BidiInterface.h"

namespace {

std::u32string U32(const std::string& s) {
    std::u32string out;
    for (char16_t c : engine::utf::ToUtf16(s)) out.push_back(c);  // BMP only here
    return out;
}

TEST(LabelArabic, FixedOnlyWithTheLabelSwitchAndTheArabicSwitch) {
    engine::PlayerConfig cfg;
    cfg.openPrefs = false;
    engine::Player player(cfg);
    auto* go = engine::GameObject::Create("label");
    auto* l = go->AddComponent<engine::UILabel>();
    l->SetDimensions(300, 40);
    l->overflow = engine::UILabel::Overflow::ResizeFreely;
    const std::string text = "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85 [b]1[/b]";  // logical order, base letters
    l->SetText(text);
    bool before = qel::Const::IS_ARABIC;
    qel::Const::IS_ARABIC = true;
    l->ProcessText();
    EXPECT_EQ(l->lines()[0], U32(text.substr(0, 8) + " 1"));  // switch off on the label: as it stands
    l->AutoFixArabic = true;
    l->ProcessText();
    std::string shown = BidiInterface::GetBBCodeDisplay(text, 1);
    std::string plain;
    for (size_t i = 0; i < shown.size(); ++i) {  // the label strips the tags
        if (shown.compare(i, 3, "[b]") == 0)
            i += 2;
        else if (shown.compare(i, 4, "[/b]") == 0)
            i += 3;
        else
            plain += shown[i];
    }
    EXPECT_EQ(l->lines()[0], U32(plain));
    EXPECT_NE(l->lines()[0], U32(text.substr(0, 8) + " 1"));
    qel::Const::IS_ARABIC = false;
    l->ProcessText();
    EXPECT_EQ(l->lines()[0], U32(text.substr(0, 8) + " 1"));
    qel::Const::IS_ARABIC = before;
    engine::Object::DestroyImmediate(go);
}

}  // namespace
