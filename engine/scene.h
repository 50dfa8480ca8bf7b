// Scene objects, transforms, components and behaviours.
//
// Ownership: a Scene owns its root objects, a GameObject owns its components
// and, through its Transform, its children. Code that keeps an object across
// calls keeps an engine::Ref.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/math.h"
#include "engine/object.h"
#include "engine/task.h"

namespace engine {

class GameObject;
class Transform;
class Scene;
class Player;
class SceneManager;
class Collider;
class Collider2D;
struct Collision;
struct Collision2D;
struct AnimationEvent;
class RenderTexture;

class Component : public Object {
    ENGINE_OBJECT(Component)
  public:
    GameObject* gameObject() const { return gameObject_; }
    Transform* transform() const;
    const std::string& tag() const;
    bool CompareTag(const std::string& t) const { return tag() == t; }
    template <class T>
    T* GetComponent() const;
    // Copies this component's settings onto `dst` (a fresh component of the
    // same type) when a scene object is copied; the base copies nothing.
    virtual void CopyTo(Component& /*dst*/) const {}

  protected:
    bool OnDestroyRequested() override;

  private:
    friend class GameObject;
    GameObject* gameObject_ = nullptr;
};

class Behaviour : public Component {
    ENGINE_OBJECT(Behaviour)
  public:
    bool enabled() const { return enabled_; }
    void SetEnabled(bool on);
    bool isActiveAndEnabled() const;

  protected:
    // Enable/disable notifications for behaviours that react (MonoBehaviour).
    virtual void NotifyEnabled() {}
    virtual void NotifyDisabled() {}
    friend class GameObject;

  private:
    bool enabled_ = true;
};

// Base of scripted behaviours with the engine's lifecycle callbacks.
class MonoBehaviour : public Behaviour {
    ENGINE_OBJECT(MonoBehaviour)
  public:
    MonoBehaviour();
    ~MonoBehaviour() override;

    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void Start() {}
    virtual void Update() {}
    virtual void LateUpdate() {}
    virtual void FixedUpdate() {}
    virtual void OnDisable() {}
    virtual void OnDestroy() {}
    virtual void OnApplicationFocus(bool /*focus*/) {}
    virtual void OnApplicationPause(bool /*pause*/) {}
    virtual void OnApplicationQuit() {}
    // Physics and animation events raised on the object.
    virtual void OnTriggerEnter(Collider* /*other*/) {}
    virtual void OnTriggerExit(Collider* /*other*/) {}
    virtual void OnCollisionEnter(const Collision& /*c*/) {}
    virtual void OnCollisionExit(const Collision& /*c*/) {}
    virtual void OnTriggerEnter2D(Collider2D* /*other*/) {}
    virtual void OnTriggerExit2D(Collider2D* /*other*/) {}
    virtual void OnCollisionEnter2D(const Collision2D& /*c*/) {}
    virtual void OnCollisionExit2D(const Collision2D& /*c*/) {}
    virtual void OnAnimationEvent(const AnimationEvent& /*e*/) {}
    // Camera callbacks, on behaviours of the camera's object: before and
    // after it renders, and the image-effect step (for behaviours that
    // answer WantsRenderImage): read `src`, write `dst` (null: the screen).
    virtual void OnPreRender() {}
    virtual void OnPostRender() {}
    virtual bool WantsRenderImage() const { return false; }
    virtual void OnRenderImage(const std::shared_ptr<RenderTexture>& /*src*/,
                               const std::shared_ptr<RenderTexture>& /*dst*/) {}

    // Frame tasks hosted by this behaviour. The first step runs inside
    // StartTask; the returned id stops it. Destroying the behaviour or
    // deactivating its object stops all of them.
    TaskId StartTask(Task task);
    void StopTask(TaskId id);
    void StopAllTasks();
    size_t RunningTaskCount() const;

    // Named message handlers, reached by GameObject::SendMessage and by the
    // engine's message queue (Player::SendMessage).
    using MessageHandler = std::function<void(const std::string&)>;
    void RegisterMessage(const std::string& method, MessageHandler handler);
    bool HandleMessage(const std::string& method, const std::string& arg);

    bool started() const { return started_; }

  protected:
    void NotifyEnabled() override;
    void NotifyDisabled() override;

  private:
    friend class Player;
    friend class GameObject;
    void TaskFinished(TaskState* st);
    bool awoken_ = false;
    bool started_ = false;
    // By id, which is also the order they started in; a host may run thousands.
    std::map<TaskId, std::shared_ptr<TaskState>> tasks_;
    std::unordered_map<std::string, MessageHandler> messages_;
};

class Transform : public Component {
    ENGINE_OBJECT(Transform)
  public:
    Transform* parent() const { return parent_; }
    // Moves this object under `parent` (null: to the scene root), appended as
    // the last child. With worldPositionStays the world position is kept.
    void SetParent(Transform* parent, bool worldPositionStays = true);
    int childCount() const { return static_cast<int>(children_.size()); }
    Transform* GetChild(int index) const;
    // Finds a descendant by a "a/b/c" path of child names (direct children
    // first at each level); null when any step is missing.
    Transform* Find(const std::string& path) const;
    int GetSiblingIndex() const;
    void SetSiblingIndex(int index);
    void SetAsLastSibling();
    void SetAsFirstSibling();
    Transform* root() const;
    bool IsChildOf(const Transform* other) const;

    Vector3 localPosition() const { return localPosition_; }
    void SetLocalPosition(Vector3 p) { localPosition_ = p; }
    Quaternion localRotation() const { return localRotation_; }
    void SetLocalRotation(Quaternion q) { localRotation_ = q; }
    Vector3 localScale() const { return localScale_; }
    void SetLocalScale(Vector3 s) { localScale_ = s; }
    Vector3 localEulerAngles() const { return localEuler_; }
    void SetLocalEulerAngles(Vector3 e);

    Vector3 position() const;
    void SetPosition(Vector3 world);
    Quaternion rotation() const;
    void SetRotation(Quaternion world);
    Vector3 lossyScale() const;
    Vector3 TransformPoint(Vector3 local) const;
    Vector3 InverseTransformPoint(Vector3 world) const;

  private:
    friend class GameObject;
    friend class Scene;
    Transform* parent_ = nullptr;
    std::vector<std::unique_ptr<GameObject>> children_;
    Vector3 localPosition_{};
    Quaternion localRotation_{};
    Vector3 localScale_ = Vector3::one();
    Vector3 localEuler_{};
};

class GameObject : public Object {
    ENGINE_OBJECT(GameObject)
  public:
    // Creates an object in the active scene, under `parent` when given.
    static GameObject* Create(const std::string& name = "New Game Object", Transform* parent = nullptr);
    ~GameObject() override;

    Transform* transform() const { return transform_; }
    Scene* scene() const { return scene_; }

    template <class T, class... Args>
    T* AddComponent(Args&&... args) {
        auto c = std::make_unique<T>(std::forward<Args>(args)...);
        T* raw = c.get();
        Attach(std::move(c));
        return raw;
    }
    // A copy of `original` and its children under `parent` (null: the scene
    // root), named original's name + "(Clone)", with the same local
    // transform, layer, tag and active flag. Components are made by their
    // registered type name and filled by CopyTo, before any Awake runs;
    // components of unregistered types are left out.
    static GameObject* Instantiate(const GameObject* original, Transform* parent = nullptr);
    // Adds a component by registered type name (see ComponentRegistry).
    Component* AddComponent(const std::string& typeName);
    Component* GetComponent(const TypeInfo& type) const;
    template <class T>
    T* GetComponent() const {
        return static_cast<T*>(GetComponent(T::StaticType()));
    }
    std::vector<Component*> GetComponents(const TypeInfo& type) const;
    template <class T>
    std::vector<T*> GetComponents() const {
        std::vector<T*> out;
        for (auto* c : GetComponents(T::StaticType())) out.push_back(static_cast<T*>(c));
        return out;
    }
    Component* GetComponentInChildren(const TypeInfo& type, bool includeInactive = false) const;
    template <class T>
    T* GetComponentInChildren(bool includeInactive = false) const {
        return static_cast<T*>(GetComponentInChildren(T::StaticType(), includeInactive));
    }
    std::vector<Component*> GetComponentsInChildren(const TypeInfo& type, bool includeInactive = false) const;
    const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

    const std::string& tag() const { return tag_; }
    void SetTag(const std::string& t) { tag_ = t; }
    bool CompareTag(const std::string& t) const { return tag_ == t; }
    int layer() const { return layer_; }
    void SetLayer(int layer);

    bool activeSelf() const { return activeSelf_; }
    bool activeInHierarchy() const;
    void SetActive(bool active);

    // Calls the handlers named `method` of every behaviour on this object.
    // Returns whether any handler received it.
    bool SendMessage(const std::string& method, const std::string& arg = {});

    // Scene search: by name (or "a/b" path from a root), among active objects.
    static GameObject* Find(const std::string& nameOrPath);
    static GameObject* FindWithTag(const std::string& tag);
    static std::vector<GameObject*> FindGameObjectsWithTag(const std::string& tag);
    // First component of the type on any object of the loaded scenes.
    static Component* FindObjectOfType(const TypeInfo& type, bool includeInactive = false);
    template <class T>
    static T* FindObjectOfType(bool includeInactive = false) {
        return static_cast<T*>(FindObjectOfType(T::StaticType(), includeInactive));
    }

  protected:
    bool OnDestroyRequested() override;

  private:
    friend class Transform;
    friend class Component;
    friend class Scene;
    friend class Player;
    friend class Object;
    friend class SceneManager;
    explicit GameObject(std::string name);
    void Attach(std::unique_ptr<Component> c);
    void DestroyComponent(Component* c);
    void PropagateActive(bool nowActive);
    void StopTasksRecursive();
    void BeginDestroy();

    Transform* transform_ = nullptr;
    Scene* scene_ = nullptr;
    std::vector<std::unique_ptr<Component>> components_;
    std::string tag_ = "Untagged";
    int layer_ = 0;
    bool activeSelf_ = true;
};

// Named layers 0-31, as in the engine's tag manager.
struct LayerMask {
    static int NameToLayer(const std::string& name);  // -1 when unknown
    static std::string LayerToName(int layer);        // "" when unnamed
    static void SetLayerName(int layer, const std::string& name);
    static int GetMask(const std::vector<std::string>& names);
};

// Factory of components by type name, used by templates and scripts.
class ComponentRegistry {
  public:
    using Factory = std::function<std::unique_ptr<Component>()>;
    static void Register(const std::string& typeName, Factory f);
    template <class T>
    static void Register() {
        Register(T::StaticType().name, [] { return std::make_unique<T>(); });
    }
    static std::unique_ptr<Component> Create(const std::string& typeName);
    static bool Has(const std::string& typeName);
};

// A loaded scene: a name and its root objects.
class Scene {
  public:
    explicit Scene(std::string name) : name_(std::move(name)) {}
    ~Scene();
    const std::string& name() const { return name_; }
    int rootCount() const { return static_cast<int>(roots_.size()); }
    std::vector<GameObject*> GetRootGameObjects() const;
    // Destroys every object of the scene at once.
    void Clear();

  private:
    friend class GameObject;
    friend class Transform;
    friend class Player;
    friend class SceneManager;
    std::string name_;
    std::vector<std::unique_ptr<GameObject>> roots_;
};

template <class T>
T* Component::GetComponent() const {
    return gameObject_ ? gameObject_->GetComponent<T>() : nullptr;
}

}  // namespace engine
