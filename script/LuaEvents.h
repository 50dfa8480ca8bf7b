// Components forwarding engine events of their object to a script callback.
#pragma once

#include <string>

#include "engine/animation_events.h"
#include "engine/physics.h"
#include "engine/scene.h"
#include "support/Callback.h"

namespace qel {

// Animation event markers that name "AnimationEvent" reach the script.
class LuaAnimationEvent : public engine::MonoBehaviour {
    ENGINE_OBJECT(LuaAnimationEvent)
  public:
    using StringDelegate = qel::Callback<void(const std::string& eventName)>;
    StringDelegate mAnimationEvent;

    void AnimationEvent(const std::string& eventName);
    void OnAnimationEvent(const engine::AnimationEvent& e) override;
    void OnDestroy() override;
};

// Trigger and collision contacts (3-D and 2-D) reach the script with the
// other object and the event's name.
class LuaCollisionTriggerEvent : public engine::MonoBehaviour {
    ENGINE_OBJECT(LuaCollisionTriggerEvent)
  public:
    using StringDelegate = qel::Callback<void(engine::GameObject* otherGo, const std::string& eventName)>;
    StringDelegate mAnimationEvent;

    void SendAnimationEvent(engine::GameObject* go, const std::string& eventName);
    void OnTriggerEnter(engine::Collider* other) override;
    void OnTriggerExit(engine::Collider* other) override;
    void OnCollisionEnter(const engine::Collision& c) override;
    void OnCollisionExit(const engine::Collision& c) override;
    void OnTriggerEnter2D(engine::Collider2D* other) override;
    void OnTriggerExit2D(engine::Collider2D* other) override;
    void OnCollisionEnter2D(const engine::Collision2D& c) override;
    void OnCollisionExit2D(const engine::Collision2D& c) override;
    void OnDestroy() override;
};

}  // namespace qel
