#include "engine/assets/template.h"

#include "engine/console.h"
#include "engine/scene.h"

namespace engine {

namespace {

void Build(const TemplateNode& node, GameObject* go) {
    go->SetTag(node.tag);
    go->SetLayer(node.layer);
    Transform* t = go->transform();
    t->SetLocalPosition(node.position);
    t->SetLocalEulerAngles(node.eulerAngles);
    t->SetLocalScale(node.scale);
    for (auto& c : node.components) {
        if (c.type == "Transform") continue;  // every object has one
        Component* comp = go->AddComponent(c.type);
        if (!comp) {
            Console::LogWarning("Instantiate: unknown component type '" + c.type + "' on '" + node.name +
                                "'");
            continue;
        }
        if (auto* r = dynamic_cast<TemplateFieldReceiver*>(comp))
            for (auto& [field, value] : c.fields) r->ApplyTemplateField(field, value);
    }
    for (auto& child : node.children) {
        GameObject* cgo = GameObject::Create(child.name, t);
        cgo->SetActive(child.active);
        Build(child, cgo);
    }
}

}  // namespace

GameObject* Instantiate(const GameObjectTemplate* tmpl, Transform* parent) {
    if (!tmpl || tmpl->IsDestroyed()) return nullptr;
    GameObject* root = GameObject::Create(tmpl->root.name + "(Clone)", parent);
    // Built inactive so that behaviours wake with their fields already set.
    root->SetActive(false);
    Build(tmpl->root, root);
    root->SetActive(tmpl->root.active);
    return root;
}

}  // namespace engine
