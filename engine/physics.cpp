/*
 * Hands contact and animation events to the behaviours of one game object. The Raise functions
 * differ only in the callback they name; all go through Deliver, which picks the receivers and
 * calls them one after another before returning.
 */
#include "engine/physics.h"

#include <vector>

#include "engine/animation_events.h"
#include "engine/console.h"

namespace engine {

ENGINE_DEFINE_TYPE(Collider, Component)
ENGINE_DEFINE_TYPE(Collider2D, Component)

namespace {

// Each receiver is addressed by handle: a handler may destroy the others.
template <class Fn>
void Deliver(GameObject* go, Fn&& fn) {
    // A null, destroyed or inactive object receives nothing.
    if (!go || go->IsDestroyed() || !go->activeInHierarchy()) return;
    std::vector<Ref<MonoBehaviour>> targets;
    // The receivers are fixed before the first call, so a behaviour added by a handler misses this
    // event.
    for (auto* b : go->GetComponents<MonoBehaviour>()) targets.emplace_back(b);
    for (auto& r : targets) {
        MonoBehaviour* b = r.get();
        // Checked again right before each call, since an earlier handler may have disabled this
        // behaviour.
        if (!b || b->IsDestroyed() || !b->isActiveAndEnabled()) continue;
        try {
            fn(b);
        } catch (const std::exception& e) {
            // Logging here lets the remaining behaviours still get the event after one handler
            // throws.
            Console::LogException(e.what());
        }
    }
}

}  // namespace

void Physics::RaiseTriggerEnter(GameObject* go, Collider* other) {
    // Capturing by reference works because Deliver runs the lambda before it returns.
    Deliver(go, [&](MonoBehaviour* b) { b->OnTriggerEnter(other); });
}
void Physics::RaiseTriggerExit(GameObject* go, Collider* other) {
    Deliver(go, [&](MonoBehaviour* b) { b->OnTriggerExit(other); });
}
void Physics::RaiseCollisionEnter(GameObject* go, const Collision& c) {
    Deliver(go, [&](MonoBehaviour* b) { b->OnCollisionEnter(c); });
}
void Physics::RaiseCollisionExit(GameObject* go, const Collision& c) {
    Deliver(go, [&](MonoBehaviour* b) { b->OnCollisionExit(c); });
}
void Physics::RaiseTriggerEnter2D(GameObject* go, Collider2D* other) {
    Deliver(go, [&](MonoBehaviour* b) { b->OnTriggerEnter2D(other); });
}
void Physics::RaiseTriggerExit2D(GameObject* go, Collider2D* other) {
    Deliver(go, [&](MonoBehaviour* b) { b->OnTriggerExit2D(other); });
}
void Physics::RaiseCollisionEnter2D(GameObject* go, const Collision2D& c) {
    Deliver(go, [&](MonoBehaviour* b) { b->OnCollisionEnter2D(c); });
}
void Physics::RaiseCollisionExit2D(GameObject* go, const Collision2D& c) {
    Deliver(go, [&](MonoBehaviour* b) { b->OnCollisionExit2D(c); });
}

// Animation events follow the same receiver rules as contacts.
void AnimationEvents::Raise(GameObject* go, const AnimationEvent& e) {
    Deliver(go, [&](MonoBehaviour* b) { b->OnAnimationEvent(e); });
}

}  // namespace engine
