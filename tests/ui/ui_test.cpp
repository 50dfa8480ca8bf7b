// The UI toolkit: panels, draw calls, clipping, anchors, pointer events, roots and template references.
#include <gtest/gtest.h>

#include <thread>

#include "UIFixture.h"
#include "engine/device.h"
#include "engine/player.h"
#include "engine/render/camera.h"
#include "engine/render/graphics.h"
#include "engine/ui/ui_camera.h"
#include "engine/ui/ui_event_receiver.h"
#include "engine/ui/ui_label.h"
#include "engine/ui/ui_panel.h"
#include "engine/ui/ui_root.h"
#include "engine/ui/ui_widget.h"

using namespace engine;

namespace {

using namespace uitest;

// Three overlapping squares show that panel depth is compared first and widget depth only within a
// panel. Creation order is reversed on purpose in both cases, so a renderer that drew in creation
// order would fail.
TEST_F(UIFixture, PanelsDrawByDepthWithOneQueuePerDrawCall) {
    auto* back = Panel("back", 0);
    auto* front = Panel("front", 1);
    // Created first but the higher panel depth: drawn over the back panel.
    Solid(front, "f", {0, 0, 0}, 10, 10, {0, 1, 0, 1}, 0);
    Solid(back, "b1", {0, 0, 0}, 20, 20, {1, 0, 0, 1}, 5);
    // Spans pixels 18 to 37, while b1 spans 22 to 41. Pixel 21 therefore shows b0 alone, and pixel
    // 24 lies in both but outside the front square, which starts at 27.
    Solid(back, "b0", {-4, 0, 0}, 20, 20, {0, 0, 1, 1}, 0);
    player->Step(1.0 / 30);
    EXPECT_EQ(Px(32, 24), (Color32{0, 255, 0, 255}));  // front panel on top
    EXPECT_EQ(Px(24, 24), (Color32{255, 0, 0, 255}));  // depth 5 over depth 0 in the back panel
    EXPECT_EQ(Px(21, 24), (Color32{0, 0, 255, 255}));
    // Same texture and material: one draw call for the two back widgets.
    ASSERT_EQ(back->drawCalls().size(), 1u);
    EXPECT_EQ(back->drawCalls()[0].widgetCount, 2);
    ASSERT_EQ(front->drawCalls().size(), 1u);
    // Queue numbers run on from panel to panel: the back panel's single draw call takes 3000 and
    // the front panel's the next one, so the front is drawn later.
    EXPECT_EQ(back->drawCalls()[0].renderQueue, 3000);
    EXPECT_EQ(front->drawCalls()[0].renderQueue, 3001);
}

TEST_F(UIFixture, MaterialChangeSplitsDrawCallsAndAlphaMultiplies) {
    auto* p = Panel("p", 0);
    p->alpha = 0.5f;
    auto* a = Solid(p, "a", {-10, 0, 0}, 8, 8, {1, 1, 1, 1}, 0);
    auto* b = Solid(p, "b", {10, 0, 0}, 8, 8, {1, 1, 1, 1}, 1);
    Solid(p, "c", {0, 10, 0}, 8, 8, {1, 1, 1, 1}, 2);
    // A material object of its own keeps b out of a's batch. Since b lies between a and c in
    // depth, c cannot join a's draw call either, although both use the same material: merging them
    // would break the depth order.
    b->material = std::make_shared<Material>("m", "UI/Default");
    player->Step(1.0 / 30);
    ASSERT_EQ(p->drawCalls().size(), 3u);  // a | b (own material) | c
    EXPECT_EQ(p->drawCalls()[2].renderQueue, 3002);
    EXPECT_NEAR(a->finalAlpha(), 0.5f, 1e-6);
    // Pixel 22 is at the centre of a. Panel alpha 0.5 times widget alpha 1 over black gives 0.5 *
    // 255 = 127.5, stored as 128.
    EXPECT_EQ(Px(22, 24).r, 128);  // half white over black
}

TEST_F(UIFixture, HardAndSoftClipAndClipOffsetEvent) {
    auto* p = Panel("p", 0);
    p->clipping = UIPanel::Clipping::HardClip;
    // Centre and size, not corner and size: the region spans -10 to 10, which is pixels 22 to 41.
    p->baseClipRegion = {0, 0, 20, 20};
    auto* inside = Solid(p, "in", {0, 0, 0}, 40, 40, {1, 1, 1, 1}, 0);
    // Spans 21 to 29 units, wholly to the right of the clip region, so the panel can cull it.
    auto* outside = Solid(p, "out", {25, 0, 0}, 8, 8, {1, 1, 1, 1}, 0);
    int moves = 0;
    p->onClipMove.push_back([&](UIPanel&) { ++moves; });
    player->Step(1.0 / 30);
    EXPECT_EQ(Px(32, 24).r, 255);
    EXPECT_EQ(Px(21, 24).r, 0);  // left of the clip
    EXPECT_EQ(Px(22, 24).r, 255);
    EXPECT_TRUE(inside->isVisible());
    EXPECT_FALSE(outside->isVisible());
    // Moves the clip region to 15 to 35 units, which now contains the whole of "out".
    p->SetClipOffset({25, 0});
    p->SetClipOffset({25, 0});  // unchanged: no event
    EXPECT_EQ(moves, 1);
    player->Step(1.0 / 30);
    EXPECT_TRUE(outside->isVisible());
    p->SetClipOffset({0, 0});
    p->clipping = UIPanel::Clipping::SoftClip;
    // The fade takes up the outer 4 units of the region. The centre of pixel 22 is half a unit
    // inside the edge, so it is dim but not black; pixel 32 is far from any edge and keeps full
    // white.
    p->clipSoftness = {4, 4};
    player->Step(1.0 / 30);
    EXPECT_EQ(Px(32, 24).r, 255);
    EXPECT_LT(Px(22, 24).r, 128);  // fading at the edge
    EXPECT_GT(Px(22, 24).r, 0);
}

TEST_F(UIFixture, AnchorsFollowTheirTarget) {
    auto* p = Panel("p", 0);
    auto* frame = Solid(p, "frame", {0, 0, 0}, 40, 30, {1, 1, 1, 1}, 0);
    auto* bar = Solid(p, "bar", {0, 0, 0}, 10, 4, {1, 0, 0, 1}, 1);
    // An anchor is a target, a relative position across it (0 is left or bottom, 1 is right or
    // top) and an offset in units. Here the left edge becomes -20 + 2 = -18 and the right edge 20
    // - 2 = 18, so the width is 36.
    bar->leftAnchor = {frame->transform(), 0, 2};
    bar->rightAnchor = {frame->transform(), 1, -2};
    bar->topAnchor = {frame->transform(), 1, -1};
    player->Step(1.0 / 30);
    EXPECT_EQ(bar->width(), 36);
    // Only the top edge is anchored, so the bar keeps its height and moves: its top is at 15 - 1 =
    // 14.
    EXPECT_EQ(bar->height(), 4);
    Rect r = bar->boundsRelativeTo(p->transform());
    EXPECT_FLOAT_EQ(r.x, -18);
    EXPECT_FLOAT_EQ(r.y + r.height, 14);
    // The new frame spans -30 to 30, so the next step stretches the bar from -28 to 28, which is
    // 56 units.
    frame->SetWidth(60);
    player->Step(1.0 / 30);
    EXPECT_EQ(bar->width(), 56);
}

TEST_F(UIFixture, PointerHoverPressClickDragSelect) {
    auto* p = Panel("p", 0);
    std::vector<std::string> log;
    auto* low = Solid(p, "low", {0, 0, 0}, 20, 20, {1, 1, 1, 1}, 0);
    auto* high = Solid(p, "high", {5, 0, 0}, 10, 10, {1, 1, 1, 1}, 3);
    // Both widgets opt in to pointer hits. "low" covers pixels 22 to 41 and "high" 32 to 41, so x
    // 37 is over both and x 25 only over "low".
    low->raycastTarget = high->raycastTarget = true;
    auto* rl = low->gameObject()->AddComponent<Recorder>();
    auto* rh = high->gameObject()->AddComponent<Recorder>();
    rl->SetName("low"), rh->SetName("high");
    rl->log = rh->log = &log;
    player->Step(1.0 / 30);
    EXPECT_EQ(uicam->Raycast({37, 24}), high->gameObject());  // higher depth wins
    EXPECT_EQ(uicam->Raycast({25, 24}), low->gameObject());
    EXPECT_EQ(uicam->Raycast({2, 2}), nullptr);

    uicam->InjectPointerMove({37, 24});
    uicam->InjectPointer({37, 24}, true);
    uicam->InjectPointer({37, 24}, false);
    // Selection follows the press at once and does not wait for the click; the click comes after
    // the release.
    EXPECT_EQ(log, (std::vector<std::string>{"high:hover", "high:press", "high:select", "high:release",
                                             "high:click"}));
    log.clear();
    // Press on low, drag past the threshold: drag, no click; hover stays during the drag.
    uicam->InjectPointer({25, 24}, true);
    uicam->InjectPointer({27, 24}, true);
    uicam->InjectPointer({37, 20}, true);
    uicam->InjectPointer({37, 20}, false);
    // The pointer ends over "high", yet "low" keeps the hover until its release and drag end are
    // delivered. Only then does the hover move on.
    EXPECT_EQ(log, (std::vector<std::string>{"high:unhover", "low:hover", "low:press", "high:deselect",
                                             "low:select", "low:dragstart", "low:release", "low:dragend",
                                             "low:unhover", "high:hover"}));
    // The total counts from the press point, so movement made before the threshold was passed is
    // not lost: 37 - 25 = 12. Screen y grows downwards, so going from 24 to 20 gives +4.
    EXPECT_NEAR(rl->drag.x, 12, 1e-3);
    EXPECT_NEAR(rl->drag.y, 4, 1e-3);  // y up
    EXPECT_TRUE(UICamera::IsPointerOverUI());
    // A destroyed pressed object gets nothing and nothing breaks.
    uicam->InjectPointer({37, 24}, true);
    // Destroys the object between press and release, so the camera still has a press to finish for
    // something that is gone.
    Object::DestroyImmediate(high->gameObject());
    uicam->InjectPointer({37, 24}, false);
    EXPECT_EQ(uicam->pressedObject(), nullptr);
}

TEST_F(UIFixture, PointerPostedFromAnotherThreadArrivesInTheNextFrame) {
    auto* p = Panel("p", 0);
    std::vector<std::string> log;
    auto* w = Solid(p, "w", {0, 0, 0}, 20, 20, {1, 1, 1, 1}, 0);
    w->raycastTarget = true;
    auto* r = w->gameObject()->AddComponent<Recorder>();
    r->SetName("w");
    r->log = &log;
    player->Step(1.0 / 30);
    // Joining before the check means both events have been posted by then. The empty log thus
    // proves that posting only queues them, and not that the thread was slow.
    std::thread([] {
        UICamera::PostPointer({32, 24}, true);
        UICamera::PostPointer({32, 24}, false);
    }).join();
    EXPECT_TRUE(log.empty());
    player->Step(1.0 / 30);
    // Press and release both arrive within one step and in the order posted. The hover comes first
    // even though no move was posted.
    EXPECT_EQ(log, (std::vector<std::string>{"w:hover", "w:press", "w:select", "w:release", "w:click"}));
}

TEST_F(UIFixture, RootsByTagAndScale) {
    rootGo->SetTag("UIRoot2D");
    EXPECT_EQ(UIRoot::FindByTag("UIRoot2D"), root);
    EXPECT_EQ(UIRoot::FindByTag("nope"), nullptr);
    root->manualHeight = 720;
    root->UpdateScale();
    EXPECT_FLOAT_EQ(rootGo->transform()->localScale().x, 2.0f / 720);
    // 720 units over 48 pixel rows make 15 units per pixel.
    EXPECT_FLOAT_EQ(root->pixelSizeAdjustment(), 15.0f);
    root->scalingStyle = UIRoot::Scaling::Flexible;
    root->minimumHeight = 320;
    EXPECT_EQ(root->activeHeight(), 320);  // 48 px clamped up
}

TEST_F(UIFixture, TemplateFieldsReferenceNodesOfTheSameTemplate) {
    // Templates name their components by string, so the UI types are registered before anything is
    // instantiated.
    RegisterUIComponents();
    auto tmpl = std::make_shared<GameObjectTemplate>("t");
    // Builds a reference value: an object with the node's name under "$node" and, unless the type
    // is null, the wanted component under "type".
    auto ref = [](const char* node, const char* type) {
        FieldValue v;
        v.kind = FieldValue::Kind::Object;
        FieldValue n;
        n.kind = FieldValue::Kind::String;
        n.string = node;
        v.members.emplace_back("$node", n);
        if (type) {
            FieldValue t;
            t.kind = FieldValue::Kind::String;
            t.string = type;
            v.members.emplace_back("type", t);
        }
        return v;
    };
    FieldValue num;
    num.kind = FieldValue::Kind::Number;
    num.number = 3;
    tmpl->root.name = "Win";
    tmpl->root.components.push_back({"UIPanel", {}});
    TemplateNode frame;
    frame.name = "Frame";
    frame.components.push_back({"UIWidget", {{"width", num}}});
    TemplateNode bar;
    bar.name = "Bar";
    // The referenced node comes later in the template than its user.
    bar.components.push_back({"UIWidget",
                              {{"leftAnchor", ref("Frame", "UIWidget")},
                               {"rightAnchor", ref("Frame", "Transform")},
                               {"topAnchor", ref("Missing", nullptr)},
                               {"leftAnchorAbsolute", num}}});
    // push_back copies the node, so it has to be complete by now. With Bar ahead of Frame, a
    // reference resolved while Bar is being built would not find its target.
    tmpl->root.children.push_back(bar);
    tmpl->root.children.push_back(frame);
    GameObject* go = Instantiate(tmpl.get(), rootGo->transform());
    ASSERT_TRUE(go);
    auto* w = go->transform()->Find("Bar")->GetComponent<UIWidget>();
    Transform* f = go->transform()->Find("Frame");
    // Anchor targets are transforms, so a reference to Frame's UIWidget and one to its Transform
    // both end at the same object.
    EXPECT_EQ(w->leftAnchor.target.get(), f);
    EXPECT_EQ(w->rightAnchor.target.get(), f);
    EXPECT_EQ(w->leftAnchor.absolute, 3);
    // A name that no node has leaves the anchor unset; the rest of the template is still
    // instantiated.
    EXPECT_FALSE(w->topAnchor.isSet());
}

}  // namespace

namespace {

// Sets up a label without laying it out. Tests change the overflow mode or size first and then
// call ProcessText, which fills lines() and printedSize().
UILabel* Label(UIPanel* p, const std::string& text, int w, int h) {
    auto* go = GameObject::Create("label", p->transform());
    auto* l = go->AddComponent<UILabel>();
    l->SetDimensions(w, h);
    l->fontSize = 12;
    l->SetText(text);
    return l;
}

TEST_F(UIFixture, LabelWrapsOverflowsAndReadsMarkup) {
    auto* p = Panel("p", 0);
    auto* l = Label(p, "one two three four", 50, 100);
    l->overflow = UILabel::Overflow::ClampContent;
    l->ProcessText();
    ASSERT_GE(l->lines().size(), 2u);
    // The space at which a line is wrapped belongs to neither line.
    for (auto& line : l->lines()) EXPECT_NE(line.back(), U' ');
    EXPECT_LE(l->printedSize().x, 50);
    // Clamp: only the lines that fit the height.
    l->SetHeight(15);
    l->ProcessText();
    EXPECT_EQ(l->lines().size(), 1u);
    // Shrink: smaller glyphs until it fits.
    l->overflow = UILabel::Overflow::ShrinkContent;
    l->SetDimensions(40, 14);
    l->SetText("shrink me");
    l->ProcessText();
    // The fitted size is reported apart from fontSize, which was set to 12.
    EXPECT_LT(l->finalFontSize(), 12);
    EXPECT_EQ(l->lines().size(), 1u);
    // Resize freely: one line, the widget takes the text's size.
    l->overflow = UILabel::Overflow::ResizeFreely;
    l->SetText("[ff0000]red[-] [b]bold[/b] [i]x[/i]\nsecond");
    l->ProcessText();
    ASSERT_EQ(l->lines().size(), 2u);
    // lines() holds the visible characters only: colour and style tags are taken out and the
    // newline starts a second line.
    EXPECT_EQ(l->lines()[0], U"red bold x");
    EXPECT_GE(l->width(), static_cast<int>(l->printedSize().x));
    // Without encoding the tags are text.
    l->supportEncoding = false;
    l->ProcessText();
    EXPECT_EQ(l->lines()[0], U"[ff0000]red[-] [b]bold[/b] [i]x[/i]");
}

TEST_F(UIFixture, LabelTextTransformHookAndRightToLeftAlignment) {
    auto* p = Panel("p", 0);
    auto* l = Label(p, "abc", 60, 20);
    UILabel::textTransform = [](const UILabel&, const std::string& s, bool*) { return s + "!"; };
    l->ProcessText();
    // The hook is static and would add "!" to every label after this one, so it is cleared before
    // any assertion can end the test.
    UILabel::textTransform = nullptr;
    EXPECT_EQ(l->lines()[0], U"abc!");
    // Arabic (already shaped, presentation forms): right-aligned by itself.
    l->SetText("\xEF\xBB\xB3\xEF\xBA\x8E");
    UIGeometry g;
    // Called without a step or ProcessText, so filling has to lay out the changed text itself.
    l->OnFill(g);
    ASSERT_FALSE(g.empty());
    float maxX = -1e9f;
    for (auto& v : g.verts) maxX = std::max(maxX, v.x);
    // The label spans -30 to 30. Two glyphs set from the left would end far short of 20; the upper
    // bound below allows one unit of overhang at the right edge.
    EXPECT_GT(maxX, 20);  // near the right edge (30)
    EXPECT_LE(maxX, 31);
}

}  // namespace
