// The UI toolkit from scripts: components by class, their fields, and
// script callbacks on pointer events.
#include "LuaTestSupport.h"
#include "engine/render/camera.h"
#include "engine/ui/ui_camera.h"
#include "engine/ui/ui_label.h"

namespace {

// Builds UI hierarchies entirely from script and checks that engine-side activity comes back to
// script functions. In the first test a button is assembled under a root and a panel, an engine
// camera is added from C++, and injected pointer input has to produce clicks. Those callbacks
// append to a global list that C++ reads as one joined string, so both the calls and their order
// are checked.
TEST(ExportedUI, ScriptsBuildWidgetsAndHearTheirEvents) {
    qeltest::LuaHost h;
    h.Do(R"(
        root = GameObject.New("UI Root")
        local r = root:AddComponent(UIRoot)
        r.manualHeight = 720
        local cam = GameObject.New("Camera")
        cam.transform:SetParent(root.transform, false)
        ui = cam:AddComponent(UICamera)
        panelGo = GameObject.New("Panel")
        panelGo.transform:SetParent(root.transform, false)
        panel = panelGo:AddComponent("UIPanel")
        panel.depth = 3
        btn = GameObject.New("Button")
        btn.transform:SetParent(panelGo.transform, false)
        local w = btn:AddComponent(UIWidget)
        w:SetDimensions(200, 100)
        w.raycastTarget = true
        label = btn:AddComponent(UILabel)
        label.text = "[ff0000]Go[-]"
        label.fontSize = 20
        clicks = {}
        UIEventListener.Get(btn):SetOnClick(function(go) clicks[#clicks + 1] = go.name end)
        local b = btn:AddComponent(UIButton)
        b:AddOnClick(function() clicks[#clicks + 1] = "button" end)
    )");
    // The script's camera object gets its engine camera afterwards (an
    // orthographic view of the root); the UI camera picks it up.
    auto* camGo = engine::GameObject::Find("UI Root/Camera");
    ASSERT_TRUE(camGo);
    auto* cam = camGo->AddComponent<engine::Camera>();
    cam->orthographic = true;
    cam->orthographicSize = 1;
    cam->nearClipPlane = -10;
    h.player->RunFrames(1);
    EXPECT_EQ(h.Str("label.text"), "[ff0000]Go[-]");
    EXPECT_EQ(h.Num("panel.depth"), 3);
    EXPECT_EQ(h.Num("btn:GetComponent(UIWidget).width"), 200);
    auto* label =
        camGo->transform()->parent()->Find("Panel/Button")->gameObject()->GetComponent<engine::UILabel>();
    // Lays the text out explicitly, so that lines() is current when read. The colour markup is
    // gone from the lines, while `text` above still returns it.
    label->ProcessText();
    ASSERT_EQ(label->lines().size(), 1u);
    EXPECT_EQ(label->lines()[0], U"Go");
    // No object in the script is given a position, so the 200 by 100 button lies at the middle of
    // the view, and the screen centre hits it.
    int cx = cam->pixelWidth() / 2, cy = cam->pixelHeight() / 2;
    // A press and a release at the same point make one click, heard by the listener first and then
    // by the button.
    h.Do("ui:InjectPointer(" + std::to_string(cx) + ", " + std::to_string(cy) + ", true)");
    h.Do("ui:InjectPointer(" + std::to_string(cx) + ", " + std::to_string(cy) + ", false)");
    EXPECT_EQ(h.Str("table.concat(clicks, ',')"), "Button,button");
    EXPECT_EQ(h.Str("tostring(UICamera.IsPointerOverUI())"), "true");
}

}  // namespace

namespace {

// The list object stays inactive while its items, item size and fill callback are set, so
// activation finds it complete. Otherwise a first fill could run before there was a callback to
// record it.
TEST(ExportedUI, RecyclingListCallsTheScriptFill) {
    qeltest::LuaHost h;
    h.Do(R"(
        local root = GameObject.New("R")
        root:AddComponent(UIRoot)
        local pg = GameObject.New("P")
        pg.transform:SetParent(root.transform, false)
        pg:AddComponent(UIPanel)
        pg:AddComponent(UIScrollView)
        local lg = GameObject.New("L")
        lg.transform:SetParent(pg.transform, false)
        lg:SetActive(false)
        for i = 1, 3 do
            local it = GameObject.New("i" .. i)
            it.transform:SetParent(lg.transform, false)
            it:AddComponent(UIWidget)
        end
        list = lg:AddComponent(FlexbleWrapContent)
        list.itemSize = 50
        filled = {}
        list.onInitializeItem = function(go, index, real) filled[#filled + 1] = go.name .. ":" .. real end
        lg:SetActive(true)
    )");
    h.player->RunFrames(1);
    // The first fill numbers the items downwards from -1, in the order they were added.
    EXPECT_EQ(h.Str("table.concat(filled, ',')"), "i1:-1,i2:-2,i3:-3");
    h.Do("filled = {} list:RefreshIndexTop2Bot(-10)");
    // The first item takes the index passed in and each next one is one lower: -10, -11, -12. No
    // frame is run in between, so the refill happens within the call.
    EXPECT_EQ(h.Str("table.concat(filled, ',')"), "i1:-10,i2:-11,i3:-12");
    EXPECT_EQ(h.Num("list.itemSize"), 50);
}

}  // namespace
