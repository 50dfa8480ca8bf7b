// Holds of loaders tied to a scene object: given back when the object is
// destroyed.
#pragma once

#include <memory>
#include <vector>

#include "engine/scene.h"
#include "res/loader/AbstractLoader.h"

class LoaderHold : public engine::MonoBehaviour {
    ENGINE_OBJECT(LoaderHold)
  public:
    // Takes over one hold of `loader`.
    static void Tie(engine::GameObject& go, const std::shared_ptr<AbstractLoader>& loader);
    void OnDestroy() override;
    size_t Count() const { return holds_.size(); }

  private:
    std::vector<std::shared_ptr<AbstractLoader>> holds_;
};
