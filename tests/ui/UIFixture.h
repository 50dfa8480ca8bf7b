// Shared set-up of the UI tests: a 64x48 screen, a UI root of one unit per
// pixel, its camera with a UI camera, and helpers for panels and solid widgets.
#pragma once

#include <gtest/gtest.h>

#include "engine/device.h"
#include "engine/player.h"
#include "engine/render/camera.h"
#include "engine/render/graphics.h"
#include "engine/ui/ui_camera.h"
#include "engine/ui/ui_event_receiver.h"
#include "engine/ui/ui_panel.h"
#include "engine/ui/ui_root.h"
#include "engine/ui/ui_widget.h"

namespace uitest {

using namespace engine;

// A solid rectangle in the widget's colour.
class SolidWidget : public UIWidget {
  public:
    // Corners 0 and 2 are opposite each other, so they are enough to span the axis-aligned quad.
    void OnFill(UIGeometry& g) override {
        auto c = localCorners();
        g.AddQuad(c[0].x, c[0].y, c[2].x, c[2].y, 0, 0, 1, 1, drawColor32());
    }
};

// Writes each event as "name:event" into a log that several recorders can share, which makes the
// order of events across widgets testable. The log is not owned, and it must be set before the
// first event arrives because the handlers use it unchecked.
struct Recorder : MonoBehaviour, UIEventReceiver {
    std::vector<std::string>* log = nullptr;
    void OnHover(bool on) override { log->push_back(name() + std::string(on ? ":hover" : ":unhover")); }
    void OnPress(bool on) override { log->push_back(name() + std::string(on ? ":press" : ":release")); }
    void OnClick() override { log->push_back(name() + ":click"); }
    void OnSelect(bool on) override { log->push_back(name() + std::string(on ? ":select" : ":deselect")); }
    void OnDragStart() override { log->push_back(name() + ":dragstart"); }
    // Sums the movement instead of logging it, so the log does not depend on how many moves a drag
    // is made of.
    void OnDrag(Vector2 d) override { drag = drag + d; }
    void OnDragEnd() override { log->push_back(name() + ":dragend"); }
    Vector2 drag{};
};

struct UIFixture : ::testing::Test {
    void SetUp() override {
        // The screen size is global and has to be in place before UpdateScale and the first frame
        // use it.
        Screen::width = 64;
        Screen::height = 48;
        PlayerConfig cfg;
        cfg.openPrefs = false;
        player = std::make_unique<Player>(cfg);
        rootGo = GameObject::Create("UI Root");
        root = rootGo->AddComponent<UIRoot>();
        root->manualHeight = 48;  // one unit per pixel
        root->UpdateScale();
        auto* camGo = GameObject::Create("Camera", rootGo->transform());
        cam = camGo->AddComponent<Camera>();
        cam->orthographic = true;
        // Half the view height, so the camera sees 2 world units. The root scales by 2 /
        // manualHeight, so 48 units fill exactly the 48 pixel rows.
        cam->orthographicSize = 1;
        // Camera and widgets both sit at z 0; a near plane behind the camera keeps the widgets in
        // view.
        cam->nearClipPlane = -10;
        cam->clearFlags = CameraClearFlags::SolidColor;
        cam->backgroundColor = {0, 0, 0, 1};
        uicam = camGo->AddComponent<UICamera>();
    }
    void TearDown() override {
        player.reset();
        // These globals outlive the fixture, so they are put back for whatever test runs next in
        // the process.
        Screen::width = 1280;
        Screen::height = 720;
    }
    UIPanel* Panel(const char* name, int depth) {
        auto* go = GameObject::Create(name, rootGo->transform());
        auto* p = go->AddComponent<UIPanel>();
        p->depth = depth;
        return p;
    }
    // The position is the widget's centre in panel units, with 0,0 at pixel 32,24. For example x
    // -4 with width 20 spans -14 to 6, which is pixels 18 to 37.
    SolidWidget* Solid(UIPanel* p, const char* name, Vector3 pos, int w, int h, Color c, int depth) {
        auto* go = GameObject::Create(name, p->transform());
        go->transform()->SetLocalPosition(pos);
        auto* s = go->AddComponent<SolidWidget>();
        s->SetDimensions(w, h);
        s->color = c;
        s->depth = depth;
        return s;
    }
    Color32 Px(int x, int y) {
        auto& px = Graphics::ScreenImage()->pixels();
        // Four bytes per pixel, row after row: pixel 32,24 starts at (24 * 64 + 32) * 4 = 6272.
        const uint8_t* p = &px[(y * Screen::width + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
    std::unique_ptr<Player> player;
    GameObject* rootGo;
    UIRoot* root;
    Camera* cam;
    UICamera* uicam;
};

}  // namespace uitest
