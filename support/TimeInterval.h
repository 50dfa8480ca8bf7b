// Light-sweep effect: drives the "_Offset" value of its material through
// [0, 1] during the first half second of every Interval + 0.5 seconds.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/assets/material.h"
#include "engine/scene.h"

class TimeInterval : public engine::MonoBehaviour {
    ENGINE_OBJECT(TimeInterval)
  public:
    float offset = 0;
    float Interval = 1;
    std::shared_ptr<engine::Material> material;

    // Provided by the UI toolkit: the material of the object's UI texture,
    // else "Effects/LightFlash/flow_light_mtrl" loaded for the object and
    // set on it.
    static inline std::function<std::shared_ptr<engine::Material>(TimeInterval&)> AcquireMaterial;

    void Start() override;
    void Update() override;
    void Reset() { offset = 0; }
};
