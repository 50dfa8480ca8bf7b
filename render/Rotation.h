// A constant spin about one axis or all three.
#pragma once

#include "engine/scene.h"

namespace qel {

enum class RotationAxis { All = 0, Y = 1, X = 2, Z = 3 };

class Rotation : public engine::MonoBehaviour {
    ENGINE_OBJECT(Rotation)
  public:
    RotationAxis axis = RotationAxis::All;
    float speedRot = 10;  // degrees per second
    void Update() override;
};

}  // namespace qel
