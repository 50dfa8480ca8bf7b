// Path tweens for scripts: moves the object through points and can turn it
// to look along the path, at a point or at a transform.
#pragma once

#include <memory>
#include <vector>

#include "engine/path_tween.h"

namespace qel {

class DOPathWrapper : public engine::MonoBehaviour {
    ENGINE_OBJECT(DOPathWrapper)
  public:
    std::shared_ptr<engine::PathTween> TweenerCore;

    void DOPath(const std::vector<engine::Vector3>& points, float duration, engine::PathType pathType,
                engine::PathMode pathMode, int resolution, engine::Color colour);
    void DOLocalPath(const std::vector<engine::Vector3>& points, float duration, engine::PathType pathType,
                     engine::PathMode pathMode, int resolution, engine::Color colour);
    void SetLookAt(float lookAhead, engine::Vector3 forward, engine::Vector3 up);
    void SetLookAt(engine::Vector3 position, engine::Vector3 forward, engine::Vector3 up);
    void SetLookAt(engine::Transform* target, engine::Vector3 forward, engine::Vector3 up);
    void OnDestroy() override;

  private:
    void Start(const std::vector<engine::Vector3>& points, float duration, engine::PathType pathType,
               engine::PathMode pathMode, int resolution, engine::Color colour, bool local);
};

}  // namespace qel
