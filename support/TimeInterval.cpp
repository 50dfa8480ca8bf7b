#include "support/TimeInterval.h"

#include "engine/player.h"

ENGINE_DEFINE_TYPE(TimeInterval, engine::MonoBehaviour)

void TimeInterval::Start() {
    if (!material && AcquireMaterial) material = AcquireMaterial(*this);
}

void TimeInterval::Update() {
    offset += engine::Time::deltaTime();
    if (offset >= 0 && offset <= 0.5f) {
        if (material) material->SetFloat("_Offset", 2 * offset);
        // The widget redraws with the new value when its object is re-enabled.
        gameObject()->SetActive(false);
        gameObject()->SetActive(true);
    }
    if (offset > Interval + 0.5f) offset = 0;
}
