/*
 * Moves transforms along paths through a list of points, with one shared list holding the running
 * tweens. Start puts a tween in that list and, once per player, adds an Update hook that calls
 * UpdateAll with the scaled frame time. From there Advance turns elapsed time into a fraction,
 * Apply asks PointAt for the position at that fraction and sets position and rotation, and
 * finished tweens leave the list at the end of the pass. The look settings stay plain data until
 * Apply reads them.
 */
#include "engine/path_tween.h"

#include <algorithm>
#include <cmath>

#include "engine/player.h"

namespace engine {

namespace {
// Shared by all tweens in the process. The list co-owns them, so a caller may drop its pointer
// after Start; `hooked` is the player that already has the Update hook.
struct Tweens {
    std::vector<std::shared_ptr<PathTween>> live;
    Player* hooked = nullptr;
};
Tweens& T() {
    static Tweens t;
    return t;
}
Vector3 Cross(Vector3 a, Vector3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// A vector too short to normalize becomes +Z, which avoids a division by zero and still gives
// callers a unit vector.
Vector3 Norm(Vector3 v) {
    float m = v.Magnitude();
    return m > 1e-8f ? v * (1 / m) : Vector3{0, 0, 1};
}
// Each branch divides by a term built from the largest component, so the divisor stays well away
// from zero. For the identity, tr is 3, s is 4 and w is 0.25 * 4 = 1.
Quaternion FromMatrix(Vector3 r, Vector3 u, Vector3 f) {
    // Columns right, up, forward of a rotation matrix.
    float tr = r.x + u.y + f.z;
    Quaternion q;
    if (tr > 0) {
        float s = std::sqrt(tr + 1) * 2;
        q = {(u.z - f.y) / s, (f.x - r.z) / s, (r.y - u.x) / s, 0.25f * s};
    } else if (r.x > u.y && r.x > f.z) {
        float s = std::sqrt(1 + r.x - u.y - f.z) * 2;
        q = {0.25f * s, (u.x + r.y) / s, (f.x + r.z) / s, (u.z - f.y) / s};
    } else if (u.y > f.z) {
        float s = std::sqrt(1 + u.y - r.x - f.z) * 2;
        q = {(u.x + r.y) / s, 0.25f * s, (f.y + u.z) / s, (f.x - r.z) / s};
    } else {
        float s = std::sqrt(1 + f.z - r.x - u.y) * 2;
        q = {(f.x + r.z) / s, (f.y + u.z) / s, 0.25f * s, (r.y - u.x) / s};
    }
    return q;
}
}  // namespace

// Builds three perpendicular axes: right from up x forward, then a true up from forward x right.
// The `up` passed in is only a hint and need not be perpendicular to `dir`.
Quaternion LookRotation(Vector3 dir, Vector3 up) {
    Vector3 f = Norm(dir);
    Vector3 r = Cross(up, f);
    // With `up` parallel to `dir` the cross product vanishes, so the X axis stands in for `up`.
    if (r.Magnitude() < 1e-6f) r = Cross(Vector3{1, 0, 0}, f);
    r = Norm(r);
    Vector3 u = Cross(f, r);
    return FromMatrix(r, u, f);
}

// The start position is read here, not in Start, so a target moved between the two calls jumps
// back to it on the first advance.
PathTween::PathTween(Transform* target, std::vector<Vector3> points, float duration, PathType type,
                     PathMode mode, int resolution, bool local)
    : target_(target), duration_(duration), type_(type), mode_(mode), resolution_(resolution), local_(local) {
    Vector3 start = target ? (local ? target->localPosition() : target->position()) : Vector3{};
    points_.push_back(start);
    points_.insert(points_.end(), points.begin(), points.end());
}

std::shared_ptr<PathTween> PathTween::Start(std::shared_ptr<PathTween> t) {
    auto& g = T();
    Player* p = Player::Current();
    // A new player has no hook yet, and tweens left from an earlier one must not run under it.
    if (p && g.hooked != p) {
        g.live.clear();
        g.hooked = p;
        p->AddHook(FramePhase::Update, [] { UpdateAll(Time::deltaTime()); });
    }
    g.live.push_back(t);
    return t;
}

// The three look setters replace one another; the last call decides the mode.
void PathTween::SetLookAtAhead(float lookAhead, Vector3 forward, Vector3 up) {
    look_ = Look::Ahead, lookAhead_ = lookAhead, forward_ = forward, up_ = up;
}
void PathTween::SetLookAtPosition(Vector3 point, Vector3 forward, Vector3 up) {
    look_ = Look::Position, lookPoint_ = point, forward_ = forward, up_ = up;
}
void PathTween::SetLookAtTransform(Transform* target, Vector3 forward, Vector3 up) {
    look_ = Look::Target, lookTarget_ = Ref<Transform>(target), forward_ = forward, up_ = up;
}

// Only marks the tween as ended; the next UpdateAll takes it off the list.
void PathTween::Kill(bool complete) {
    if (!active_) return;
    if (complete) Apply(1);
    active_ = false;
    complete_ = complete;
}

// Each segment gets the same share of time, whatever its length. With 3 points, f = 0.75 gives seg
// 1.5, so halfway through the second segment.
Vector3 PathTween::PointAt(float f) const {
    size_t n = points_.size();
    if (n == 1) return points_[0];
    f = std::clamp(f, 0.0f, 1.0f);
    float seg = f * (n - 1);
    // At f = 1 seg equals n - 1, which has no following point; the cap keeps the last segment with
    // t = 1.
    size_t i = std::min(static_cast<size_t>(seg), n - 2);
    float t = seg - i;
    const Vector3 &p1 = points_[i], &p2 = points_[i + 1];
    if (type_ == PathType::Linear) return p1 + (p2 - p1) * t;
    // The end segments lack an outer neighbour, so the end point itself is used twice.
    const Vector3& p0 = i > 0 ? points_[i - 1] : p1;
    const Vector3& p3 = i + 2 < n ? points_[i + 2] : p2;
    float t2 = t * t, t3 = t2 * t;
    return (p1 * 2 + (p2 - p0) * t + (p0 * 2 - p1 * 5 + p2 * 4 - p3) * t2 +
            (p1 * 3 - p0 - p2 * 3 + p3) * t3) *
           0.5f;
}

void PathTween::Apply(float f) {
    Transform* t = target_.get();
    if (!t) return;
    Vector3 p = PointAt(f);
    if (local_)
        t->SetLocalPosition(p);
    else
        t->SetPosition(p);
    Vector3 dir{};
    bool look = true;
    switch (look_) {
        case Look::None:
            look = false;
            break;
        case Look::Ahead:
            dir = PointAt(std::min(1.0f, f + lookAhead_)) - p;
            break;
        case Look::Position:
            dir = lookPoint_ - p;
            break;
        case Look::Target:
            if (Transform* lt = lookTarget_.get())
                dir = lt->position() - p;
            else
                look = false;
            break;
    }
    // Flattening the direction keeps the turn within the plane of the 2D mode.
    if (mode_ == PathMode::TopDown2D) dir.y = 0;
    if (mode_ == PathMode::Sidescroller2D) dir.z = 0;
    // No turn for a near-zero direction, as at the end of the path when looking ahead; the last
    // rotation stays.
    if (look && dir.Magnitude() > 1e-6f) {
        // Turn `forward_` of the object onto the direction.
        Quaternion q = LookRotation(dir, up_) * LookRotation(forward_, up_).Inverse();
        if (local_)
            t->SetLocalRotation(q);
        else
            t->SetRotation(q);
    }
}

void PathTween::Advance(float dt) {
    if (!active_) return;
    // A lost target ends the tween without marking it complete.
    if (!target_.get()) {
        active_ = false;
        return;
    }
    elapsed_ += dt;
    // A zero duration finishes on the first advance. The cap below makes the last step land
    // exactly on the end point.
    float f = duration_ > 0 ? elapsed_ / duration_ : 1;
    Apply(std::min(f, 1.0f));
    if (f >= 1) {
        active_ = false;
        complete_ = true;
    }
}

void PathTween::UpdateAll(float dt) {
    auto live = T().live;  // tweens may start others
    for (auto& t : live) t->Advance(dt);
    std::erase_if(T().live, [](auto& t) { return !t->IsActive(); });
}

size_t PathTween::activeCount() {
    return T().live.size();
}

}  // namespace engine
