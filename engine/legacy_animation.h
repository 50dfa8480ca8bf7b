// The legacy animation component: named clip states sampled onto the
// object's hierarchy (local position, scale, rotation angles, active flag).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/assets/animation_clip.h"
#include "engine/scene.h"

namespace engine {

struct AnimationState {
    std::string name;
    std::shared_ptr<AnimationClip> clip;
    float time = 0, speed = 1, weight = 0;
    bool enabled = false;
    float length() const { return clip ? clip->length : 0; }
};

class Animation : public MonoBehaviour {
    ENGINE_OBJECT(Animation)
  public:
    std::shared_ptr<AnimationClip> clip;  // the default clip
    bool playAutomatically = true;

    void AddClip(const std::shared_ptr<AnimationClip>& c, const std::string& name);
    void RemoveClip(const std::string& name);
    void RemoveClip(const std::shared_ptr<AnimationClip>& c);
    int GetClipCount() const { return static_cast<int>(states_.size()); }
    AnimationState* operator[](const std::string& name);
    std::vector<AnimationState*> states();
    bool Play(const std::string& name = {});
    void Stop();
    bool isPlaying() const { return playing_ != nullptr; }
    // Applies every enabled state at its time.
    void Sample();
    int sampleCount() const { return samples_; }

    void Start() override;
    void Update() override;

  private:
    std::vector<std::unique_ptr<AnimationState>> states_;
    AnimationState* playing_ = nullptr;
    int samples_ = 0;
};

}  // namespace engine
