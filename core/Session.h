// Placeholder component of the root object; scripts and start-up obtain it.
#pragma once

#include "engine/scene.h"

namespace qel {

class Session : public engine::MonoBehaviour {
    ENGINE_OBJECT(Session)
  public:
    static Session* Instance();
    void Reset() {}
    void Run() {}
};

}  // namespace qel
