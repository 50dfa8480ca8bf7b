// Animation clips and animator controllers, as data the animators play.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/animation_event.h"
#include "engine/assets/asset.h"

namespace engine {

struct Keyframe {
    float time = 0, value = 0;
};

// Value of a key list at t (linear between keys, held outside).
float EvaluateKeys(const std::vector<Keyframe>& keys, float t);

// One animated property of an object below the animated root.
struct AnimationCurveBinding {
    std::string path;      // "a/b" from the animated root, "" for the root
    std::string property;  // "localPosition.x", "m_Color.a", ...
    std::vector<Keyframe> keys;
};

enum class WrapMode { Default = 0, Once = 1, Loop = 2, PingPong = 4, ClampForever = 8 };

class AnimationClip : public Asset {
    ENGINE_OBJECT(AnimationClip)
  public:
    using Asset::Asset;
    float length = 0;
    float frameRate = 30;
    WrapMode wrapMode = WrapMode::Default;
    bool legacy = false;
    std::vector<AnimationEvent> events;
    std::vector<AnimationCurveBinding> curves;

  protected:
    void ReleaseData() override {
        events.clear();
        curves.clear();
    }
};

enum class AnimatorControllerParameterType { Float = 1, Int = 3, Bool = 4, Trigger = 9 };

struct AnimatorControllerParameter {
    std::string name;
    AnimatorControllerParameterType type = AnimatorControllerParameterType::Trigger;
    float defaultFloat = 0;
    int defaultInt = 0;
    bool defaultBool = false;
};

struct AnimatorState {
    std::string name;
    std::shared_ptr<AnimationClip> motion;
    float speed = 1;
};

// A transition taken when its trigger is set ("from" empty: any state).
struct AnimatorTransition {
    std::string from, to, trigger;
};

class RuntimeAnimatorController : public Asset {
    ENGINE_OBJECT(RuntimeAnimatorController)
  public:
    using Asset::Asset;
    std::vector<AnimatorControllerParameter> parameters;
    std::vector<AnimatorState> states;
    std::vector<AnimatorTransition> transitions;
    std::string defaultState;
    // Names of the trigger parameters, in declaration order.
    std::vector<std::string> triggers() const;
    std::vector<std::shared_ptr<AnimationClip>> animationClips() const;
    const AnimatorState* FindState(const std::string& stateName) const;

  protected:
    void ReleaseData() override {
        states.clear();
        transitions.clear();
    }
};

}  // namespace engine
