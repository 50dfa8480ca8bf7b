/*
 * Simulates particles in small time steps and turns the live ones into quads. Update and Simulate
 * both go through Step, which moves and ages the particles, removes the expired ones and then
 * emits new ones. Every random value comes from rng_, which Play seeds, so the number and order of
 * Random01 calls are part of the result. ParticleSystemRenderer reads the particle list and adds
 * four vertices and six indices for each one.
 */
#include "engine/render/particle_system.h"

#include <algorithm>
#include <cmath>

#include "engine/player.h"
#include "engine/render/sprite_renderer.h"

namespace engine {

ENGINE_DEFINE_TYPE(ParticleSystem, MonoBehaviour)
ENGINE_DEFINE_TYPE(ParticleSystemRenderer, Renderer)

float MinMaxCurve::Evaluate(float t, float r) const {
    switch (mode) {
        case ParticleSystemCurveMode::Constant:
            return constant;
        case ParticleSystemCurveMode::TwoConstants:
            // With limits 2 and 6, r = 0.25 gives 3; t plays no part in this mode.
            return constantMin + (constantMax - constantMin) * r;
        case ParticleSystemCurveMode::Curve:
            return EvaluateKeys(curve, t) * curveMultiplier;
        case ParticleSystemCurveMode::TwoCurves: {
            float a = EvaluateKeys(curveMin, t), b = EvaluateKeys(curveMax, t);
            // One r serves both curves, so it picks a fixed relative height between them at time
            // t.
            return (a + (b - a) * r) * curveMultiplier;
        }
    }
    return constant;
}

float ParticleSystem::Random01() {
    // xorshift32: small, fast and the same everywhere.
    rng_ ^= rng_ << 13;
    rng_ ^= rng_ >> 17;
    rng_ ^= rng_ << 5;
    // Keeps the top 24 bits, which a float holds exactly, and divides by 2^24, so the result is at
    // least 0 and below 1.
    return static_cast<float>(rng_ >> 8) / 16777216.0f;
}

void ParticleSystem::Awake() {
    if (main.playOnAwake) Play();
}

void ParticleSystem::Play() {
    // Calling Play on a running system changes nothing. Otherwise the clock and the random
    // sequence start over, while particles still alive are kept.
    if (!playing_) {
        // Xorshift stays at zero once its state is zero, so a zero seed is replaced by a fixed
        // non-zero one.
        rng_ = randomSeed ? randomSeed : 0x9E3779B9u;
        time_ = 0;
        emitCarry_ = 0;
    }
    playing_ = true;
}

void ParticleSystem::Stop() {
    playing_ = false;
}
void ParticleSystem::Clear() {
    particles_.clear();
}

void ParticleSystem::Simulate(float t, bool withChildren, bool restart) {
    if (restart) {
        particles_.clear();
        // Play resets the clock and the seed only while the system is not playing, so the flag is
        // cleared first.
        playing_ = false;
        Play();
    }
    const float step = 1.0f / 60.0f;
    while (t > 0) {
        // The last step takes the remainder: 0.04 s runs as two steps of 1/60 s and one of about
        // 0.0067 s.
        float dt = std::min(step, t);
        Step(dt);
        t -= dt;
    }
    if (withChildren)
        for (auto* c : gameObject()->GetComponentsInChildren(ParticleSystem::StaticType(), true))
            if (c != this) static_cast<ParticleSystem*>(c)->Simulate(t, false, restart);
}

void ParticleSystem::Update() {
    if (playing_) Step(Time::deltaTime() * main.simulationSpeed);
}

void ParticleSystem::Step(float dt) {
    if (dt <= 0) return;
    // Position within the current cycle: with duration 5, time 12 gives 0.4.
    float nt = main.duration > 0 ? std::fmod(time_, main.duration) / main.duration : 0;
    for (auto& p : particles_) {
        // Age from 0 at birth to 1 at death: 3 s left of 4 gives 0.25.
        float life = p.startLifetime > 0 ? 1 - p.remainingLifetime / p.startLifetime : 1;
        Vector3 v = p.velocity;
        if (forceOverLifetime.enabled)
            p.velocity =
                p.velocity + Vector3{forceOverLifetime.x.Evaluate(life), forceOverLifetime.y.Evaluate(life),
                                     forceOverLifetime.z.Evaluate(life)} *
                                 dt;
        float g = main.gravityModifier.Evaluate(nt);
        if (g != 0) p.velocity.y -= 9.81f * g * dt;
        v = p.velocity;
        if (velocityOverLifetime.enabled)
            v = v + Vector3{velocityOverLifetime.x.Evaluate(life), velocityOverLifetime.y.Evaluate(life),
                            velocityOverLifetime.z.Evaluate(life)};
        if (limitVelocityOverLifetime.enabled) {
            float lim = limitVelocityOverLifetime.limit.Evaluate(life), m = v.Magnitude();
            if (m > lim && m > 0) {
                // Dampen is the share of the excess speed removed in a step: limit 2, speed 6 and
                // dampen 0.5 keep 4.
                float keep = lim + (m - lim) * (1 - limitVelocityOverLifetime.dampen);
                v = v * (keep / m);
                p.velocity = v;
            }
        }
        p.position = p.position + v * dt;
        p.remainingLifetime -= dt;
    }
    // Runs before emission, so expired particles free their places under maxParticles within the
    // same step.
    std::erase_if(particles_, [](const Particle& p) { return p.remainingLifetime <= 0; });
    if (!playing_) return;
    if (!main.loop && time_ >= main.duration) {
        playing_ = false;
        return;
    }
    time_ += dt;
    if (emission.enabled) {
        // The fraction left over carries to the next step: 10 per second at 1/60 s adds about
        // 0.167, so a particle appears roughly every sixth step. Random01 is drawn even for a
        // constant rate, and removing that call would shift all later random values.
        emitCarry_ += emission.rateOverTime.Evaluate(nt, Random01()) * dt;
        while (emitCarry_ >= 1) {
            emitCarry_ -= 1;
            // The carry has already been reduced here, so births missed at the limit are lost and
            // do not burst out later.
            if (static_cast<int>(particles_.size()) >= main.maxParticles) continue;
            Particle p;
            Vector3 dir{0, 0, 1};
            if (shape.enabled) {
                // The square root spreads points evenly over the disc's area; a plain random
                // radius would crowd the centre.
                float a = Random01() * 6.2831853f, r = std::sqrt(Random01()) * shape.radius;
                Vector3 off{std::cos(a) * r * shape.scale.x, std::sin(a) * r * shape.scale.y, 0};
                p.position = shape.position + off;
                if (shape.shapeType == ParticleSystemShapeType::Sphere ||
                    shape.shapeType == ParticleSystemShapeType::Circle) {
                    float m = off.Magnitude();
                    // An offset of exactly zero has no direction to normalise, so such a particle
                    // goes up.
                    dir = m > 0 ? off * (1 / m) : Vector3{0, 1, 0};
                }
            }
            float r01 = Random01();
            p.velocity = dir * main.startSpeed.Evaluate(nt, r01);
            p.startLifetime = p.remainingLifetime = main.startLifetime.Evaluate(nt, Random01());
            p.startSize = main.startSize.Evaluate(nt, Random01());
            p.startColor = ToColor32(main.startColor);
            // World particles are placed once at birth and no longer follow the object; local ones
            // are transformed when drawn.
            if (main.simulationSpace == ParticleSystemSimulationSpace::World)
                p.position = transform()->TransformPoint(p.position);
            particles_.push_back(p);
        }
    }
}

void ParticleSystemRenderer::BuildGeometry(std::vector<RenderPiece>& out) {
    auto* ps = GetComponent<ParticleSystem>();
    if (!ps || ps->particles().empty()) return;
    RenderPiece p;
    p.material = sharedMaterial() ? sharedMaterial() : DefaultSpriteMaterial();
    bool world = ps->main.simulationSpace == ParticleSystemSimulationSpace::World;
    Vector3 s = transform()->lossyScale();
    for (auto& q : ps->particles()) {
        Vector3 c = world ? q.position : transform()->TransformPoint(q.position);
        float h = q.startSize * 0.5f * (world ? 1.0f : std::fabs(s.x));
        // Taken before the four pushes, so it is the index of this quad's first corner.
        auto base = static_cast<uint32_t>(p.vertices.size());
        p.vertices.push_back({{c.x - h, c.y - h, c.z}, {0, 0}, q.startColor});
        p.vertices.push_back({{c.x + h, c.y - h, c.z}, {1, 0}, q.startColor});
        p.vertices.push_back({{c.x + h, c.y + h, c.z}, {1, 1}, q.startColor});
        p.vertices.push_back({{c.x - h, c.y + h, c.z}, {0, 1}, q.startColor});
        for (uint32_t k : {0u, 1u, 2u, 2u, 3u, 0u}) p.indices.push_back(base + k);
    }
    out.push_back(std::move(p));
}

}  // namespace engine
