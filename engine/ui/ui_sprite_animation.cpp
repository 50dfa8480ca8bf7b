/*
 * Steps a UISprite through the atlas sprites that match a prefix by writing each name into
 * spriteName. Start collects the sorted names and shows the first; Update then adds up frame time
 * and moves the index on.
 */
#include "engine/ui/ui_sprite_animation.h"

#include <algorithm>

#include "engine/assets/asset.h"
#include "engine/player.h"
#include "engine/ui/ui_sprite.h"

namespace engine {

ENGINE_DEFINE_TYPE(UISpriteAnimation, MonoBehaviour)

void UISpriteAnimation::RebuildSpriteList() {
    names_.clear();
    auto* s = GetComponent<UISprite>();
    if (!s || !s->atlas) return;
    for (auto& sp : s->atlas->sprites)
        if (sp && (namePrefix.empty() || sp->name().starts_with(namePrefix))) names_.push_back(sp->name());
    // Names sort as text, so "run10" comes before "run2"; numbered frames need leading zeros to
    // play in order.
    std::sort(names_.begin(), names_.end());
}

void UISpriteAnimation::ResetToBeginning() {
    playing_ = true;
    index_ = 0;
    delta_ = 0;
    if (auto* s = GetComponent<UISprite>(); s && !names_.empty()) s->spriteName = names_[0];
}

void UISpriteAnimation::Start() {
    RebuildSpriteList();
    ResetToBeginning();
}

void UISpriteAnimation::Update() {
    if (!playing_ || names_.size() < 2 || framesPerSecond <= 0) return;
    delta_ += Time::deltaTime();
    float rate = 1.0f / static_cast<float>(framesPerSecond);
    // A long frame can pass several sprites, and the rest is carried over: at 10 per second, 0.25
    // seconds moves two on and keeps about 0.05.
    while (delta_ >= rate) {
        delta_ -= rate;
        // Without loop the index stays on the last sprite and playback stops.
        if (index_ + 1 >= static_cast<int>(names_.size())) {
            if (!loop) {
                playing_ = false;
                break;
            }
            index_ = 0;
        } else {
            ++index_;
        }
    }
    if (auto* s = GetComponent<UISprite>()) s->spriteName = names_[static_cast<size_t>(index_)];
}

void UISpriteAnimation::ApplyTemplateField(const std::string& field, const FieldValue& v) {
    if (field == "namePrefix")
        namePrefix = v.string;
    else if (field == "framesPerSecond")
        framesPerSecond = static_cast<int>(v.number);
    else if (field == "loop")
        loop = v.boolean;
}

}  // namespace engine
