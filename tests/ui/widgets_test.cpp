// Sprites, buttons, sliders, scroll views, grids, animations, input fields,
// and a small UI against golden images.
#include <gtest/gtest.h>

#include <cstring>

#include "UIFixture.h"
#include "common/GoldenImage.h"
#include "engine/assets/asset.h"
#include "engine/ui/tween_color.h"
#include "engine/ui/ui_button.h"
#include "engine/ui/ui_drag_scroll_view.h"
#include "engine/ui/ui_event_listener.h"
#include "engine/ui/ui_grid.h"
#include "engine/ui/ui_input.h"
#include "engine/ui/ui_label.h"
#include "engine/ui/ui_scroll_view.h"
#include "engine/ui/ui_slider.h"
#include "engine/ui/ui_sprite.h"
#include "engine/ui/ui_sprite_animation.h"
#include "engine/ui/ui_texture.h"

using namespace engine;
using namespace uitest;

namespace {

const std::string kGolden = QEL_UI_GOLDEN_DIR;

// A 16x8 atlas: "frame" (left 8x8: dark 2-pixel border around a light centre) and "dot" (right 8x8).
std::shared_ptr<UIAtlas> MakeAtlas() {
    auto tex = std::make_shared<Texture2D>("atlas", 16, 8, TextureFormat::RGBA32, false);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) {
            // Judges the left half only: x 2 to 5 with y 2 to 5 is the light centre, and from x 8
            // on the dot's colour takes precedence.
            bool border = x < 2 || x > 5 || y < 2 || y > 5;
            Color32 c = x >= 8   ? Color32{255, 200, 0, 255}
                        : border ? Color32{40, 60, 160, 255}
                                 : Color32{220, 230, 255, 255};
            if (x < 8 && x >= 6) c = {40, 60, 160, 255};
            tex->SetPixel32(x, y, c);
        }
    // Without point sampling, texels at the frame's right edge would blend with the dot next to
    // them.
    tex->filterMode = FilterMode::Point;
    auto atlas = std::make_shared<UIAtlas>("ui");
    atlas->texture = tex;
    // The last vector is the border, 2 pixels on each side, matching the painted one. Slicing cuts
    // the sprite there.
    atlas->sprites.push_back(
        std::make_shared<Sprite>("frame", tex, Rect{0, 0, 8, 8}, Vector2{0.5f, 0.5f}, Vector4{2, 2, 2, 2}));
    atlas->sprites.push_back(std::make_shared<Sprite>("dot", tex, Rect{8, 0, 8, 8}));
    return atlas;
}

// Creates a widget of any type at a position in the panel and leaves size, depth and content to
// the caller.
template <class T>
T* Add(UIPanel* p, const char* name, Vector3 pos) {
    auto* go = GameObject::Create(name, p->transform());
    go->transform()->SetLocalPosition(pos);
    return go->AddComponent<T>();
}

TEST_F(UIFixture, SlicedSpriteKeepsBordersAndFlips) {
    auto* p = Panel("p", 0);
    auto* s = Add<UISprite>(p, "s", {});
    s->atlas = MakeAtlas();
    s->spriteName = "frame";
    s->type = UISprite::Type::Sliced;
    s->SetDimensions(40, 20);
    // OnFill is called directly, so the geometry can be examined without a frame. It appends,
    // hence the Clear before each further fill.
    UIGeometry g;
    s->OnFill(g);
    ASSERT_EQ(g.verts.size(), 36u);                    // nine quads
    EXPECT_FLOAT_EQ(g.verts[2].x - g.verts[0].x, 2);   // left border stays 2 units
    // Vertices 4 to 7 are the second quad, the middle column of the first row: 40 - 2 - 2 = 36
    // units wide.
    EXPECT_FLOAT_EQ(g.verts[6].x - g.verts[4].x, 36);  // centre stretches
    s->fillCenter = false;
    g.Clear();
    s->OnFill(g);
    // Nine quads less the centre leave eight, with four vertices each.
    EXPECT_EQ(g.verts.size(), 32u);
    // Horizontal flip: the first quad samples the right edge of the sprite.
    s->type = UISprite::Type::Simple;
    s->flip = UISprite::Flip::Horizontally;
    g.Clear();
    s->OnFill(g);
    // "frame" takes up 8 of the atlas's 16 pixels, so u runs from 0 to 0.5; flipped, it starts at
    // 0.5 and ends at 0.
    EXPECT_FLOAT_EQ(g.uvs[0].x, 0.5f);
    EXPECT_FLOAT_EQ(g.uvs[2].x, 0.0f);
    // A widget smaller than its borders shares them out.
    s->type = UISprite::Type::Sliced;
    s->flip = UISprite::Flip::Nothing;
    // Borders of 2 + 2 do not fit into a width of 2. Each has to shrink to 1, otherwise vertices
    // would land outside the widget's -1 to 1.
    s->SetDimensions(2, 2);
    g.Clear();
    s->OnFill(g);
    for (auto& v : g.verts) EXPECT_LE(std::abs(v.x), 1.0f);
    // An unknown sprite name draws nothing.
    s->spriteName = "nope";
    g.Clear();
    s->OnFill(g);
    EXPECT_TRUE(g.empty());
}

// Keeps the argument of each "OnOk" message, so a test sees both how often it came and what it
// carried. The name has to match the button's functionName.
struct MessageSink : MonoBehaviour {
    std::vector<std::string> got;
    void Awake() override {
        RegisterMessage("OnOk", [this](const std::string& arg) { got.push_back(arg); });
    }
};

TEST_F(UIFixture, ButtonColourStatesClickCallbacksAndMessageTarget) {
    auto* p = Panel("p", 0);
    auto* bg = Solid(p, "btn", {}, 20, 10, {1, 1, 1, 1}, 0);
    bg->raycastTarget = true;
    auto* b = bg->gameObject()->AddComponent<UIButton>();
    b->hover = {1, 0, 0, 1};
    b->pressed = {0, 0, 1, 1};
    b->duration = 0.2f;
    auto* sinkGo = GameObject::Create("sink");
    auto* sink = sinkGo->AddComponent<MessageSink>();
    b->target = sinkGo;
    b->functionName = "OnOk";
    int clicks = 0;
    b->onClick.push_back([&](UIButton&) { ++clicks; });
    auto* listener = UIEventListener::Get(bg->gameObject());
    // A second Get returns the listener already there, so handlers set through one call are not
    // lost by another.
    EXPECT_EQ(UIEventListener::Get(bg->gameObject()), listener);
    int listened = 0;
    // Adds one only when the object passed in is the button itself.
    listener->onClick = [&](GameObject* go) { listened += go == bg->gameObject(); };
    player->Step(0.1);

    uicam->InjectPointerMove({32, 24});
    EXPECT_EQ(b->state(), UIButton::State::Hover);
    // The tint moves with stepped time: 0.1 of 0.2 seconds takes green from 1 to 0.5.
    player->Step(0.1);  // half-way to red
    EXPECT_NEAR(bg->color.g, 0.5f, 0.02f);
    // Together 0.3 seconds, beyond the duration, so the colour must stop exactly on the target and
    // not overshoot.
    player->Step(0.1);
    player->Step(0.1);
    EXPECT_EQ(bg->color, (Color{1, 0, 0, 1}));
    uicam->InjectPointer({32, 24}, true);
    // The state changes with the event itself; only the colour needs steps.
    EXPECT_EQ(b->state(), UIButton::State::Pressed);
    uicam->InjectPointer({32, 24}, false);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(listened, 1);
    // The message carries the name of the button's object.
    EXPECT_EQ(sink->got, std::vector<std::string>{"btn"});
    b->SetIsEnabled(false);
    // No step in between: disabling sets the colour at once instead of fading to it.
    EXPECT_EQ(bg->color, (Color{0.5f, 0.5f, 0.5f, 1}));
    uicam->InjectPointer({32, 24}, true);
    uicam->InjectPointer({32, 24}, false);
    EXPECT_EQ(clicks, 1);
    // A destroyed message target is skipped.
    b->SetIsEnabled(true);
    Object::DestroyImmediate(sinkGo);
    // With the target gone, the button's own callbacks must still run, so the count goes up to 2.
    uicam->InjectPointer({32, 24}, true);
    uicam->InjectPointer({32, 24}, false);
    EXPECT_EQ(clicks, 2);
}

TEST_F(UIFixture, SliderTakesThePointerAndSteps) {
    auto* p = Panel("p", 0);
    auto* bg = Solid(p, "slider", {}, 40, 6, {1, 1, 1, 1}, 0);
    bg->raycastTarget = true;
    auto* fg = Solid(p, "fg", {-20, 0, 0}, 40, 6, {1, 0, 0, 1}, 1);
    auto* s = bg->gameObject()->AddComponent<UISlider>();
    s->foregroundWidget = fg;
    std::vector<float> seen;
    s->onChange.push_back([&](float v) { seen.push_back(v); });
    player->Step(1.0 / 30);
    // The bar is 40 wide around pixel 32 and so starts at pixel 12: (22 - 12) / 40 = 0.25, and the
    // foreground becomes 0.25 * 40 = 10 wide.
    uicam->InjectPointer({22, 24}, true);  // a quarter along
    EXPECT_NEAR(s->value(), 0.25f, 1e-4);
    EXPECT_EQ(fg->width(), 10);
    // The pointer has left the bar, but the drag stays with the pressed slider. (60 - 12) / 40 =
    // 1.2 is clamped to 1.
    uicam->InjectPointer({60, 24}, true);  // dragged past the end
    EXPECT_FLOAT_EQ(s->value(), 1.0f);
    uicam->InjectPointer({60, 24}, false);
    // Five steps allow 0, 0.25, 0.5, 0.75 and 1, so 0.3 snaps to 0.25.
    s->numberOfSteps = 5;
    s->SetValue(0.3f);
    EXPECT_FLOAT_EQ(s->value(), 0.25f);
    // NaN fails every comparison and could slip through a plain clamp; it has to end up as 0.
    s->SetValue(std::nanf(""));
    EXPECT_FLOAT_EQ(s->value(), 0.0f);
    // One call per change: 0.25, 1, 0.25 and 0. The release and the new step count add none.
    EXPECT_EQ(seen.size(), 4u);
}

// A vertical scroll view over a column of six 10-unit cells, clipped to 20 units.
struct ScrollScene {
    UIScrollView* view;
    UIPanel* panel;
    std::vector<SolidWidget*> cells;
};

// The caller has to destroy the panel if another scene is to take its place. Relative to the
// panel, the clip spans y -10 to 10 and the cells run down from 10 to -50, so the first two fill
// the view at the start.
ScrollScene MakeScroll(UIFixture& f, int depth, Vector3 at) {
    ScrollScene s;
    s.panel = f.Panel("scroll", depth);
    s.panel->transform()->SetLocalPosition(at);
    s.panel->clipping = UIPanel::Clipping::SoftClip;
    s.panel->baseClipRegion = {0, 0, 24, 20};
    s.panel->clipSoftness = {2, 2};
    s.view = s.panel->gameObject()->AddComponent<UIScrollView>();
    auto* gridGo = GameObject::Create("grid", s.panel->transform());
    gridGo->transform()->SetLocalPosition({0, 5, 0});
    auto* grid = gridGo->AddComponent<UIGrid>();
    grid->arrangement = UIGrid::Arrangement::Vertical;
    grid->cellHeight = 10;
    grid->cellWidth = 20;
    const Color colors[] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1},
                            {1, 1, 0, 1}, {0, 1, 1, 1}, {1, 0, 1, 1}};
    for (int i = 0; i < 6; ++i) {
        auto* go = GameObject::Create("cell" + std::to_string(i), gridGo->transform());
        auto* w = go->AddComponent<SolidWidget>();
        w->SetDimensions(20, 10);
        w->color = colors[i];
        // The cells lie over the whole view and take the pointer, so each needs its own
        // UIDragScrollView for a press on it to scroll.
        w->raycastTarget = true;
        go->AddComponent<UIDragScrollView>();
        s.cells.push_back(w);
    }
    // Run once all six cells exist, since it places the children present at the time.
    grid->Reposition();
    return s;
}

// Drags the content up by 18 pixels, releases it and records the view's height over the next 60
// frames. Every step is a fixed 1/30 second, so two runs can be compared exactly.
std::vector<float> ScrollRun(UIFixture& f) {
    auto s = MakeScroll(f, 0, {0, 0, 0});
    f.player->Step(1.0 / 30);
    std::vector<float> ys;
    f.uicam->InjectPointer({32, 24}, true);
    // One move and one step at a time, 3 pixels each, gives the view a steady speed to carry on
    // with. The release below is at the last position, 24 - 18 = 6, and adds no movement.
    for (int i = 1; i <= 6; ++i) {
        f.uicam->InjectPointer({32, 24.0f - 3.0f * i}, true);  // up the screen: content up
        f.player->Step(1.0 / 30);
    }
    f.uicam->InjectPointer({32, 6}, false);
    for (int i = 0; i < 60; ++i) {
        f.player->Step(1.0 / 30);
        ys.push_back(s.view->transform()->localPosition().y);
    }
    // Removes the scene, or the next run's pointer would meet two scroll views in the same place.
    Object::DestroyImmediate(s.panel->gameObject());
    return ys;
}

TEST_F(UIFixture, ScrollViewMomentumIsDeterministicAndEndsWithinTheClip) {
    auto first = ScrollRun(*this);
    auto second = ScrollRun(*this);
    EXPECT_EQ(first, second);
    // Momentum carried the content on after the release, then it settled.
    EXPECT_GT(first[3], first[0]);
    // Two equal samples in a row at the end show that the movement has stopped, not just slowed.
    EXPECT_EQ(first[58], first[59]);
    auto s = MakeScroll(*this, 0, {0, 0, 0});
    int moves = 0;
    s.panel->onClipMove.push_back([&](UIPanel&) { ++moves; });
    // Takes the bottom of the content from -50 to 50, far above the clip's bottom at -10, so the
    // view has to spring back.
    s.view->MoveRelative({0, 100});  // far past the end
    EXPECT_EQ(moves, 1);
    // The clip offset is the opposite of the movement, which keeps the visible window still on
    // screen while the panel moves.
    EXPECT_FLOAT_EQ(s.panel->clipOffset().y, -100);
    for (int i = 0; i < 60; ++i) player->Step(1.0 / 30);
    // The offset still needed to bring the content back within bounds; zero means it has settled.
    EXPECT_FLOAT_EQ(s.view->ConstrainOffset().y, 0);
    Rect c = s.panel->finalClipRegion(), b = s.view->contentBounds();
    EXPECT_FLOAT_EQ(b.y, c.y);  // bottom of the content at the bottom of the clip
}

TEST_F(UIFixture, GridSpriteAnimationAndTextureWidget) {
    auto* p = Panel("p", 0);
    auto* gridGo = GameObject::Create("grid", p->transform());
    auto* grid = gridGo->AddComponent<UIGrid>();
    grid->cellWidth = 10, grid->cellHeight = 5, grid->maxPerLine = 2;
    // The children are created as c, a, b but placed as a, b, c. With two per line, c wraps to the
    // next row, one cell height down.
    grid->sorting = UIGrid::Sorting::Alphabetic;
    for (const char* n : {"c", "a", "b"}) GameObject::Create(n, gridGo->transform());
    grid->Reposition();
    EXPECT_EQ(gridGo->transform()->Find("a")->localPosition(), (Vector3{0, 0, 0}));
    EXPECT_EQ(gridGo->transform()->Find("b")->localPosition(), (Vector3{10, 0, 0}));
    EXPECT_EQ(gridGo->transform()->Find("c")->localPosition(), (Vector3{0, -5, 0}));

    auto atlas = MakeAtlas();
    // Added ahead of run_1, so the right play order can only come from sorting the names.
    atlas->sprites.push_back(std::make_shared<Sprite>("run_2", atlas->texture, Rect{8, 0, 8, 8}));
    atlas->sprites.push_back(std::make_shared<Sprite>("run_1", atlas->texture, Rect{0, 0, 8, 8}));
    auto* s = Add<UISprite>(p, "anim", {});
    s->atlas = atlas;
    auto* a = s->gameObject()->AddComponent<UISpriteAnimation>();
    a->namePrefix = "run_";
    a->framesPerSecond = 10;
    a->loop = false;
    // At 10 frames per second each sprite lasts 0.1 seconds. The time adds up to 0.01, 0.11 and
    // 0.21: first frame, second frame, then past the end, where a run without looping stops on its
    // last sprite.
    player->Step(0.01);
    EXPECT_EQ(s->spriteName, "run_1");
    player->Step(0.1);
    EXPECT_EQ(s->spriteName, "run_2");
    player->Step(0.1);
    EXPECT_FALSE(a->isPlaying());
    EXPECT_EQ(s->spriteName, "run_2");

    auto* t = Add<UITexture>(p, "tex", {});
    t->texture = atlas->texture;
    // Left edge and width, so u runs from 0.5 to 0.5 + 0.5 = 1, the atlas's right half.
    t->uvRect = {0.5f, 0, 0.5f, 1};
    UIGeometry g;
    t->OnFill(g);
    EXPECT_FLOAT_EQ(g.uvs[0].x, 0.5f);
    EXPECT_FLOAT_EQ(g.uvs[2].x, 1.0f);
}

TEST_F(UIFixture, InputFieldSelectsTypesLimitsAndSubmits) {
    auto* p = Panel("p", 0);
    auto* bg = Solid(p, "input", {}, 40, 12, {1, 1, 1, 1}, 0);
    bg->raycastTarget = true;
    auto* label = Add<UILabel>(p, "text", {});
    auto* in = bg->gameObject()->AddComponent<UIInput>();
    in->label = label;
    in->defaultText = "name";
    in->characterLimit = 4;
    std::vector<std::string> submitted;
    in->onSubmit.push_back([&](const std::string& v) { submitted.push_back(v); });
    player->Step(1.0 / 30);
    // The default text is shown only while the value is empty; after the submit below, the label
    // shows the value.
    EXPECT_EQ(label->text(), "name");
    uicam->InjectPointer({32, 24}, true);
    uicam->InjectPointer({32, 24}, false);
    EXPECT_TRUE(in->isSelected());
    EXPECT_TRUE(in->keyboard().active);
    in->keyboard().text = "h\xC3\xA9llo!";  // five code points: cut after four, never inside one
    // Text from the keyboard is taken over during the step, and the character limit is applied
    // then.
    player->Step(1.0 / 30);
    // The limit counts code points, not bytes: these four take up five bytes.
    EXPECT_EQ(in->value(), "h\xC3\xA9ll");
    in->Backspace();
    in->Backspace();
    EXPECT_EQ(in->value(), "h\xC3\xA9");
    // Removes both bytes of the accented letter in one go; half of it would leave invalid UTF-8.
    in->Backspace();
    EXPECT_EQ(in->value(), "h");
    // The next step sees the flag, submits the value once and ends the selection.
    in->keyboard().done = true;
    player->Step(1.0 / 30);
    EXPECT_EQ(submitted, std::vector<std::string>{"h"});
    EXPECT_FALSE(in->isSelected());
    EXPECT_EQ(label->text(), "h");
}

// A small UI: a panel with a sliced frame, a label in each direction, and a
// soft-clipped scroll view scrolled by the pointer.
TEST_F(UIFixture, GoldenSmallUI) {
    // Replaces the fixture's 64x48 size. The root's height has to follow, with UpdateScale after
    // it, to keep one unit per pixel.
    Screen::width = 128;
    Screen::height = 96;
    root->manualHeight = 96;
    root->UpdateScale();
    cam->backgroundColor = {0.1f, 0.1f, 0.1f, 1};
    auto* p = Panel("window", 0);
    auto* frame = Add<UISprite>(p, "frame", {-24, 20, 0});
    frame->atlas = MakeAtlas();
    frame->spriteName = "frame";
    frame->type = UISprite::Type::Sliced;
    frame->SetDimensions(76, 52);
    auto* ltr = Add<UILabel>(p, "ltr", {-24, 32, 0});
    ltr->SetDimensions(68, 14);
    ltr->fontSize = 11;
    // Both labels lie within the frame sprite, so they need a greater depth to be drawn over it.
    ltr->depth = 1;
    ltr->color = {0.1f, 0.1f, 0.1f, 1};
    ltr->SetText("Hi [c00000]red[-] [b]b[/b]");
    auto* rtl = Add<UILabel>(p, "rtl", {-24, 14, 0});
    rtl->SetDimensions(68, 16);
    rtl->fontSize = 13;
    rtl->depth = 1;
    rtl->color = {1, 1, 1, 1};
    rtl->effect = UILabel::Effect::Outline;
    rtl->effectColor = {0, 0, 0.5f, 1};
    // Shaped and in visual order already, as the framework hands it over.
    rtl->SetText("\xEF\xBB\xA1\xEF\xBA\x8E\xEF\xBB\xA0\xEF\xBA\xB3");
    auto s = MakeScroll(*this, 1, {40, -20, 0});
    player->Step(1.0 / 30);
    // Drag the column up by 12 pixels, release, let it settle.
    uicam->InjectPointer({104, 70}, true);
    uicam->InjectPointer({104, 64}, true);
    player->Step(1.0 / 30);
    uicam->InjectPointer({104, 58}, true);
    player->Step(1.0 / 30);
    uicam->InjectPointer({104, 58}, false);
    // A full second of frames lets the movement die out, so the image does not catch the column
    // half-way.
    for (int i = 0; i < 30; ++i) player->Step(1.0 / 30);
    // Momentum carried it about three cells: the first two are clipped away.
    EXPECT_FALSE(s.cells[1]->isVisible());
    EXPECT_TRUE(s.cells[4]->isVisible());
    auto screen = Graphics::ScreenImage();
    // Glyph edges may differ by a few pixels between FreeType builds.
    EXPECT_TRUE(qeltest::MatchesGolden(kGolden, "small_ui", 128, 96, screen->pixels(), 2, 24));
}

}  // namespace
