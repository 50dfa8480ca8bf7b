// Scene-object templates (prefabs): hierarchies of objects with components
// and their serialized fields, instantiated into the active scene.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/assets/asset.h"
#include "engine/math.h"

namespace engine {

class GameObject;
class Transform;

struct FieldMember;

// A serialized field value: JSON-like data, where object references are
// already resolved to the loaded assets (null when the target was missing).
struct FieldValue {
    enum class Kind { Null, Bool, Number, String, Array, Object, Asset };
    Kind kind = Kind::Null;
    bool boolean = false;
    double number = 0;
    std::string string;
    std::vector<FieldValue> items;     // Array
    std::vector<FieldMember> members;  // Object, in file order
    AssetPtr asset;                    // Asset

    const FieldValue* Find(const std::string& key) const;
    bool isNull() const { return kind == Kind::Null; }
};

// One member of an object value (a pair, named as one).
struct FieldMember {
    FieldMember(std::string k, FieldValue v) : first(std::move(k)), second(std::move(v)) {}
    std::string first;
    FieldValue second;
};

// Components that take template fields implement this; fields of other
// components are ignored. Fields are applied before the object activates,
// so Awake and OnEnable see them.
class TemplateFieldReceiver {
  public:
    virtual ~TemplateFieldReceiver() = default;
    virtual void ApplyTemplateField(const std::string& field, const FieldValue& value) = 0;
    // A field that names a node of the same template, {"$node": "a/b",
    // "type": "T"}: the node's object ("" path: the root), its component of
    // type T ("Transform": its transform), or null when there is none. Called
    // once the whole hierarchy exists, before any object wakes.
    virtual void ApplyTemplateReference(const std::string& /*field*/, Object* /*target*/) {}
};

struct TemplateComponent {
    std::string type;  // registered component type name
    std::vector<std::pair<std::string, FieldValue>> fields;
};

struct TemplateNode {
    std::string name;
    std::string tag = "Untagged";
    int layer = 0;
    bool active = true;
    Vector3 position{};     // local
    Vector3 eulerAngles{};  // local, degrees
    Vector3 scale = Vector3::one();
    std::vector<TemplateComponent> components;
    std::vector<TemplateNode> children;
};

class GameObjectTemplate : public Asset {
    ENGINE_OBJECT(GameObjectTemplate)
  public:
    using Asset::Asset;
    TemplateNode root;

  protected:
    void ReleaseData() override { root = TemplateNode{}; }
};

// Builds the template's hierarchy under `parent` (null: scene root). Unknown
// component types are skipped with a console warning. Returns the root, or
// null for a null or destroyed template.
GameObject* Instantiate(const GameObjectTemplate* tmpl, Transform* parent = nullptr);

}  // namespace engine
