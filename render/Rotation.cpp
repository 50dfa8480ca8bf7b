/*
 * Turns the object a little each frame, in proportion to the frame time so that the speed does not
 * depend on the frame rate: at 10 degrees per second, a 0.02 second frame adds 0.2 degrees. An
 * unknown axis value leaves the rotation untouched.
 */
#include "render/Rotation.h"

#include "engine/player.h"

namespace qel {

ENGINE_DEFINE_TYPE(Rotation, engine::MonoBehaviour)

void Rotation::Update() {
    float a = engine::Time::deltaTime() * speedRot;
    engine::Vector3 e;
    switch (axis) {
        case RotationAxis::All:
            e = {a, a, a};
            break;
        case RotationAxis::Y:
            e = {0, a, 0};
            break;
        case RotationAxis::X:
            e = {a, 0, 0};
            break;
        case RotationAxis::Z:
            e = {0, 0, a};
            break;
        default:
            return;
    }
    // Rotate in local space, as the engine's Transform.Rotate does.
    engine::Transform* t = transform();
    t->SetLocalRotation(t->localRotation() * engine::Quaternion::Euler(e.x, e.y, e.z));
}

}  // namespace qel
