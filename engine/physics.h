// Physics contacts in 3-D and 2-D. There is no simulation in the stand-in:
// whoever decides that two objects touch raises the events on the objects,
// and every active behaviour of the object receives them.
#pragma once

#include "engine/math.h"
#include "engine/scene.h"

namespace engine {

class Collider : public Component {
    ENGINE_OBJECT(Collider)
  public:
    bool isTrigger = false;
    bool enabled = true;
};

class Collider2D : public Component {
    ENGINE_OBJECT(Collider2D)
  public:
    bool isTrigger = false;
    bool enabled = true;
};

// A collision as the receiving object sees it: the other object and its collider.
struct Collision {
    GameObject* gameObject = nullptr;
    Collider* collider = nullptr;
    Vector3 relativeVelocity{};
};

struct Collision2D {
    GameObject* gameObject = nullptr;
    Collider2D* collider = nullptr;
    Collider2D* otherCollider = nullptr;
    Vector2 relativeVelocity{};
};

struct Physics {
    // Trigger overlap: `other` is the other object's collider.
    static void RaiseTriggerEnter(GameObject* go, Collider* other);
    static void RaiseTriggerExit(GameObject* go, Collider* other);
    static void RaiseCollisionEnter(GameObject* go, const Collision& c);
    static void RaiseCollisionExit(GameObject* go, const Collision& c);
    static void RaiseTriggerEnter2D(GameObject* go, Collider2D* other);
    static void RaiseTriggerExit2D(GameObject* go, Collider2D* other);
    static void RaiseCollisionEnter2D(GameObject* go, const Collision2D& c);
    static void RaiseCollisionExit2D(GameObject* go, const Collision2D& c);
};

}  // namespace engine
