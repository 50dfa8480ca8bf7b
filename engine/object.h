// Base of every engine object: instance id, name, type descriptor, destroyed
// state, and the slot table behind weak handles (engine::Ref) and the script
// handles of the binding layer.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

namespace engine {

// Type descriptor of an engine class: its name and its base. Used as the
// "result type" of loads and as the type argument scripts pass.
struct TypeInfo {
    const char* name;
    const TypeInfo* base;

    bool IsA(const TypeInfo& other) const {
        for (const TypeInfo* t = this; t; t = t->base)
            if (t == &other) return true;
        return false;
    }
    // Looks a registered descriptor up by class name; null when unknown.
    static const TypeInfo* Find(const std::string& name);
    // Every descriptor registered so far, in registration order.
    static const std::vector<const TypeInfo*>& All();
    static const TypeInfo& Register(const TypeInfo& t);
};

// Declares the descriptor of a class. Put ENGINE_OBJECT(Cls, Base) in the
// class body and ENGINE_DEFINE_TYPE(Cls, Base) in one source file.
#define ENGINE_OBJECT(Cls)                               \
  public:                                                \
    static const ::engine::TypeInfo& StaticType();       \
    const ::engine::TypeInfo& GetType() const override { \
        return StaticType();                             \
    }

#define ENGINE_DEFINE_TYPE(Cls, Base)                                                    \
    const ::engine::TypeInfo& Cls::StaticType() {                                        \
        static const ::engine::TypeInfo& t =                                             \
            ::engine::TypeInfo::Register(::engine::TypeInfo{#Cls, &Base::StaticType()}); \
        return t;                                                                        \
    }

// Handle of a slot in the object table: stable while the object lives; the
// generation changes when the slot is reused, so a stale handle never names
// a newer object.
struct ObjectHandle {
    uint32_t slot = 0;  // 0 is "no object"
    uint32_t generation = 0;
    explicit operator bool() const { return slot != 0; }
    friend bool operator==(ObjectHandle, ObjectHandle) = default;
};

class Object {
  public:
    static const TypeInfo& StaticType();
    virtual const TypeInfo& GetType() const { return StaticType(); }

    Object();
    explicit Object(std::string name);
    virtual ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    int32_t GetInstanceID() const { return instanceId_; }
    const std::string& name() const { return name_; }
    virtual void SetName(std::string n) { name_ = std::move(n); }
    ObjectHandle handle() const { return handle_; }

    // True once destruction has begun (DestroyImmediate) or was requested
    // for the end of the frame (Destroy).
    bool IsDestroyed() const { return destroyed_ || destroyPending_; }
    // True once DestroyImmediate has begun (not for a pending Destroy).
    bool IsDestroyedNow() const { return destroyed_; }

    template <class T>
    bool Is() const {
        return GetType().IsA(T::StaticType());
    }

    // Destroy at the end of the current frame; DestroyImmediate at once.
    // Both accept null and already destroyed objects.
    static void Destroy(Object* obj);
    static void DestroyImmediate(Object* obj);

    // Resolves a handle to its live object, or null. Main thread only.
    static Object* FromHandle(ObjectHandle h);
    // Number of live objects in the table (leak checks).
    static size_t LiveCount();
    // Names and types of the live objects whose type is `type` or derives
    // from it (shutdown leak reports).
    static std::vector<std::string> LiveObjectsOf(const TypeInfo& type);

  protected:
    // Called by DestroyImmediate before the object is freed; scene objects
    // detach from their owner here and return false so the owner frees them.
    // Returns true when the caller should delete the object itself.
    virtual bool OnDestroyRequested() { return false; }
    void MarkDestroyed() { destroyed_ = true; }
    void MarkDestroyPending() { destroyPending_ = true; }
    void MarkDestroyedFromOwner() { destroyed_ = true; }
    friend class Player;
    friend class GameObject;

  private:
    int32_t instanceId_;
    ObjectHandle handle_;
    std::string name_;
    bool destroyed_ = false;
    bool destroyPending_ = false;
};

// Weak handle to an engine object: reads as null once the object is gone.
// Main thread only, like the objects themselves.
template <class T>
class Ref {
  public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* obj) : h_(obj ? static_cast<const Object*>(obj)->handle() : ObjectHandle{}) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ref(const Ref<U>& other) : h_(other.handle()) {}

    T* get() const {
        Object* o = Object::FromHandle(h_);
        return o ? static_cast<T*>(o) : nullptr;
    }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }
    ObjectHandle handle() const { return h_; }
    void reset() { h_ = {}; }
    friend bool operator==(const Ref& a, const Ref& b) { return a.h_ == b.h_; }

  private:
    ObjectHandle h_;
};

}  // namespace engine
