/*
 * Copies a template tree into live scene objects in two passes. Build walks the tree depth first,
 * creating objects and components and applying plain field values, while fields that point at
 * another node go into a list shared by the recursion. ResolveReferences then looks those up from
 * the new root, since a field may name a node created later than its own component. Instantiate
 * holds the root inactive across both passes and applies the template's active flag at the end.
 */
#include "engine/assets/template.h"

#include "engine/console.h"
#include "engine/scene.h"

namespace engine {

namespace {

// A field naming a node of the same template, resolved once all exist.
struct PendingReference {
    Ref<Component> receiver;
    std::string field, path, type;
};

// An object such as {"$node": "Body/Arm", "type": "Transform"} counts; one whose "$node" is not a
// string goes to the receiver as an ordinary value.
bool IsNodeReference(const FieldValue& v) {
    return v.kind == FieldValue::Kind::Object && v.Find("$node") &&
           v.Find("$node")->kind == FieldValue::Kind::String;
}

void Build(const TemplateNode& node, GameObject* go, std::vector<PendingReference>& refs) {
    go->SetTag(node.tag);
    go->SetLayer(node.layer);
    Transform* t = go->transform();
    t->SetLocalPosition(node.position);
    t->SetLocalEulerAngles(node.eulerAngles);
    t->SetLocalScale(node.scale);
    for (auto& c : node.components) {
        if (c.type == "Transform") continue;  // every object has one
        Component* comp = go->AddComponent(c.type);
        // An unknown type costs only that component: its fields are dropped, while the other
        // components and the children are still built.
        if (!comp) {
            Console::LogWarning("Instantiate: unknown component type '" + c.type + "' on '" + node.name +
                                "'");
            continue;
        }
        if (auto* r = dynamic_cast<TemplateFieldReceiver*>(comp))
            for (auto& [field, value] : c.fields) {
                if (!IsNodeReference(value)) {
                    r->ApplyTemplateField(field, value);
                    continue;
                }
                const FieldValue* type = value.Find("type");
                refs.push_back({comp, field, value.Find("$node")->string,
                                type && type->kind == FieldValue::Kind::String ? type->string : ""});
            }
    }
    for (auto& child : node.children) {
        GameObject* cgo = GameObject::Create(child.name, t);
        cgo->SetActive(child.active);
        Build(child, cgo, refs);
    }
}

void ResolveReferences(GameObject* root, const std::string& rootName, std::vector<PendingReference>& refs) {
    for (auto& p : refs) {
        Component* c = p.receiver.get();
        auto* r = c ? dynamic_cast<TemplateFieldReceiver*>(c) : nullptr;
        if (!r) continue;
        // An empty path means the root itself; other paths start the lookup at the root, not at
        // the receiving component's own object.
        Transform* node = p.path.empty() ? root->transform() : root->transform()->Find(p.path);
        Object* target = nullptr;
        if (node) {
            if (p.type.empty() || p.type == "GameObject")
                target = node->gameObject();
            else if (p.type == "Transform")
                target = node;
            else if (const TypeInfo* ti = TypeInfo::Find(p.type))
                target = node->gameObject()->GetComponent(*ti);
        }
        if (!target)
            Console::LogWarning("Instantiate: '" + rootName + "' field '" + p.field + "' names no " +
                                (p.type.empty() ? "node" : p.type) + " at '" + p.path + "'");
        // A failed lookup still reaches the receiver, as a null target after the warning.
        r->ApplyTemplateReference(p.field, target);
    }
}

}  // namespace

GameObject* Instantiate(const GameObjectTemplate* tmpl, Transform* parent) {
    if (!tmpl || tmpl->IsDestroyed()) return nullptr;
    GameObject* root = GameObject::Create(tmpl->root.name + "(Clone)", parent);
    // Built inactive so that behaviours wake with their fields already set.
    root->SetActive(false);
    std::vector<PendingReference> refs;
    Build(tmpl->root, root, refs);
    ResolveReferences(root, tmpl->root.name, refs);
    root->SetActive(tmpl->root.active);
    return root;
}

}  // namespace engine
