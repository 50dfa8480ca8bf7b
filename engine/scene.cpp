/*
 * Keeps the scene tree and drives the lifecycle of the behaviours in it. Moving an object hands
 * its owning pointer from one child or root list to another, and world-space values are worked out
 * from local ones through the parent chain on each read. Changes of activity and destruction walk
 * down the tree, run the behaviours' callbacks and stop their frame tasks. Those callbacks may
 * change the tree, so lists are looked up again after them or walked by index. Destruction at the
 * end goes through OnDestroyRequested, where the owner of an object takes it out of its list and
 * frees it.
 */
#include "engine/scene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

#include "engine/console.h"
#include "engine/player.h"

namespace engine {

ENGINE_DEFINE_TYPE(Component, Object)
ENGINE_DEFINE_TYPE(Behaviour, Component)
ENGINE_DEFINE_TYPE(MonoBehaviour, Behaviour)
ENGINE_DEFINE_TYPE(Transform, Component)
ENGINE_DEFINE_TYPE(GameObject, Object)

namespace {

Scene& ActiveScene() {
    Player* p = Player::Current();
    if (!p) throw std::logic_error("engine: no Player is running; scene objects need one");
    return p->activeScene();
}

}  // namespace

// ---- Component -------------------------------------------------------------

Transform* Component::transform() const {
    return gameObject_ ? gameObject_->transform() : nullptr;
}

const std::string& Component::tag() const {
    // A static string, because the function returns a reference and a component without an object
    // has no tag to refer to.
    static const std::string untagged = "Untagged";
    return gameObject_ ? gameObject_->tag() : untagged;
}

// Returning false tells DestroyImmediate not to delete the component. Its game object owns it and
// frees it inside DestroyComponent, so no member may be used after that call. A transform is
// refused because its object keeps a raw pointer to it and reaches its children through it.
bool Component::OnDestroyRequested() {
    if (GetType().IsA(Transform::StaticType())) {
        Console::LogError(
            "Destroying the transform component is not allowed; destroy the game object instead.");
        return false;
    }
    if (gameObject_) gameObject_->DestroyComponent(this);
    return false;
}

// ---- Behaviour -------------------------------------------------------------

void Behaviour::SetEnabled(bool on) {
    if (on == enabled_) return;
    enabled_ = on;
    // On an inactive object just the flag changes; PropagateActive reads it when the object
    // becomes active. The flag is set before the notification, so callbacks already see the new
    // value.
    if (gameObject() && gameObject()->activeInHierarchy() && !IsDestroyed()) {
        if (on)
            NotifyEnabled();
        else
            NotifyDisabled();
    }
}

bool Behaviour::isActiveAndEnabled() const {
    return enabled_ && gameObject() && gameObject()->activeInHierarchy();
}

// ---- MonoBehaviour ---------------------------------------------------------

MonoBehaviour::MonoBehaviour() = default;

MonoBehaviour::~MonoBehaviour() {
    // Frames of tasks still running are destroyed here; a task that is the
    // one currently running is destroyed by the frame loop once it yields.
    auto tasks = std::move(tasks_);
    for (auto& [_, st] : tasks) {
        // Others may share this state and outlive the behaviour, so it is cut off from its host
        // and marked as stopped.
        st->host = nullptr;
        st->stopped = true;
        if (!st->running && st->root) {
            auto r = st->root;
            // The handle is cleared before the frame is destroyed, so code run by the frame's
            // destructors finds nothing left to destroy a second time.
            st->root = {};
            r.destroy();
        }
    }
}

void MonoBehaviour::NotifyEnabled() {
    if (!awoken_) {
        // Set before the call, so enabling the behaviour again from inside Awake does not run
        // Awake twice.
        awoken_ = true;
        SafeCallback([&] { Awake(); });
    }
    SafeCallback([&] { OnEnable(); });
}

void MonoBehaviour::NotifyDisabled() {
    // A behaviour that has not awoken has had no OnEnable either, so it gets no OnDisable.
    if (awoken_) SafeCallback([&] { OnDisable(); });
}

// Takes over the coroutine frame and runs its first step before returning. An empty task, or a
// host that is inactive or destroyed, gives 0; a missing Player throws instead.
TaskId MonoBehaviour::StartTask(Task task) {
    if (!task) return 0;
    Player* p = Player::Current();
    if (!p) throw std::logic_error("engine: StartTask needs a running Player");
    if (IsDestroyed() || !gameObject() || !gameObject()->activeInHierarchy()) {
        Console::LogError("Task couldn't be started because the game object '" +
                          (gameObject() ? gameObject()->name() : std::string()) +
                          "' is inactive or destroyed!");
        return 0;
    }
    auto st = std::make_shared<TaskState>();
    st->id = p->NewTaskId();
    // From here the state is responsible for the frame, which is destroyed through TaskFinished or
    // the behaviour's destructor.
    st->root = task.release();
    st->root.promise().state = st.get();
    st->current = st->root;
    st->host = this;
    // Listed before the first step runs, so a task that stops itself or all tasks during that step
    // is found.
    tasks_.emplace(st->id, st);
    TaskId id = st->id;
    p->ResumeTask(st);
    return id;
}

void MonoBehaviour::StopTask(TaskId id) {
    auto it = tasks_.find(id);
    if (it == tasks_.end()) return;
    auto st = it->second;
    st->stopped = true;
    // A frame cannot be destroyed while its own code is executing, for example when a task stops
    // itself. Such a task is just marked here. An id that is no longer listed was ignored above.
    if (!st->running) TaskFinished(st.get());
}

void MonoBehaviour::StopAllTasks() {
    // Works on a copy, because TaskFinished erases from tasks_ and would invalidate the iterator.
    // The copied pointers also keep the states alive during the loop.
    auto tasks = tasks_;
    for (auto& [_, st] : tasks) {
        st->stopped = true;
        if (!st->running) TaskFinished(st.get());
    }
}

size_t MonoBehaviour::RunningTaskCount() const {
    return tasks_.size();
}

void MonoBehaviour::TaskFinished(TaskState* st) {
    // Holds the state after its entry is erased, since the map may have had the last reference and
    // st is still used below.
    std::shared_ptr<TaskState> keep;
    if (auto it = tasks_.find(st->id); it != tasks_.end() && it->second.get() == st) {
        keep = it->second;
        tasks_.erase(it);
    }
    // Destroying the frame may run destructors that touch this behaviour's
    // task list again, so it happens after the entry is gone.
    if (st->root) {
        auto r = st->root;
        st->root = {};
        r.destroy();
    }
}

// A method name has one handler per behaviour: registering again replaces it, and an empty handler
// removes it.
void MonoBehaviour::RegisterMessage(const std::string& method, MessageHandler handler) {
    if (handler)
        messages_[method] = std::move(handler);
    else
        messages_.erase(method);
}

bool MonoBehaviour::HandleMessage(const std::string& method, const std::string& arg) {
    auto it = messages_.find(method);
    if (it == messages_.end()) return false;
    auto fn = it->second;  // the handler may replace itself
    SafeCallback([&] { fn(arg); });
    return true;
}

// ---- Transform -------------------------------------------------------------

Transform* Transform::GetChild(int index) const {
    if (index < 0 || index >= childCount()) return nullptr;
    return children_[static_cast<size_t>(index)]->transform();
}

// Walks the path one part at a time. Empty parts are skipped, so "a//b" and "a/b/" mean "a/b", and
// "" gives this transform itself. Inactive children are found too.
Transform* Transform::Find(const std::string& path) const {
    const Transform* cur = this;
    size_t pos = 0;
    while (pos <= path.size()) {
        size_t slash = path.find('/', pos);
        std::string part = path.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
        if (!part.empty()) {
            const Transform* next = nullptr;
            for (auto& c : cur->children_) {
                // The first child with the name is taken and there is no going back: with two
                // children named "a", "a/b" looks for "b" in the first one alone.
                if (c->name() == part && !c->IsDestroyed()) {
                    next = c->transform();
                    break;
                }
            }
            if (!next) return nullptr;
            cur = next;
        }
        if (slash == std::string::npos) break;
        pos = slash + 1;
    }
    return const_cast<Transform*>(cur);
}

int Transform::GetSiblingIndex() const {
    const auto& list = parent_ ? parent_->children_ : gameObject()->scene()->roots_;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].get() == gameObject()) return static_cast<int>(i);
    // Reached when the object is not in its list, for instance while Scene::Clear has moved the
    // roots out.
    return -1;
}

void Transform::SetSiblingIndex(int index) {
    auto& list = parent_ ? parent_->children_ : gameObject()->scene()->roots_;
    int cur = GetSiblingIndex();
    if (cur < 0) return;
    auto self = std::move(list[static_cast<size_t>(cur)]);
    list.erase(list.begin() + cur);
    // The index counts positions after the object was taken out. In [A, B, C], moving A to 2
    // leaves [B, C] and inserts at 2, giving [B, C, A]. Values outside the list are clamped to its
    // ends.
    index = std::clamp(index, 0, static_cast<int>(list.size()));
    list.insert(list.begin() + index, std::move(self));
}

void Transform::SetAsLastSibling() {
    // Far larger than a real list, so the clamp turns it into the end position.
    SetSiblingIndex(1 << 30);
}
void Transform::SetAsFirstSibling() {
    SetSiblingIndex(0);
}

Transform* Transform::root() const {
    const Transform* t = this;
    while (t->parent_) t = t->parent_;
    return const_cast<Transform*>(t);
}

// An object counts as a child of itself, which is how SetParent also refuses to put an object
// under itself. A null argument gives false.
bool Transform::IsChildOf(const Transform* other) const {
    for (const Transform* t = this; t; t = t->parent_)
        if (t == other) return true;
    return false;
}

void Transform::SetParent(Transform* newParent, bool worldPositionStays) {
    if (newParent == parent_) return;
    if (newParent && newParent->IsChildOf(this)) {
        Console::LogError(
            "Transform.SetParent: cannot make an object a child of itself or of its descendant");
        return;
    }
    GameObject* go = gameObject();
    // World values and activity depend on the parent chain, so they are read before parent_
    // changes.
    Vector3 worldPos = position();
    Quaternion worldRot = rotation();
    Vector3 worldScale = lossyScale();
    bool wasActive = go->activeInHierarchy();

    auto& from = parent_ ? parent_->children_ : go->scene()->roots_;
    auto it = std::find_if(from.begin(), from.end(), [&](auto& p) { return p.get() == go; });
    // Nothing has been changed yet at this point, so an object missing from its list stays as it
    // was.
    if (it == from.end()) return;
    std::unique_ptr<GameObject> self = std::move(*it);
    from.erase(it);
    parent_ = newParent;
    if (newParent) {
        newParent->children_.push_back(std::move(self));
    } else {
        go->scene()->roots_.push_back(std::move(self));
    }
    if (worldPositionStays) {
        // Position and rotation are converted through the new parent, so parent_ has to be set by
        // now.
        SetPosition(worldPos);
        SetRotation(worldRot);
        Vector3 ps = parent_ ? parent_->lossyScale() : Vector3::one();
        auto div = [](float a, float b) { return b == 0 ? 0.0f : a / b; };
        // Dividing by the new parent's scale keeps the product the same: a world scale of 2 under
        // a parent of 4 becomes 0.5. An axis where the parent has 0 cannot be kept and becomes 0.
        localScale_ = {div(worldScale.x, ps.x), div(worldScale.y, ps.y), div(worldScale.z, ps.z)};
    }
    bool nowActive = go->activeInHierarchy();
    // Moving between an active and an inactive parent switches the whole subtree. An object whose
    // own flag is off is inactive on both sides, so nothing is sent.
    if (wasActive != nowActive) go->PropagateActive(nowActive);
}

void Transform::SetLocalEulerAngles(Vector3 e) {
    localEuler_ = e;
    localRotation_ = Quaternion::Euler(e.x, e.y, e.z);
}

// Applies scale, then rotation, then translation, and repeats this in each parent. With scale 2,
// no rotation and position (5, 0, 0), the point (1, 0, 0) becomes (7, 0, 0) in the parent's space.
Vector3 Transform::TransformPoint(Vector3 local) const {
    Vector3 p = localPosition_ + localRotation_.Rotate(Scale(localScale_, local));
    return parent_ ? parent_->TransformPoint(p) : p;
}

// Undoes TransformPoint in reverse order, starting at the outermost parent: (7, 0, 0) minus (5, 0,
// 0), divided by 2, is (1, 0, 0) again. An axis with scale 0 has no inverse and gives 0.
Vector3 Transform::InverseTransformPoint(Vector3 world) const {
    Vector3 p = parent_ ? parent_->InverseTransformPoint(world) : world;
    Vector3 r = localRotation_.Inverse().Rotate(p - localPosition_);
    auto div = [](float a, float b) { return b == 0 ? 0.0f : a / b; };
    return {div(r.x, localScale_.x), div(r.y, localScale_.y), div(r.z, localScale_.z)};
}

Vector3 Transform::position() const {
    // The local position is already in the parent's space, so this object's own rotation and scale
    // play no part.
    return parent_ ? parent_->TransformPoint(localPosition_) : localPosition_;
}

void Transform::SetPosition(Vector3 world) {
    localPosition_ = parent_ ? parent_->InverseTransformPoint(world) : world;
}

Quaternion Transform::rotation() const {
    return parent_ ? parent_->rotation() * localRotation_ : localRotation_;
}

void Transform::SetRotation(Quaternion world) {
    // The inverse goes on the left because rotation() puts the parent there: parent * (inverse
    // parent * world) gives world back.
    localRotation_ = parent_ ? parent_->rotation().Inverse() * world : world;
}

Vector3 Transform::lossyScale() const {
    // Multiplies axis by axis and leaves out rotations between the levels, so it cannot express
    // the skew of a rotated child under an unevenly scaled parent.
    return parent_ ? Scale(parent_->lossyScale(), localScale_) : localScale_;
}

// ---- GameObject ------------------------------------------------------------

GameObject::GameObject(std::string name) : Object(std::move(name)) {
    // The transform is made with the object and is its first component, so transform() works
    // before anything else is attached.
    auto t = std::make_unique<Transform>();
    t->gameObject_ = this;
    transform_ = t.get();
    components_.push_back(std::move(t));
}

GameObject::~GameObject() {
    // Runs the callbacks for an object that is freed without a destroy request; after an earlier
    // teardown it returns at once.
    BeginDestroy();
    // Children go first, while this object's components still exist.
    auto children = std::move(transform_->children_);
    children.clear();
}

GameObject* GameObject::Create(const std::string& name, Transform* parent) {
    std::unique_ptr<GameObject> go(new GameObject(name));
    GameObject* raw = go.get();
    if (parent) {
        // A child joins its parent's scene, whichever scene is active. The active scene, and with
        // it a running Player, is needed just for root objects.
        raw->scene_ = parent->gameObject()->scene_;
        raw->transform_->parent_ = parent;
        parent->children_.push_back(std::move(go));
    } else {
        Scene& s = ActiveScene();
        raw->scene_ = &s;
        s.roots_.push_back(std::move(go));
    }
    return raw;
}

namespace {
GameObject* CloneTree(const GameObject* src, Transform* parent, const std::string& name) {
    GameObject* dst = GameObject::Create(name, parent);
    // While the copy is inactive, Attach holds back Awake and OnEnable. That leaves time for
    // CopyTo to fill the components and for the children to be built.
    dst->SetActive(false);
    dst->SetTag(src->tag());
    dst->SetLayer(src->layer());
    Transform* st = src->transform();
    Transform* dt = dst->transform();
    dt->SetLocalPosition(st->localPosition());
    dt->SetLocalRotation(st->localRotation());
    dt->SetLocalScale(st->localScale());
    for (auto& c : src->components()) {
        // The constructor already made the copy's transform, and its values were copied above.
        if (c->IsDestroyed() || c->Is<Transform>()) continue;
        const std::string& type = c->GetType().name;
        if (!ComponentRegistry::Has(type)) continue;
        Component* copy = dst->AddComponent(type);
        if (copy) c->CopyTo(*copy);
    }
    for (int i = 0; i < st->childCount(); ++i) {
        GameObject* child = st->GetChild(i)->gameObject();
        CloneTree(child, dt, child->name());
    }
    // Children get their flags back while their parent is still inactive, so they stay silent. The
    // last call, on the top object, then wakes the subtree in one walk, provided its own flag is
    // on and its parent is active.
    dst->SetActive(src->activeSelf());
    return dst;
}
}  // namespace

GameObject* GameObject::Instantiate(const GameObject* original, Transform* parent) {
    if (!original || original->IsDestroyed()) return nullptr;
    return CloneTree(original, parent, original->name() + "(Clone)");
}

// The owner is set and the component listed before the callbacks, so Awake can already use
// gameObject() and find its sibling components. On an inactive object Awake waits for
// PropagateActive. A disabled behaviour still gets Awake, but not OnEnable.
void GameObject::Attach(std::unique_ptr<Component> c) {
    Component* raw = c.get();
    raw->gameObject_ = this;
    components_.push_back(std::move(c));
    if (!raw->Is<MonoBehaviour>()) return;
    auto* mb = static_cast<MonoBehaviour*>(raw);
    if (Player* p = Player::Current()) p->RegisterBehaviour(mb);
    if (activeInHierarchy()) {
        mb->awoken_ = true;
        SafeCallback([&] { mb->Awake(); });
        // Tested after Awake, which may have disabled the behaviour or requested its destruction.
        if (mb->enabled() && !mb->IsDestroyed()) SafeCallback([&] { mb->OnEnable(); });
    }
}

Component* GameObject::AddComponent(const std::string& typeName) {
    auto c = ComponentRegistry::Create(typeName);
    // An unregistered name attaches nothing and gives null.
    if (!c) return nullptr;
    Component* raw = c.get();
    Attach(std::move(c));
    return raw;
}

// Derived types match too, and the earliest attached component wins; asking for Component itself
// gives the transform.
Component* GameObject::GetComponent(const TypeInfo& type) const {
    for (auto& c : components_)
        if (!c->IsDestroyed() && c->GetType().IsA(type)) return c.get();
    return nullptr;
}

std::vector<Component*> GameObject::GetComponents(const TypeInfo& type) const {
    std::vector<Component*> out;
    for (auto& c : components_)
        if (!c->IsDestroyed() && c->GetType().IsA(type)) out.push_back(c.get());
    return out;
}

// Searches depth first: this object, then each child's whole subtree in sibling order. Without
// includeInactive, an inactive object ends the search of its branch.
Component* GameObject::GetComponentInChildren(const TypeInfo& type, bool includeInactive) const {
    if (!includeInactive && !activeInHierarchy()) return nullptr;
    if (auto* c = GetComponent(type)) return c;
    for (auto& child : transform_->children_)
        if (auto* c = child->GetComponentInChildren(type, includeInactive)) return c;
    return nullptr;
}

std::vector<Component*> GameObject::GetComponentsInChildren(const TypeInfo& type,
                                                            bool includeInactive) const {
    std::vector<Component*> out;
    if (!includeInactive && !activeInHierarchy()) return out;
    auto mine = GetComponents(type);
    out.insert(out.end(), mine.begin(), mine.end());
    for (auto& child : transform_->children_) {
        auto sub = child->GetComponentsInChildren(type, includeInactive);
        out.insert(out.end(), sub.begin(), sub.end());
    }
    return out;
}

void GameObject::SetLayer(int layer) {
    if (layer < 0 || layer > 31) {
        Console::LogError(
            "A game object can only be in one layer. The layer needs to be in the range [0...31]");
        return;
    }
    layer_ = layer;
}

// The object's own flag and those of its ancestors must be on; one that is off makes the whole
// subtree below it inactive.
bool GameObject::activeInHierarchy() const {
    for (const Transform* t = transform_; t; t = t->parent_)
        if (!t->gameObject()->activeSelf_) return false;
    return true;
}

void GameObject::SetActive(bool active) {
    if (active == activeSelf_) return;
    bool was = activeInHierarchy();
    activeSelf_ = active;
    bool now = activeInHierarchy();
    // Under an inactive parent the flag changes but the effective state does not, so no callbacks
    // run. The parent's later activation takes the new flag into account.
    if (was != now) PropagateActive(now);
}

void GameObject::PropagateActive(bool nowActive) {
    if (IsDestroyed()) return;
    // Goes by index because a callback may add a component, and the growing vector would
    // invalidate iterators.
    for (size_t i = 0; i < components_.size(); ++i) {
        Component* c = components_[i].get();
        if (!c->Is<MonoBehaviour>() || c->IsDestroyed()) continue;
        auto* mb = static_cast<MonoBehaviour*>(c);
        if (nowActive) {
            if (!mb->awoken_) {
                mb->awoken_ = true;
                SafeCallback([&] { mb->Awake(); });
            }
            if (mb->enabled()) SafeCallback([&] { mb->OnEnable(); });
        } else {
            if (mb->enabled() && mb->awoken_) SafeCallback([&] { mb->OnDisable(); });
            // Tasks stop here even for a disabled behaviour, since SetEnabled leaves the task list
            // alone.
            mb->StopAllTasks();
        }
    }
    for (size_t i = 0; i < transform_->children_.size(); ++i) {
        GameObject* child = transform_->children_[i].get();
        // A child whose own flag is off was inactive before and stays so, and its subtree with it.
        if (child->activeSelf_) child->PropagateActive(nowActive);
    }
}

void GameObject::StopTasksRecursive() {
    for (auto& c : components_)
        if (c->Is<MonoBehaviour>()) static_cast<MonoBehaviour*>(c.get())->StopAllTasks();
    // Unlike PropagateActive, this also enters children whose own flag is off, and it runs no
    // OnDisable.
    for (auto& child : transform_->children_) child->StopTasksRecursive();
}

void GameObject::BeginDestroy() {
    // Both OnDestroyRequested and the destructor come here, and this check keeps the callbacks
    // from running twice.
    if (IsDestroyedNow()) return;
    MarkDestroyed();
    // Read once before the callbacks, which could switch this object or a parent off and so
    // suppress the OnDisable of later behaviours.
    bool wasActive = activeInHierarchy();
    for (size_t i = 0; i < components_.size(); ++i) {
        Component* c = components_[i].get();
        if (!c->Is<MonoBehaviour>()) {
            c->MarkDestroyedFromOwner();
            continue;
        }
        auto* mb = static_cast<MonoBehaviour*>(c);
        mb->StopAllTasks();
        if (!c->IsDestroyedNow()) {
            if (wasActive && mb->enabled() && mb->awoken_) SafeCallback([&] { mb->OnDisable(); });
            // OnDestroy follows OnDisable, and a behaviour that never awoke gets neither.
            if (mb->awoken_) SafeCallback([&] { mb->OnDestroy(); });
        }
        c->MarkDestroyedFromOwner();
    }
    // The children get their callbacks after this object's own, while the memory of the subtree is
    // still in place.
    for (size_t i = 0; i < transform_->children_.size(); ++i) transform_->children_[i]->BeginDestroy();
}

bool GameObject::OnDestroyRequested() {
    BeginDestroy();
    // Chosen after BeginDestroy, because its callbacks may have given the object another parent.
    auto& list = transform_->parent_ ? transform_->parent_->children_ : scene_->roots_;
    auto it = std::find_if(list.begin(), list.end(), [&](auto& p) { return p.get() == this; });
    if (it != list.end()) {
        // The pointer leaves the list before the object is freed, so destructors see a list
        // without it. After the reset `this` is gone, and the false result keeps DestroyImmediate
        // from deleting it again.
        std::unique_ptr<GameObject> self = std::move(*it);
        list.erase(it);
        self.reset();
    }
    return false;
}

void GameObject::DestroyComponent(Component* c) {
    auto it = std::find_if(components_.begin(), components_.end(), [&](auto& p) { return p.get() == c; });
    if (it == components_.end()) return;
    if (c->Is<MonoBehaviour>()) {
        auto* mb = static_cast<MonoBehaviour*>(c);
        // Tasks end before OnDisable and OnDestroy, the same order as in BeginDestroy.
        mb->StopAllTasks();
        if (!c->IsDestroyedNow()) {
            if (activeInHierarchy() && mb->enabled() && mb->awoken_) SafeCallback([&] { mb->OnDisable(); });
            if (mb->awoken_) SafeCallback([&] { mb->OnDestroy(); });
        }
    }
    c->MarkDestroyedFromOwner();
    // The callbacks above may have changed the list.
    it = std::find_if(components_.begin(), components_.end(), [&](auto& p) { return p.get() == c; });
    if (it == components_.end()) return;
    // Taken out of the list first, so a destructor that looks through the components no longer
    // finds this one.
    std::unique_ptr<Component> owned = std::move(*it);
    components_.erase(it);
    owned.reset();
}

bool GameObject::SendMessage(const std::string& method, const std::string& arg) {
    bool any = false;
    for (size_t i = 0; i < components_.size(); ++i) {
        Component* c = components_[i].get();
        if (c->IsDestroyed() || !c->Is<MonoBehaviour>()) continue;
        // The |= evaluates its right side even when a handler was already found, so later
        // behaviours receive the message too.
        any |= static_cast<MonoBehaviour*>(c)->HandleMessage(method, arg);
    }
    return any;
}

namespace {

// Visits an object before its children and returns the first match. Without includeInactive, an
// object whose flag is off hides its subtree. A match function that returns false throughout turns
// the search into a visit of the whole tree.
template <class Fn>
GameObject* Walk(GameObject* go, bool includeInactive, Fn&& match) {
    if (go->IsDestroyed() || (!includeInactive && !go->activeSelf())) return nullptr;
    if (match(go)) return go;
    for (int i = 0; i < go->transform()->childCount(); ++i)
        if (auto* r = Walk(go->transform()->GetChild(i)->gameObject(), includeInactive, match)) return r;
    return nullptr;
}

template <class Fn>
GameObject* WalkScenes(bool includeInactive, Fn&& match) {
    Player* p = Player::Current();
    if (!p) return nullptr;
    for (Scene* s : p->loadedScenes())
        for (GameObject* root : s->GetRootGameObjects())
            if (auto* r = Walk(root, includeInactive, match)) return r;
    return nullptr;
}

}  // namespace

GameObject* GameObject::Find(const std::string& nameOrPath) {
    if (nameOrPath.empty()) return nullptr;
    auto slash = nameOrPath.find('/');
    // A plain name is looked for at each level of the tree, not just among the roots.
    if (slash == std::string::npos)
        return WalkScenes(false, [&](GameObject* g) { return g->name() == nameOrPath; });
    // A path: the first part names a root object ("/a/b" or "a/b").
    std::string path = nameOrPath[0] == '/' ? nameOrPath.substr(1) : nameOrPath;
    // "/a/b/c" is now "a/b/c", which gives the root "a" and the rest "b/c". "/a" has no second
    // slash, so the rest is empty and the root itself is the target.
    slash = path.find('/');
    std::string rootName = path.substr(0, slash);
    std::string rest = slash == std::string::npos ? std::string() : path.substr(slash + 1);
    Player* p = Player::Current();
    if (!p) return nullptr;
    for (Scene* s : p->loadedScenes()) {
        for (GameObject* root : s->GetRootGameObjects()) {
            if (root->name() != rootName || root->IsDestroyed()) continue;
            Transform* t = rest.empty() ? root->transform() : root->transform()->Find(rest);
            // If the path is missing under this root or its target is inactive, the search goes on
            // with further roots of the same name.
            if (t && t->gameObject()->activeInHierarchy()) return t->gameObject();
        }
    }
    return nullptr;
}

GameObject* GameObject::FindWithTag(const std::string& tag) {
    return WalkScenes(false, [&](GameObject* g) { return g->activeInHierarchy() && g->tag() == tag; });
}

std::vector<GameObject*> GameObject::FindGameObjectsWithTag(const std::string& tag) {
    std::vector<GameObject*> out;
    WalkScenes(false, [&](GameObject* g) {
        if (g->activeInHierarchy() && g->tag() == tag) out.push_back(g);
        // Returning false keeps the walk going, so the matches are collected in tree order.
        return false;
    });
    return out;
}

Component* GameObject::FindObjectOfType(const TypeInfo& type, bool includeInactive) {
    // The walk returns the object, so the component found on it is carried out through this
    // variable.
    Component* found = nullptr;
    WalkScenes(includeInactive, [&](GameObject* g) {
        if (!includeInactive && !g->activeInHierarchy()) return false;
        found = g->GetComponent(type);
        return found != nullptr;
    });
    return found;
}

// ---- layers, component registry, scene --------------------------------------

namespace {
std::array<std::string, 32>& LayerNames() {
    static std::array<std::string, 32> names = [] {
        // Slots that get no name here stay empty, which means unnamed.
        std::array<std::string, 32> n{};
        n[0] = "Default";
        n[1] = "TransparentFX";
        n[2] = "Ignore Raycast";
        n[4] = "Water";
        n[5] = "UI";
        return n;
    }();
    return names;
}
}  // namespace

// An empty name is refused because it would otherwise match the first unnamed slot, which is 3
// with the initial names.
int LayerMask::NameToLayer(const std::string& name) {
    auto& n = LayerNames();
    for (int i = 0; i < 32; ++i)
        if (!name.empty() && n[static_cast<size_t>(i)] == name) return i;
    return -1;
}

std::string LayerMask::LayerToName(int layer) {
    if (layer < 0 || layer > 31) return {};
    return LayerNames()[static_cast<size_t>(layer)];
}

void LayerMask::SetLayerName(int layer, const std::string& name) {
    if (layer >= 0 && layer <= 31) LayerNames()[static_cast<size_t>(layer)] = name;
}

int LayerMask::GetMask(const std::vector<std::string>& names) {
    int mask = 0;
    for (auto& n : names) {
        int l = NameToLayer(n);
        // "Default" and "Water" are layers 0 and 4, so the mask is 1 | 16 = 17. Unknown names add
        // no bit, and layer 31 sets the sign bit, which makes the result negative.
        if (l >= 0) mask |= 1 << l;
    }
    return mask;
}

namespace {
struct Registry {
    std::mutex mutex;
    std::unordered_map<std::string, ComponentRegistry::Factory> factories;
};
Registry& Factories() {
    // Built on first use, so static initializers in other source files can register types
    // regardless of their order.
    static Registry r;
    return r;
}
}  // namespace

void ComponentRegistry::Register(const std::string& typeName, Factory f) {
    std::lock_guard lock(Factories().mutex);
    // A second registration under the same name replaces the first.
    Factories().factories[typeName] = std::move(f);
}

std::unique_ptr<Component> ComponentRegistry::Create(const std::string& typeName) {
    Factory f;
    {
        std::lock_guard lock(Factories().mutex);
        auto it = Factories().factories.find(typeName);
        if (it == Factories().factories.end()) return nullptr;
        // The factory is copied and then called without the lock. A factory that uses the registry
        // itself would otherwise lock the same mutex again and hang.
        f = it->second;
    }
    return f();
}

bool ComponentRegistry::Has(const std::string& typeName) {
    std::lock_guard lock(Factories().mutex);
    return Factories().factories.count(typeName) > 0;
}

Scene::~Scene() {
    Clear();
}

// The result is a separate list, so it can be walked while roots_ changes, but its pointers do not
// keep the objects alive.
std::vector<GameObject*> Scene::GetRootGameObjects() const {
    std::vector<GameObject*> out;
    out.reserve(roots_.size());
    for (auto& r : roots_)
        if (!r->IsDestroyed()) out.push_back(r.get());
    return out;
}

void Scene::Clear() {
    // Callbacks may create new root objects in this scene. They land in the emptied roots_, and
    // another round destroys them.
    while (!roots_.empty()) {
        auto roots = std::move(roots_);
        roots_.clear();
        // The roots of this round get their callbacks before the first one is freed, so an
        // OnDestroy can still reach objects under other roots.
        for (auto& r : roots) r->BeginDestroy();
        roots.clear();
    }
}

// ---- destruction -----------------------------------------------------------

void Object::Destroy(Object* obj) {
    if (!obj || obj->IsDestroyed()) return;
    if (Player* p = Player::Current()) {
        // The object stays in the tree until the Player works through its queue. Without a Player
        // there is no queue, so the other branch destroys at once.
        obj->MarkDestroyPending();
        p->QueueDestroy(obj);
    } else {
        DestroyImmediate(obj);
    }
}

void Object::DestroyImmediate(Object* obj) {
    // Tests destroyed_ itself, so an object that is still waiting in the queue can be destroyed
    // right now.
    if (!obj || obj->destroyed_) return;
    obj->destroyPending_ = false;
    // Components and game objects return false, as their owner frees them or the request was
    // refused. The object may be gone after this call, so it must not be used again.
    if (obj->OnDestroyRequested()) delete obj;
}

}  // namespace engine
