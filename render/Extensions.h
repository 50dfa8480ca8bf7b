// Name-based lookups and transform shortcuts on components, scene objects
// and transforms, and the particle scaling shortcuts.
#pragma once

#include <string>
#include <vector>

#include "engine/render/particle_system.h"
#include "engine/scene.h"
#include "render/ParticleScaler.h"

namespace qel::Extensions {

// Shared by the three receivers: the node at a "/" path below `root`.
engine::Transform* NodeAt(engine::Transform* root, const std::string& name);
// Finds the node as NodeAt does, then takes the component of that type on the node itself. Null
// when the root, the node, the type or the component is missing.
engine::Component* ComponentAt(engine::Transform* root, const std::string& name,
                               const engine::TypeInfo* type);
// For callers that have a type's name and not its TypeInfo; the name is looked up on each call, so
// the overload above suits repeated use.
engine::Component* ComponentAt(engine::Transform* root, const std::string& name, const std::string& typeName);

// The base of the three receivers: ComponentExtensions forwards most of its calls here, and a
// change in null handling shows there too.
class TransformExtensions {
  public:
    static engine::Transform* NodeByName(engine::Transform* t, const std::string& name);
    // `name` is a path below t, not the name of t; the component is then looked for on the node
    // found.
    static engine::Component* ComponentByName(engine::Transform* t, const std::string& name,
                                              const engine::TypeInfo* type);
    static engine::Component* ComponentByName(engine::Transform* t, const std::string& name,
                                              const std::string& typeName);
    // Despite its name it takes no name: it returns every component of the type on t's own object,
    // and an empty list for a null t or type.
    static std::vector<engine::Component*> ComponentsByName(engine::Transform* t,
                                                            const engine::TypeInfo* type);
    // Adds without checking for an existing one; AttachComponent on the other two receivers reuses
    // what is there.
    static engine::Component* AddComponent(engine::Transform* t, const engine::TypeInfo* type);
    static engine::Component* GetComponent(engine::Transform* t, const engine::TypeInfo* type);
    static engine::Component* GetComponent(engine::Transform* t, const std::string& typeName);
    // Switches the whole scene object, not just the transform, so its other components are
    // affected too.
    static void SetActive(engine::Transform* t, bool active);
    // Sets all three axes at once; to change one, read the others with GetLocalPosition and pass
    // them back.
    static void SetLocalPosition(engine::Transform* t, float x, float y, float z);
    static void SetLocalScale(engine::Transform* t, float x, float y, float z);
    // Three numbers out, as scripts take them.
    static void GetPosition(engine::Transform* t, float& x, float& y, float& z);
    static void GetLocalPosition(engine::Transform* t, float& x, float& y, float& z);
    // Outputs become 0 for a null t, so a zero result alone does not prove that t exists.
    static void GetLocalEulerAngles(engine::Transform* t, float& x, float& y, float& z);
    static void SetLocalEulerAngles(engine::Transform* t, float x, float y, float z);
};

// The same calls starting from any component: each works on the object that carries c, so two
// components of one object give the same results.
class ComponentExtensions {
  public:
    static engine::Transform* NodeByName(engine::Component* c, const std::string& name);
    static engine::Component* ComponentByName(engine::Component* c, const std::string& name,
                                              const engine::TypeInfo* type);
    static engine::Component* ComponentByName(engine::Component* c, const std::string& name,
                                              const std::string& typeName);
    static std::vector<engine::Component*> ComponentsByName(engine::Component* c,
                                                            const engine::TypeInfo* type);
    // Adds a sibling next to c, even if the object already has a component of that type.
    static engine::Component* AddComponent(engine::Component* c, const engine::TypeInfo* type);
    static engine::Component* GetComponent(engine::Component* c, const engine::TypeInfo* type);
    static engine::Component* GetComponent(engine::Component* c, const std::string& typeName);
    // Acts on c's scene object, not on c alone; every other component there is switched with it.
    static void SetActive(engine::Component* c, bool active);
    static void SetLocalPosition(engine::Component* c, float x, float y, float z);
    static void SetLocalScale(engine::Component* c, float x, float y, float z);
    // The existing component of the type, else a new one.
    static engine::Component* AttachComponent(engine::Component* c, const engine::TypeInfo* type);
    // Destroys one component of the type on c's object, and does nothing if there is none.
    static void RemoveComponent(engine::Component* c, const engine::TypeInfo* type);
};

// The same shortcuts for a scene object. Plain add, get and activate calls are absent here because
// the scene object has them itself.
class GameObjectExtensions {
  public:
    static engine::Transform* NodeByName(engine::GameObject* go, const std::string& name);
    static engine::Component* ComponentByName(engine::GameObject* go, const std::string& name,
                                              const engine::TypeInfo* type);
    static engine::Component* ComponentByName(engine::GameObject* go, const std::string& name,
                                              const std::string& typeName);
    // Own components of go, with no name involved and no search below it.
    static std::vector<engine::Component*> ComponentsByName(engine::GameObject* go,
                                                            const engine::TypeInfo* type);
    static void SetLocalPosition(engine::GameObject* go, float x, float y, float z);
    static void SetLocalScale(engine::GameObject* go, float x, float y, float z);
    // Reuses a component of the type if go has one, so it can be called repeatedly; null if go or
    // the type is null.
    static engine::Component* AttachComponent(engine::GameObject* go, const engine::TypeInfo* type);
    static void RemoveComponent(engine::GameObject* go, const engine::TypeInfo* type);
};

// Puts ParticleScaler's calls beside the other shortcuts; the arguments pass through unchanged, so
// the scaling rules and null handling are the scaler's own.
class ParticleExtensions {
  public:
    static void Scale(engine::ParticleSystem* particles, float scale, bool includeChildren) {
        ParticleScaler::Scale(particles, scale, includeChildren);
    }
    // Reaches a different scaler routine from Scale, with the same arguments, so the two are not
    // interchangeable.
    static void ScaleByTransform(engine::ParticleSystem* particles, float scale, bool includeChildren) {
        ParticleScaler::ScaleByTransform(particles, scale, includeChildren);
    }
};

class ParticleCurveExtensions {
  public:
    // The curve is taken by reference, so the scaler works on the caller's own curve, not on a
    // copy.
    static void Scale(engine::MinMaxCurve& curve, float scale) {
        ParticleScaler::ScaleMinMaxCurve(curve, scale);
    }
};

}  // namespace qel::Extensions
