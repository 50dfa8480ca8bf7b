// Fades the colour of the widget on its object from one colour to another
// over a duration of scaled time; disables itself when done.
#pragma once

#include "engine/math.h"
#include "engine/scene.h"

namespace engine {

class TweenColor : public MonoBehaviour {
    ENGINE_OBJECT(TweenColor)
  public:
    Color from = Color::white(), to = Color::white();
    float duration = 1.0f;
    float factor() const { return factor_; }

    // Starts (or restarts) a fade of `go`'s widget from its colour now to
    // `to`; a duration of 0 sets it at once.
    static TweenColor* Begin(GameObject* go, float duration, Color to);
    void Sample(float factor);
    void Update() override;

  private:
    float factor_ = 0;
};

}  // namespace engine
