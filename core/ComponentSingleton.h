// Instance lookup of the singleton components on the root object: the
// cached handle while the component lives, else a scene search; when none
// exists the assertion "<Class> Is Null" fails.
#pragma once

#include "engine/player.h"
#include "engine/scene.h"
#include "support/Debuger.h"

namespace qel {

template <class T>
class ComponentSingleton {
  public:
    // Null when there is no such component (no assertion).
    static T* Find() {
        if (T* t = cached_.get(); t && !t->IsDestroyed()) return t;
        T* t = engine::Player::Current() ? engine::GameObject::FindObjectOfType<T>() : nullptr;
        cached_ = t;
        return t;
    }
    static T* Get() {
        T* t = Find();
        Debuger::Assert(t != nullptr, "{0} Is Null", T::StaticType().name);
        return t;
    }

  private:
    static inline engine::Ref<T> cached_;
};

}  // namespace qel
