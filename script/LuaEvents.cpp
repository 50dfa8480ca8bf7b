/*
 * Passes engine callbacks on to the one script callback each component holds. The animation
 * component filters by marker name and hands over the marker's string, while the contact handlers
 * all go through SendAnimationEvent with the other object and their own name. With no callback set
 * an event is dropped, and OnDestroy clears the callback so that later events end the same way.
 */
#include "script/LuaEvents.h"

namespace qel {

ENGINE_DEFINE_TYPE(LuaAnimationEvent, engine::MonoBehaviour)
ENGINE_DEFINE_TYPE(LuaCollisionTriggerEvent, engine::MonoBehaviour)

void LuaAnimationEvent::AnimationEvent(const std::string& eventName) {
    if (mAnimationEvent) mAnimationEvent(eventName);
}

void LuaAnimationEvent::OnAnimationEvent(const engine::AnimationEvent& e) {
    // The marker's function name selects the route, and its string parameter is what the script
    // receives as the event name.
    if (e.functionName == "AnimationEvent") AnimationEvent(e.stringParameter);
}

void LuaAnimationEvent::OnDestroy() {
    mAnimationEvent = nullptr;
}

void LuaCollisionTriggerEvent::SendAnimationEvent(engine::GameObject* go, const std::string& eventName) {
    if (mAnimationEvent) mAnimationEvent(go, eventName);
}

namespace {
template <class C>
engine::GameObject* OwnerOf(C* c) {
    // A missing collider becomes a null object, so the script is still told of the event.
    return c ? c->gameObject() : nullptr;
}
}  // namespace

void LuaCollisionTriggerEvent::OnTriggerEnter(engine::Collider* other) {
    SendAnimationEvent(OwnerOf(other), "OnTriggerEnter");
}
void LuaCollisionTriggerEvent::OnTriggerExit(engine::Collider* other) {
    SendAnimationEvent(OwnerOf(other), "OnTriggerExit");
}
void LuaCollisionTriggerEvent::OnCollisionEnter(const engine::Collision& c) {
    // A collision carries the other object itself, so no OwnerOf look-up is needed here.
    SendAnimationEvent(c.gameObject, "OnCollisionEnter");
}
void LuaCollisionTriggerEvent::OnCollisionExit(const engine::Collision& c) {
    SendAnimationEvent(c.gameObject, "OnCollisionExit");
}
void LuaCollisionTriggerEvent::OnTriggerEnter2D(engine::Collider2D* other) {
    SendAnimationEvent(OwnerOf(other), "OnTriggerEnter2D");
}
void LuaCollisionTriggerEvent::OnTriggerExit2D(engine::Collider2D* other) {
    SendAnimationEvent(OwnerOf(other), "OnTriggerExit2D");
}
void LuaCollisionTriggerEvent::OnCollisionEnter2D(const engine::Collision2D& c) {
    SendAnimationEvent(c.gameObject, "OnCollisionEnter2D");
}
void LuaCollisionTriggerEvent::OnCollisionExit2D(const engine::Collision2D& c) {
    SendAnimationEvent(c.gameObject, "OnCollisionExit2D");
}
void LuaCollisionTriggerEvent::OnDestroy() {
    mAnimationEvent = nullptr;
}

}  // namespace qel
