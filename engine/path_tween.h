// Path tweens: move a transform's world or local position through points
// over a duration (linear or Catmull-Rom), optionally turning it to look
// ahead along the path, at a point or at another transform. Tweens advance
// in the Update phase of the frame (scaled time).
#pragma once

#include <memory>
#include <vector>

#include "engine/scene.h"

namespace engine {

enum class PathType { Linear = 0, CatmullRom = 1, CubicBezier = 2 };
enum class PathMode { Ignore = 0, Full3D = 1, TopDown2D = 2, Sidescroller2D = 3 };

class PathTween {
  public:
    PathTween(Transform* target, std::vector<Vector3> points, float duration, PathType type, PathMode mode,
              int resolution, bool local);
    // Starts the tween (registers it with the frame loop).
    static std::shared_ptr<PathTween> Start(std::shared_ptr<PathTween> t);

    void SetLookAtAhead(float lookAhead, Vector3 forward = {0, 0, 1}, Vector3 up = {0, 1, 0});
    void SetLookAtPosition(Vector3 point, Vector3 forward = {0, 0, 1}, Vector3 up = {0, 1, 0});
    void SetLookAtTransform(Transform* target, Vector3 forward = {0, 0, 1}, Vector3 up = {0, 1, 0});
    // Stops it; with complete, the target first jumps to the end.
    void Kill(bool complete = false);
    bool IsActive() const { return active_; }
    bool IsComplete() const { return complete_; }
    float elapsed() const { return elapsed_; }
    float duration() const { return duration_; }
    PathType pathType() const { return type_; }
    PathMode pathMode() const { return mode_; }
    int resolution() const { return resolution_; }
    Color gizmoColor = Color::white();

    // Point at fraction f (0..1) of the path.
    Vector3 PointAt(float f) const;
    void Advance(float dt);
    // Every live tween advances by dt.
    static void UpdateAll(float dt);
    static size_t activeCount();

  private:
    void Apply(float f);
    Ref<Transform> target_;
    std::vector<Vector3> points_;  // the start position first
    float duration_;
    PathType type_;
    PathMode mode_;
    int resolution_;
    bool local_;
    enum class Look { None, Ahead, Position, Target } look_ = Look::None;
    float lookAhead_ = 0;
    Vector3 lookPoint_, forward_{0, 0, 1}, up_{0, 1, 0};
    Ref<Transform> lookTarget_;
    float elapsed_ = 0;
    bool active_ = true, complete_ = false;
};

// Rotation that turns `forward` (in the object's space) to `dir`, keeping `up` up.
Quaternion LookRotation(Vector3 dir, Vector3 up = {0, 1, 0});

}  // namespace engine
