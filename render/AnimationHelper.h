// A legacy animation sampled at a fixed low rate, only while one of its
// renderers is visible; clips are picked at random and change at their end.
#pragma once

#include <memory>
#include <random>
#include <vector>

#include "engine/legacy_animation.h"
#include "engine/render/renderer.h"

namespace qel {

class AnimationHelper : public engine::MonoBehaviour {
    ENGINE_OBJECT(AnimationHelper)
  public:
    static inline bool AllowSampling = true;

    void Init(engine::Animation* anim, const std::vector<engine::Renderer*>& renderers, int sampleRate,
              bool randomize);
    void Update() override;

    engine::Ref<engine::Animation> animation_;
    float length_ = 0;
    int sampleRate_ = 15;
    float time_ = 0;
    int currentFrame_ = 0;
    float frameDelay_ = 1.0f / 15;
    engine::AnimationState* animationState_ = nullptr;
    std::vector<std::shared_ptr<engine::AnimationClip>> clips_;
    std::vector<engine::Ref<engine::Renderer>> renderers_;
    // Seeds the clip choice (tests fix it to repeat runs).
    void Seed(uint32_t s) { rng_.seed(s); }

  private:
    void NextClip(bool randomize);
    void SampleAt(float t);
    std::mt19937 rng_{std::random_device{}()};
};

}  // namespace qel
