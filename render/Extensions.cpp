/*
 * Gives transforms, components and scene objects the same set of shortcuts. Calls on a component
 * or scene object are first turned into its transform by T, or into its scene object for attaching
 * and removing, and then reach the shared helpers or TransformExtensions. Null is passed along
 * instead of being checked at every layer: a null receiver or type ends in a null pointer, an
 * empty list, zeros or no action. Returned pointers are plain references to scene members, not
 * something the caller is handed to free.
 */
#include "render/Extensions.h"

namespace qel::Extensions {

using namespace engine;

namespace {
// Overloaded for both receiver kinds, so the forwarding calls below read alike; null in gives null
// out, and the function called next deals with it.
Transform* T(Component* c) {
    return c ? c->transform() : nullptr;
}
Transform* T(GameObject* g) {
    return g ? g->transform() : nullptr;
}
// Looks on the transform's own object; children are not searched.
std::vector<Component*> Own(Transform* t, const TypeInfo* type) {
    return t && type ? t->gameObject()->GetComponents(*type) : std::vector<Component*>{};
}
// Asks for an existing component first, so repeated calls with one type do not pile up copies. A
// new one is created through the type's name, as AddComponent takes a name and not the type.
Component* Attach(GameObject* go, const TypeInfo* type) {
    if (!go || !type) return nullptr;
    if (Component* c = go->GetComponent(*type)) return c;
    return go->AddComponent(type->name);
}
void Remove(GameObject* go, const TypeInfo* type) {
    if (!go || !type) return;
    // One component is taken per call; if the object has several of the type, the others stay.
    if (Component* c = go->GetComponent(*type)) Object::Destroy(c);
}
}  // namespace

Transform* NodeAt(Transform* root, const std::string& name) {
    return root ? root->Find(name) : nullptr;
}
Component* ComponentAt(Transform* root, const std::string& name, const TypeInfo* type) {
    Transform* n = NodeAt(root, name);
    // A missing node and a missing component both give null, so the caller cannot tell them apart
    // here; NodeAt can be asked first where that matters.
    return n && type ? n->gameObject()->GetComponent(*type) : nullptr;
}
Component* ComponentAt(Transform* root, const std::string& name, const std::string& typeName) {
    // The name is resolved to a type once and handed to the overload above, whose null check also
    // covers a lookup that finds nothing.
    return ComponentAt(root, name, TypeInfo::Find(typeName));
}

// ---- transforms ----
Transform* TransformExtensions::NodeByName(Transform* t, const std::string& n) {
    return NodeAt(t, n);
}
Component* TransformExtensions::ComponentByName(Transform* t, const std::string& n, const TypeInfo* type) {
    return ComponentAt(t, n, type);
}
Component* TransformExtensions::ComponentByName(Transform* t, const std::string& n,
                                                const std::string& typeName) {
    return ComponentAt(t, n, typeName);
}
std::vector<Component*> TransformExtensions::ComponentsByName(Transform* t, const TypeInfo* type) {
    return Own(t, type);
}
Component* TransformExtensions::AddComponent(Transform* t, const TypeInfo* type) {
    // Unlike Attach this does not look for an existing component, so each call requests a new one.
    return t && type ? t->gameObject()->AddComponent(type->name) : nullptr;
}
Component* TransformExtensions::GetComponent(Transform* t, const TypeInfo* type) {
    return t && type ? t->gameObject()->GetComponent(*type) : nullptr;
}
Component* TransformExtensions::GetComponent(Transform* t, const std::string& typeName) {
    return GetComponent(t, TypeInfo::Find(typeName));
}
void TransformExtensions::SetActive(Transform* t, bool active) {
    if (t) t->gameObject()->SetActive(active);
}
void TransformExtensions::SetLocalPosition(Transform* t, float x, float y, float z) {
    if (t) t->SetLocalPosition({x, y, z});
}
void TransformExtensions::SetLocalScale(Transform* t, float x, float y, float z) {
    if (t) t->SetLocalScale({x, y, z});
}
namespace {
// Writes all three outputs on every path, so the callers' variables are set even when the
// transform is null.
void Out(Vector3 v, float& x, float& y, float& z) {
    x = v.x, y = v.y, z = v.z;
}
}  // namespace
void TransformExtensions::GetPosition(Transform* t, float& x, float& y, float& z) {
    // World position, where GetLocalPosition is relative to the parent. A null transform reads as
    // 0, 0, 0, the same as an object at the origin.
    Out(t ? t->position() : Vector3{}, x, y, z);
}
void TransformExtensions::GetLocalPosition(Transform* t, float& x, float& y, float& z) {
    Out(t ? t->localPosition() : Vector3{}, x, y, z);
}
void TransformExtensions::GetLocalEulerAngles(Transform* t, float& x, float& y, float& z) {
    Out(t ? t->localEulerAngles() : Vector3{}, x, y, z);
}
void TransformExtensions::SetLocalEulerAngles(Transform* t, float x, float y, float z) {
    // Angles in degrees about the three axes, relative to the parent.
    if (t) t->SetLocalEulerAngles({x, y, z});
}

// ---- components ----
Transform* ComponentExtensions::NodeByName(Component* c, const std::string& n) {
    return NodeAt(T(c), n);
}
Component* ComponentExtensions::ComponentByName(Component* c, const std::string& n, const TypeInfo* type) {
    return ComponentAt(T(c), n, type);
}
Component* ComponentExtensions::ComponentByName(Component* c, const std::string& n,
                                                const std::string& typeName) {
    return ComponentAt(T(c), n, typeName);
}
std::vector<Component*> ComponentExtensions::ComponentsByName(Component* c, const TypeInfo* type) {
    return Own(T(c), type);
}
Component* ComponentExtensions::AddComponent(Component* c, const TypeInfo* type) {
    // If c is null, T gives null and the transform version returns null, so no check is needed
    // here.
    return TransformExtensions::AddComponent(T(c), type);
}
Component* ComponentExtensions::GetComponent(Component* c, const TypeInfo* type) {
    return TransformExtensions::GetComponent(T(c), type);
}
Component* ComponentExtensions::GetComponent(Component* c, const std::string& typeName) {
    return TransformExtensions::GetComponent(T(c), typeName);
}
void ComponentExtensions::SetActive(Component* c, bool active) {
    TransformExtensions::SetActive(T(c), active);
}
void ComponentExtensions::SetLocalPosition(Component* c, float x, float y, float z) {
    TransformExtensions::SetLocalPosition(T(c), x, y, z);
}
void ComponentExtensions::SetLocalScale(Component* c, float x, float y, float z) {
    TransformExtensions::SetLocalScale(T(c), x, y, z);
}
Component* ComponentExtensions::AttachComponent(Component* c, const TypeInfo* type) {
    // Attach works on the scene object, so the new component becomes a sibling of c.
    return Attach(c ? c->gameObject() : nullptr, type);
}
void ComponentExtensions::RemoveComponent(Component* c, const TypeInfo* type) {
    // c serves only to find its object: what gets removed is the component of the given type,
    // which may be c itself.
    Remove(c ? c->gameObject() : nullptr, type);
}

// ---- scene objects ----
Transform* GameObjectExtensions::NodeByName(GameObject* go, const std::string& n) {
    return NodeAt(T(go), n);
}
Component* GameObjectExtensions::ComponentByName(GameObject* go, const std::string& n, const TypeInfo* type) {
    return ComponentAt(T(go), n, type);
}
Component* GameObjectExtensions::ComponentByName(GameObject* go, const std::string& n,
                                                 const std::string& typeName) {
    return ComponentAt(T(go), n, typeName);
}
std::vector<Component*> GameObjectExtensions::ComponentsByName(GameObject* go, const TypeInfo* type) {
    // Shares Own with the other receivers, so the result is the same as asking the object's
    // transform.
    return Own(T(go), type);
}
void GameObjectExtensions::SetLocalPosition(GameObject* go, float x, float y, float z) {
    TransformExtensions::SetLocalPosition(T(go), x, y, z);
}
void GameObjectExtensions::SetLocalScale(GameObject* go, float x, float y, float z) {
    TransformExtensions::SetLocalScale(T(go), x, y, z);
}
Component* GameObjectExtensions::AttachComponent(GameObject* go, const TypeInfo* type) {
    // Goes straight to the helper, since the receiver already is the scene object.
    return Attach(go, type);
}
void GameObjectExtensions::RemoveComponent(GameObject* go, const TypeInfo* type) {
    Remove(go, type);
}

}  // namespace qel::Extensions
