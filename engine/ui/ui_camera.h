// The camera that draws the UI panels of its culling mask and turns pointer
// input into UI events: hit-testing by panel and widget depth; hover, press,
// click, drag and selection.
//
// Input is injected (the player forwards its window's mouse and touches;
// tests call it directly) in target pixels, origin top left.
#pragma once

#include <cstdint>
#include <string>

#include "engine/math.h"
#include "engine/scene.h"

namespace engine {

class Camera;
class UIPanel;

class UICamera : public MonoBehaviour {
    ENGINE_OBJECT(UICamera)
  public:
    ~UICamera() override;

    // Pixels the pointer moves while pressed before a drag starts (then no click).
    float dragThreshold = 5.0f;

    void OnEnable() override;
    void OnDisable() override;
    // Picks up a camera added to the object after this component.
    void Update() override;

    // Pointer at `pixel`, down or up. Moves, presses and releases are told
    // apart by the last state.
    void InjectPointer(Vector2 pixel, bool down);
    void InjectPointerMove(Vector2 pixel) { InjectPointer(pixel, pointerDown_); }
    // The same from any thread (a window's or the device's input thread):
    // delivered on the main thread, in the next frame's messages phase, to
    // the topmost UI camera (highest camera depth). Dropped without a player.
    static void PostPointer(Vector2 pixel, bool down);

    // The topmost hit target at `pixel`, or null.
    GameObject* Raycast(Vector2 pixel) const;
    // World point on the UI plane (z of the camera's UI) under `pixel`.
    Vector3 PixelToWorld(Vector2 pixel) const;

    Camera* camera() const;
    GameObject* hoveredObject() const { return hovered_.get(); }
    GameObject* pressedObject() const { return pressed_.get(); }
    GameObject* selectedObject() const { return selected_.get(); }
    bool isDragging() const { return dragging_; }
    Vector2 lastPointerPosition() const { return last_; }

    // Makes `go` the selected object (null: none), with OnSelect calls.
    void SetSelected(GameObject* go);

    // The UI camera whose pointer event is being delivered (null outside).
    static UICamera* current;
    // The enabled UI cameras on active objects.
    static std::vector<UICamera*> list();
    // Whether any UI camera's pointer is over a hit target.
    static bool IsPointerOverUI();

    // Sends one UI event to the receivers and message handlers on `go`.
    static void Notify(GameObject* go, const std::string& event, const std::string& arg = {});

  private:
    void Attach();
    void Draw(Camera& cam, struct DrawList& list);
    uint64_t source_ = 0;
    Ref<Camera> sourceCamera_;
    Ref<GameObject> hovered_, pressed_, selected_;
    bool pointerDown_ = false, dragging_ = false;
    Vector2 last_{}, pressAt_{};
};

}  // namespace engine
