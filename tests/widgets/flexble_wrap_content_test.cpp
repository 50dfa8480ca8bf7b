// The recycling list: fresh layout, wrapping both ways, index limits,
// refresh from the top, horizontal lists, missing scroll views, detaching,
// and long random scrolls against a model.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "engine/ui/ui_scroll_view.h"
#include "ui/UIFixture.h"
#include "widgets/FlexbleWrapContent.h"

using namespace engine;
using namespace uitest;

namespace {

// One call of onInitializeItem: the item, its place among the list's children and the data index
// it is to show. Data indices fall going down; a fresh list starts at -1.
struct Fill {
    GameObject* go;
    int index, real;
};

// A scroll view with a 300-unit-high clip centred on the panel, and a list
// object at the top of the clip with `n` items of `height` units.
struct ListScene {
    UIPanel* panel;
    // Set by Build only when withView is true.
    UIScrollView* view;
    FlexbleWrapContent* list;
    std::vector<GameObject*> items;
    std::vector<Fill> fills;
};

void Build(UIFixture& f, ListScene& s, int n, int height, UIScrollView::Movement movement,
           bool withView = true) {
    s.panel = f.Panel("scroll", 0);
    s.panel->clipping = UIPanel::Clipping::HardClip;
    s.panel->baseClipRegion = {0, 0, 300, 300};
    if (withView) {
        s.view = s.panel->gameObject()->AddComponent<UIScrollView>();
        s.view->movement = movement;
        // Left off so that the tests can scroll freely; the index-limit test later expects the
        // list to have switched it on.
        s.view->restrictWithinPanel = false;
        s.view->dampen = 1e6f;
    }
    auto* listGo = GameObject::Create("list", s.panel->transform());
    listGo->transform()->SetLocalPosition({0, 100, 0});
    listGo->SetActive(false);  // woken once the items exist
    for (int i = 0; i < n; ++i) {
        auto* go = GameObject::Create("item" + std::to_string(i), listGo->transform());
        // Stacked downwards for horizontal lists too; the list is expected to move them into a row
        // itself.
        go->transform()->SetLocalPosition({0, static_cast<float>(-i * height), 0});
        auto* w = go->AddComponent<UIWidget>();
        w->SetDimensions(100, height);
        s.items.push_back(go);
    }
    s.list = listGo->AddComponent<FlexbleWrapContent>();
    s.list->itemSize = height;
    // Holds a reference to the scene, so the scene must stay in place as long as the list can call
    // back.
    s.list->onInitializeItem = [&s](GameObject* go, int index, int real) {
        s.fills.push_back({go, index, real});
    };
    listGo->SetActive(true);
    f.player->Step(1.0 / 30);  // Start
}

TEST_F(UIFixture, FreshLayoutFillsEveryItemAndTheTopItemWrapsToTheBottom) {
    ListScene s;
    Build(*this, s, 5, 100, UIScrollView::Movement::Vertical);
    ASSERT_EQ(s.fills.size(), 5u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(s.fills[i].real, -(i + 1));
    EXPECT_EQ(s.list->realIndexList, (std::vector<int>{-1, -2, -3, -4, -5}));
    s.fills.clear();
    s.view->MoveRelative({0, 199});  // top item 299 above the centre: stays
    EXPECT_TRUE(s.fills.empty());
    s.view->MoveRelative({0, 1});  // 300: at upper
    ASSERT_EQ(s.fills.size(), 1u);
    EXPECT_EQ(s.fills[0].go, s.items[0]);
    EXPECT_EQ(s.fills[0].index, 0);
    EXPECT_EQ(s.fills[0].real, -6);
    // Five items of 100 units make a strip of 500, so wrapping moves item 0 from 0 to -500, just
    // below item 4 at -400, and its data index goes from -1 to -6.
    EXPECT_FLOAT_EQ(s.items[0]->transform()->localPosition().y, -500);
    EXPECT_EQ(s.list->sortedIndex, (std::vector<int>{1, 2, 3, 4, 0}));
    // And back: scrolling up brings it to the top again as -1.
    s.fills.clear();
    // The total offset is now 1, which puts item 0 at 100 + 1 - 500 = -399 from the centre, far
    // enough down to wrap to the top.
    s.view->MoveRelative({0, -199});
    ASSERT_EQ(s.fills.size(), 1u);
    EXPECT_EQ(s.fills[0].go, s.items[0]);
    EXPECT_EQ(s.fills[0].real, -1);
    EXPECT_FLOAT_EQ(s.items[0]->transform()->localPosition().y, 0);
}

TEST_F(UIFixture, IndexLimitsStopWrappingAndRestrictTheScrollView) {
    ListScene s;
    Build(*this, s, 5, 100, UIScrollView::Movement::Vertical);
    s.list->minIndex = -8;
    s.list->maxIndex = -1;
    // 2000 units of scrolling against the 800 that eight entries take up, enough to run into the
    // lower limit.
    for (int i = 0; i < 40; ++i) s.view->MoveRelative({0, 50});
    for (auto& fl : s.fills) EXPECT_GE(fl.real, -8);
    auto idx = s.list->realIndexList;
    // Reaching -8 exactly shows that the list did not stop short of the limit.
    EXPECT_EQ(*std::min_element(idx.begin(), idx.end()), -8);
    EXPECT_TRUE(s.view->restrictWithinPanel);
    // 4000 units back, twice the way down, to run past the start as well.
    for (int i = 0; i < 80; ++i) s.view->MoveRelative({0, -50});
    for (auto& fl : s.fills) EXPECT_LE(fl.real, -1);
    idx = s.list->realIndexList;
    EXPECT_EQ(*std::max_element(idx.begin(), idx.end()), -1);
    EXPECT_TRUE(s.view->restrictWithinPanel);
}

TEST_F(UIFixture, RefreshFromTheTopAndHorizontalListsAndNoScrollView) {
    ListScene s;
    Build(*this, s, 3, 100, UIScrollView::Movement::Vertical);
    s.fills.clear();
    // The given index goes to the top item, and each one below gets one less.
    s.list->RefreshIndexTop2Bot(-10);
    EXPECT_EQ(s.list->realIndexList, (std::vector<int>{-10, -11, -12}));
    ASSERT_EQ(s.fills.size(), 3u);
    EXPECT_EQ(s.fills[2].index, 2);
    EXPECT_EQ(s.fills[2].real, -12);

    ListScene h;
    Build(*this, h, 4, 80, UIScrollView::Movement::Horizontal);
    EXPECT_FLOAT_EQ(h.items[3]->transform()->localPosition().x, 240);
    EXPECT_FLOAT_EQ(h.items[3]->transform()->localPosition().y, 0);
    h.fills.clear();
    // 1000 units, well past the 320 of the whole row, yet no item is refilled: a horizontal list
    // is laid out once and does not wrap.
    for (int i = 0; i < 20; ++i) h.view->MoveRelative({-50, 0});
    EXPECT_TRUE(h.fills.empty());

    ListScene none;
    Build(*this, none, 3, 100, UIScrollView::Movement::Vertical, false);
    EXPECT_TRUE(none.list->realIndexList.empty());
    EXPECT_TRUE(none.fills.empty());
    // Direct calls must leave the list empty too when there is no scroll view.
    none.list->SortAlphabetically();
    none.list->WrapContent();
    EXPECT_TRUE(none.list->children().empty());
}

TEST_F(UIFixture, DestroyedListDetachesFromThePanel) {
    ListScene s;
    Build(*this, s, 5, 100, UIScrollView::Movement::Vertical);
    int scrolls = 0;
    s.list->onScroll = [&] { ++scrolls; };
    // One counted scroll first, so that an unchanged count after the destruction means something.
    s.view->MoveRelative({0, 10});
    EXPECT_EQ(scrolls, 1);
    s.fills.clear();
    Object::DestroyImmediate(s.list);
    // An attached list wraps its top item at an offset of 200, so 400 more would bring fills.
    s.view->MoveRelative({0, 400});
    EXPECT_EQ(scrolls, 1);
    EXPECT_TRUE(s.fills.empty());
}

TEST_F(UIFixture, LongRandomScrollsKeepVisibleIndicesContiguousAndFillEachOnce) {
    ListScene s;
    Build(*this, s, 6, 70, UIScrollView::Movement::Vertical);
    std::map<GameObject*, int> shown;  // the model: what each item was last filled with
    for (auto& fl : s.fills) shown[fl.go] = fl.real;
    std::mt19937 rng(7);
    // Steps of up to 90 exceed the item height of 70, so one move can call for more than one wrap.
    std::uniform_real_distribution<float> step(-90, 90);
    for (int i = 0; i < 3000; ++i) {
        s.fills.clear();
        s.view->MoveRelative({0, step(rng)});
        std::map<GameObject*, int> filledNow;
        for (auto& fl : s.fills) {
            // The counter starts at 0 for a new key, so a second fill within one step reads 2 and
            // fails.
            EXPECT_EQ(++filledNow[fl.go], 1) << "step " << i;
            EXPECT_NE(shown[fl.go], fl.real) << "refilled with what it showed";
            shown[fl.go] = fl.real;
        }
        // Every item shows the index the list gave it, and the visible ones
        // run without gaps, top to bottom.
        auto kids = s.list->children();
        std::vector<std::pair<float, int>> visible;
        Rect clip = s.panel->finalClipRegion();
        for (size_t k = 0; k < kids.size(); ++k) {
            ASSERT_EQ(shown[kids[k]->gameObject()], s.list->realIndexList[k]) << "step " << i;
            Rect r = kids[k]->GetComponent<UIWidget>()->boundsRelativeTo(s.panel->transform());
            // Takes items that overlap the clip by any amount; one that only touches an edge is
            // out. -r.y as the key makes the sort run from top to bottom.
            if (r.y < clip.y + clip.height && r.y + r.height > clip.y)
                visible.emplace_back(-r.y, s.list->realIndexList[k]);
        }
        std::sort(visible.begin(), visible.end());
        for (size_t k = 1; k < visible.size(); ++k)
            ASSERT_EQ(visible[k].second, visible[k - 1].second - 1) << "step " << i;
        // Three items cover at most 210 of the clip's 300 units, so fewer than four would leave at
        // least 90 bare.
        ASSERT_GE(visible.size(), 4u) << "step " << i;
    }
}

}  // namespace
