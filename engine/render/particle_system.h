// A seeded particle system: the same seed and time steps give the same
// particles. Modules hold the values the content sets; the simulation uses
// start values, emission, shape (sphere, circle, box, cone as a radius),
// velocity, limit-velocity and force modules.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/assets/animation_clip.h"
#include "engine/render/renderer.h"

namespace engine {

enum class ParticleSystemCurveMode { Constant = 0, Curve = 1, TwoCurves = 2, TwoConstants = 3 };

struct MinMaxCurve {
    ParticleSystemCurveMode mode = ParticleSystemCurveMode::Constant;
    float constant = 0, constantMin = 0, constantMax = 0;
    float curveMultiplier = 1;
    std::vector<Keyframe> curve, curveMin, curveMax;  // time 0..1
    MinMaxCurve() = default;
    MinMaxCurve(float c)
        : constant(c), constantMin(c), constantMax(c) {}  // NOLINT: implicit like the engine's
    MinMaxCurve(float lo, float hi)
        : mode(ParticleSystemCurveMode::TwoConstants), constantMin(lo), constantMax(hi) {}
    // Value at normalised time t with the random fraction r (0..1).
    float Evaluate(float t, float r = 0.5f) const;
};

enum class ParticleSystemSimulationSpace { Local = 0, World = 1 };
enum class ParticleSystemScalingMode { Hierarchy = 0, Local = 1, Shape = 2 };
enum class ParticleSystemShapeType { Sphere = 0, Cone = 4, Box = 5, Circle = 10 };

struct Particle {
    Vector3 position, velocity;
    float startLifetime = 1, remainingLifetime = 1;
    float startSize = 1;
    Color32 startColor{255, 255, 255, 255};
};

class ParticleSystem : public MonoBehaviour {
    ENGINE_OBJECT(ParticleSystem)
  public:
    struct MainModule {
        float duration = 5;
        bool loop = true;
        bool playOnAwake = true;
        MinMaxCurve startLifetime{5.0f}, startSpeed{5.0f}, startSize{1.0f}, startDelay{0.0f};
        MinMaxCurve startSizeX{1.0f}, startSizeY{1.0f}, startSizeZ{1.0f};
        bool startSize3D = false;
        MinMaxCurve gravityModifier{0.0f};
        Color startColor = Color::white();
        int maxParticles = 1000;
        ParticleSystemSimulationSpace simulationSpace = ParticleSystemSimulationSpace::Local;
        ParticleSystemScalingMode scalingMode = ParticleSystemScalingMode::Local;
        float simulationSpeed = 1;
    } main;
    struct EmissionModule {
        bool enabled = true;
        MinMaxCurve rateOverTime{10.0f};
        MinMaxCurve rateOverDistance{0.0f};
    } emission;
    struct ShapeModule {
        bool enabled = true;
        ParticleSystemShapeType shapeType = ParticleSystemShapeType::Cone;
        float radius = 1, angle = 25, length = 5;
        Vector3 position{}, scale{1, 1, 1}, boxThickness{};
    } shape;
    struct VelocityOverLifetimeModule {
        bool enabled = false;
        MinMaxCurve x{0.0f}, y{0.0f}, z{0.0f};
        MinMaxCurve speedModifier{1.0f};
    } velocityOverLifetime;
    struct LimitVelocityOverLifetimeModule {
        bool enabled = false;
        MinMaxCurve limit{1.0f}, limitX{1.0f}, limitY{1.0f}, limitZ{1.0f};
        float dampen = 1;
    } limitVelocityOverLifetime;
    struct ForceOverLifetimeModule {
        bool enabled = false;
        MinMaxCurve x{0.0f}, y{0.0f}, z{0.0f};
    } forceOverLifetime;

    uint32_t randomSeed = 0;
    bool useAutoRandomSeed = false;  // seeds stay fixed so that runs repeat

    void Awake() override;
    void Update() override;
    void Play();
    void Stop();
    void Clear();
    // Advances by t seconds; with restart, from time 0 with the seed.
    void Simulate(float t, bool withChildren = false, bool restart = true);
    bool isPlaying() const { return playing_; }
    float time() const { return time_; }
    int particleCount() const { return static_cast<int>(particles_.size()); }
    const std::vector<Particle>& particles() const { return particles_; }

  private:
    void Step(float dt);
    float Random01();
    std::vector<Particle> particles_;
    bool playing_ = false;
    float time_ = 0, emitCarry_ = 0;
    uint32_t rng_ = 1;
};

// Draws the particles of the system on its object as camera-facing quads
// (in the xy plane of the world).
class ParticleSystemRenderer : public Renderer {
    ENGINE_OBJECT(ParticleSystemRenderer)
  public:
    std::shared_ptr<Material> trailMaterial;
    void BuildGeometry(std::vector<RenderPiece>& out) override;
};

}  // namespace engine
