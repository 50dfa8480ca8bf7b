// Scrolls the content of the clipping panel on its object: drags move the
// panel (and its clip offset the other way), momentum carries on after the
// release and decays, and the content springs back within the panel.
//
// Everything advances by the frame's scaled delta time, so the same drags
// and frame times give the same positions.
#pragma once

#include <functional>
#include <vector>

#include "engine/math.h"
#include "engine/scene.h"

namespace engine {

class UIPanel;

class UIScrollView : public MonoBehaviour {
    ENGINE_OBJECT(UIScrollView)
  public:
    enum class Movement { Horizontal, Vertical, Unrestricted };
    Movement movement = Movement::Vertical;
    float momentumAmount = 1.0f;  // share of the release speed kept
    float dampen = 9.0f;          // momentum halves in 1/dampen-ish seconds: v *= 0.5^(dt*dampen)
    bool restrictWithinPanel = true;
    float springStrength = 13.0f;  // share of the overshoot removed per second (clamped to all of it)

    UIPanel* panel() const;
    // Content of the panel (its widgets below the panel object) in the panel's local space.
    Rect contentBounds() const;
    // Moves the content by `relative` panel units (clip offset follows).
    void MoveRelative(Vector2 relative);
    // Offset that puts the content back within the clip (zero when within).
    Vector2 ConstrainOffset() const;
    // Content to its start: top left within the clip.
    void ResetPosition();

    // From the content's drag forwarders (UIDragScrollView).
    void Press(bool down);
    void Drag(Vector2 delta);

    Vector2 velocity() const { return velocity_; }
    bool isDragging() const { return pressed_; }
    std::vector<std::function<void()>> onDragFinished;

    void LateUpdate() override;

  private:
    Vector2 Restrict(Vector2 d) const;
    Vector2 velocity_{};
    bool pressed_ = false;
};

}  // namespace engine
