// qel.Extensions for scripts: static classes, and the same operations as
// methods on components, scene objects and transforms where those do not
// have a member of that name already. A type argument is a class table or a
// type name, so one registration serves both forms.
#include "render/Extensions.h"
#include "script/bind/Registry.h"

namespace qel::lua {

namespace {
using namespace engine;
using namespace qel::Extensions;

using CE = ComponentExtensions;
using GE = GameObjectExtensions;
using TE = TransformExtensions;
using TypeArg = const TypeInfo*;
using Name = const std::string&;

// Gives the binder one plain function with a fixed signature: receiver, name, then the type as a
// TypeInfo pointer. The result comes back as the base Component pointer whatever type was asked
// for. The other wrappers that take a TypeArg follow the same pattern.
Component* CByType(Component* c, Name n, TypeArg t) {
    return CE::ComponentByName(c, n, t);
}
Component* CGet(Component* c, TypeArg t) {
    return CE::GetComponent(c, t);
}
Component* GByType(GameObject* g, Name n, TypeArg t) {
    return GE::ComponentByName(g, n, t);
}
Component* TByType(Transform* x, Name n, TypeArg t) {
    return TE::ComponentByName(x, n, t);
}
Component* TGet(Transform* x, TypeArg t) {
    return TE::GetComponent(x, t);
}
// Registered without defaults, so a script passes the scale and the flag each time. The same holds
// for ScaleByTransform.
void PScale(ParticleSystem* p, float s, bool c) {
    ParticleExtensions::Scale(p, s, c);
}
void PScaleByTransform(ParticleSystem* p, float s, bool c) {
    ParticleExtensions::ScaleByTransform(p, s, c);
}

// Compares the name with the members the builder lists at the moment of the call. The answer
// therefore depends on what was bound to the class before this export runs; a member bound later
// is not seen.
template <class T>
bool Has(ClassBuilder<T>& b, const std::string& name) {
    for (auto& m : b.info()->members)
        if (m->name == name) return true;
    return false;
}
}  // namespace

void LuaExport_Extensions(Registry& r) {
    auto x = r.ns("qel.Extensions");
    // In this static form the receiver is an ordinary first argument, as in
    // ComponentExtensions.NodeByName(c, name). No Has check is needed here, since these names live
    // in their own classes under qel.Extensions.
    x.cls<CE>("ComponentExtensions")
        .method<&CE::NodeByName>("NodeByName")
        .method<&CByType>("ComponentByName")
        .method<&CE::ComponentsByName>("ComponentsByName")
        .method<&CE::AddComponent>("AddComponent")
        .method<&CGet>("GetComponent")
        .method<&CE::SetActive>("SetActive")
        .method<&CE::SetLocalPosition>("SetLocalPosition")
        .method<&CE::SetLocalScale>("SetLocalScale")
        .method<&CE::AttachComponent>("AttachComponent")
        .method<&CE::RemoveComponent>("RemoveComponent");
    // The set differs from the component one: AddComponent, GetComponent and SetActive are not
    // bound for scene objects here.
    x.cls<GE>("GameObjectExtensions")
        .method<&GE::NodeByName>("NodeByName")
        .method<&GByType>("ComponentByName")
        .method<&GE::ComponentsByName>("ComponentsByName")
        .method<&GE::SetLocalPosition>("SetLocalPosition")
        .method<&GE::SetLocalScale>("SetLocalScale")
        .method<&GE::AttachComponent>("AttachComponent")
        .method<&GE::RemoveComponent>("RemoveComponent");
    // The widest of the node sets: on top of the lookups and setters it carries the position and
    // Euler angle getters, which are also added to Transform itself further down.
    x.cls<TE>("TransformExtensions")
        .method<&TE::NodeByName>("NodeByName")
        .method<&TByType>("ComponentByName")
        .method<&TE::ComponentsByName>("ComponentsByName")
        .method<&TE::AddComponent>("AddComponent")
        .method<&TGet>("GetComponent")
        .method<&TE::SetActive>("SetActive")
        .method<&TE::SetLocalPosition>("SetLocalPosition")
        .method<&TE::SetLocalScale>("SetLocalScale")
        .method<&TE::GetPosition>("GetPosition")
        .method<&TE::GetLocalPosition>("GetLocalPosition")
        .method<&TE::GetLocalEulerAngles>("GetLocalEulerAngles")
        .method<&TE::SetLocalEulerAngles>("SetLocalEulerAngles");
    x.cls<ParticleExtensions>("ParticleExtensions")
        .method<&PScale>("Scale")
        .method<&PScaleByTransform>("ScaleByTransform");

    // The extension calls as methods of their receivers.
    auto comp = r.cls<Component>("Component");
    // Each name is tested on its own, so a member that Component already has keeps its meaning and
    // the rest are still added. If SetActive is already there, for example, that one is skipped
    // and the other seven go in. AddComponent and GetComponent are left to the static form.
    if (!Has(comp, "NodeByName")) comp.ext<&CE::NodeByName>("NodeByName");
    if (!Has(comp, "ComponentByName")) comp.ext<&CByType>("ComponentByName");
    if (!Has(comp, "ComponentsByName")) comp.ext<&CE::ComponentsByName>("ComponentsByName");
    if (!Has(comp, "AttachComponent")) comp.ext<&CE::AttachComponent>("AttachComponent");
    if (!Has(comp, "RemoveComponent")) comp.ext<&CE::RemoveComponent>("RemoveComponent");
    if (!Has(comp, "SetActive")) comp.ext<&CE::SetActive>("SetActive");
    if (!Has(comp, "SetLocalPosition")) comp.ext<&CE::SetLocalPosition>("SetLocalPosition");
    if (!Has(comp, "SetLocalScale")) comp.ext<&CE::SetLocalScale>("SetLocalScale");
    // Same guard for scene objects, using the GameObject versions so that the receiver type
    // matches. Seven names are tried, and SetActive is not among them.
    auto go = r.cls<GameObject>("GameObject");
    if (!Has(go, "NodeByName")) go.ext<&GE::NodeByName>("NodeByName");
    if (!Has(go, "ComponentByName")) go.ext<&GByType>("ComponentByName");
    if (!Has(go, "ComponentsByName")) go.ext<&GE::ComponentsByName>("ComponentsByName");
    if (!Has(go, "AttachComponent")) go.ext<&GE::AttachComponent>("AttachComponent");
    if (!Has(go, "RemoveComponent")) go.ext<&GE::RemoveComponent>("RemoveComponent");
    if (!Has(go, "SetLocalPosition")) go.ext<&GE::SetLocalPosition>("SetLocalPosition");
    if (!Has(go, "SetLocalScale")) go.ext<&GE::SetLocalScale>("SetLocalScale");
    // Transform gets just the four position and angle calls as methods here; the other
    // TransformExtensions calls are bound in the static form alone.
    auto tr = r.cls<Transform>("Transform");
    if (!Has(tr, "GetPosition")) tr.ext<&TE::GetPosition>("GetPosition");
    if (!Has(tr, "GetLocalPosition")) tr.ext<&TE::GetLocalPosition>("GetLocalPosition");
    if (!Has(tr, "GetLocalEulerAngles")) tr.ext<&TE::GetLocalEulerAngles>("GetLocalEulerAngles");
    if (!Has(tr, "SetLocalEulerAngles")) tr.ext<&TE::SetLocalEulerAngles>("SetLocalEulerAngles");
}

QEL_LUA_EXPORT(Extensions)

}  // namespace qel::lua
