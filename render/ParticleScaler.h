// Scales particle systems so that they look the same at a new size.
#pragma once

#include "engine/render/particle_system.h"

namespace qel::Extensions {

struct ParticleScalerOptions {
    bool shape = true, velocity = true, clampVelocity = true, force = true;
};

class ParticleScaler {
  public:
    // The system itself (not its position), then with includeChildren every
    // system below it (inactive included), positions included.
    static void Scale(engine::ParticleSystem* particles, float scale, bool includeChildren,
                      const ParticleScalerOptions& options = {});
    // Lets the transforms do the scaling: hierarchy scaling mode on every
    // system, and the root's local scale multiplied.
    static void ScaleByTransform(engine::ParticleSystem* particles, float scale, bool includeChildren);
    static void ScaleMinMaxCurve(engine::MinMaxCurve& curve, float scale);

  private:
    static void ScaleSystem(engine::ParticleSystem& ps, float scale, const ParticleScalerOptions& options);
};

}  // namespace qel::Extensions
