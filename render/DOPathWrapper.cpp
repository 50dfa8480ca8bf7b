/*
 * Holds the tween that moves this object along a path. Both path calls go through Start, which
 * kills the previous tween, builds a new one and keeps it in TweenerCore. The look-at calls and
 * OnDestroy act on that stored tween, so a look-at set before any path is dropped, and one set on
 * an earlier path does not pass to the next.
 */
#include "render/DOPathWrapper.h"

namespace qel {

ENGINE_DEFINE_TYPE(DOPathWrapper, engine::MonoBehaviour)

using namespace engine;

void DOPathWrapper::Start(const std::vector<Vector3>& points, float duration, PathType pathType,
                          PathMode pathMode, int resolution, Color colour, bool local) {
    if (TweenerCore) TweenerCore->Kill(false);  // one tween per wrapper
    auto t =
        std::make_shared<PathTween>(transform(), points, duration, pathType, pathMode, resolution, local);
    t->gizmoColor = colour;
    // The returned handle is kept because every later look-at or kill goes through it.
    TweenerCore = PathTween::Start(t);
}

void DOPathWrapper::DOPath(const std::vector<Vector3>& points, float duration, PathType pathType,
                           PathMode pathMode, int resolution, Color colour) {
    Start(points, duration, pathType, pathMode, resolution, colour, false);
}

void DOPathWrapper::DOLocalPath(const std::vector<Vector3>& points, float duration, PathType pathType,
                                PathMode pathMode, int resolution, Color colour) {
    Start(points, duration, pathType, pathMode, resolution, colour, true);
}

void DOPathWrapper::SetLookAt(float lookAhead, Vector3 forward, Vector3 up) {
    if (TweenerCore) TweenerCore->SetLookAtAhead(lookAhead, forward, up);
}
void DOPathWrapper::SetLookAt(Vector3 position, Vector3 forward, Vector3 up) {
    if (TweenerCore) TweenerCore->SetLookAtPosition(position, forward, up);
}
void DOPathWrapper::SetLookAt(Transform* target, Vector3 forward, Vector3 up) {
    if (TweenerCore) TweenerCore->SetLookAtTransform(target, forward, up);
}

void DOPathWrapper::OnDestroy() {
    // The tween works on this object's transform, so it has to end with the object.
    if (TweenerCore) TweenerCore->Kill(false);
}

}  // namespace qel
