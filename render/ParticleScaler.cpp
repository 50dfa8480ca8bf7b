/*
 * Offers two ways to resize particle effects. Scale multiplies the numbers stored in each system,
 * with the options choosing which optional modules take part, while ScaleByTransform changes the
 * scaling mode and one transform instead. Both multiply the current values, so repeated calls
 * compound: 2 followed by 0.5 returns to the starting size.
 */
#include "render/ParticleScaler.h"

namespace qel::Extensions {

using namespace engine;

void ParticleScaler::ScaleMinMaxCurve(MinMaxCurve& c, float s) {
    // All four values are scaled whatever the curve's mode, so the mode needs no check here.
    c.constant *= s;
    c.constantMin *= s;
    c.constantMax *= s;
    c.curveMultiplier *= s;
}

void ParticleScaler::ScaleSystem(ParticleSystem& ps, float s, const ParticleScalerOptions& o) {
    auto& m = ps.main;
    for (MinMaxCurve* c :
         {&m.startSize, &m.startSizeX, &m.startSizeY, &m.startSizeZ, &m.startSpeed, &m.gravityModifier})
        ScaleMinMaxCurve(*c, s);
    if (o.shape) {
        ps.shape.radius *= s;
        ps.shape.length *= s;
        ps.shape.position = ps.shape.position * s;
        ps.shape.scale = ps.shape.scale * s;
    }
    if (o.velocity) {
        auto& v = ps.velocityOverLifetime;
        for (MinMaxCurve* c : {&v.x, &v.y, &v.z}) ScaleMinMaxCurve(*c, s);
    }
    if (o.clampVelocity) {
        auto& l = ps.limitVelocityOverLifetime;
        for (MinMaxCurve* c : {&l.limit, &l.limitX, &l.limitY, &l.limitZ}) ScaleMinMaxCurve(*c, s);
    }
    if (o.force) {
        auto& f = ps.forceOverLifetime;
        for (MinMaxCurve* c : {&f.x, &f.y, &f.z}) ScaleMinMaxCurve(*c, s);
    }
}

void ParticleScaler::Scale(ParticleSystem* particles, float scale, bool includeChildren,
                           const ParticleScalerOptions& options) {
    if (!particles || particles->IsDestroyed()) return;
    ScaleSystem(*particles, scale, options);
    if (!includeChildren) return;
    for (auto* c : particles->gameObject()->GetComponentsInChildren(ParticleSystem::StaticType(), true)) {
        // The search can return the starting system too; without this test it would be scaled
        // twice, by 4 for a factor of 2, and its own position would move.
        if (c == particles) continue;
        auto* ps = static_cast<ParticleSystem*>(c);
        ScaleSystem(*ps, scale, options);
        Transform* t = ps->transform();
        // Local positions are scaled because the transforms' own scales stay as they are;
        // otherwise larger effects would keep their old spacing.
        t->SetLocalPosition(t->localPosition() * scale);
    }
}

void ParticleScaler::ScaleByTransform(ParticleSystem* particles, float scale, bool includeChildren) {
    if (!particles || particles->IsDestroyed()) return;
    particles->main.scalingMode = ParticleSystemScalingMode::Hierarchy;
    if (includeChildren)
        for (auto* c : particles->gameObject()->GetComponentsInChildren(ParticleSystem::StaticType(), true))
            static_cast<ParticleSystem*>(c)->main.scalingMode = ParticleSystemScalingMode::Hierarchy;
    Transform* t = particles->transform();
    // Only the starting transform is multiplied; children inherit it through the hierarchy, so
    // scaling them as well would apply the factor repeatedly.
    t->SetLocalScale(t->localScale() * scale);
}

}  // namespace qel::Extensions
