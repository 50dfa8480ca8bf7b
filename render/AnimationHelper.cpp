/*
 * Plays legacy clips by hand: Init takes the clips off the animation and keeps them, NextClip puts
 * one back at random, and Update advances the clock and has SampleAt pose the object when the
 * frame number changes. The clock and the clip changes stop while sampling is switched off, but go
 * on while no renderer is visible.
 */
#include "render/AnimationHelper.h"

#include <cmath>

#include "engine/player.h"

namespace qel {

ENGINE_DEFINE_TYPE(AnimationHelper, engine::MonoBehaviour)

using namespace engine;

void AnimationHelper::Init(Animation* anim, const std::vector<Renderer*>& renderers, int sampleRate,
                           bool randomize) {
    clips_.clear();
    // Collected before the removal below; clips_ shares ownership, so the clips outlive being
    // taken off the animation.
    if (anim)
        for (AnimationState* s : anim->states())
            if (s->clip) clips_.push_back(s->clip);
    if (clips_.empty()) {
        Object::Destroy(this);
        return;
    }
    sampleRate_ = sampleRate > 0 ? sampleRate : 15;  // a rate of 0 would sample never or divide by zero
    frameDelay_ = 1.0f / static_cast<float>(sampleRate_);
    renderers_.clear();
    for (Renderer* r : renderers) renderers_.emplace_back(r);
    animation_ = anim;
    anim->Stop();
    for (auto& c : clips_) anim->RemoveClip(c);
    anim->clip = nullptr;
    NextClip(randomize);
    SampleAt(time_);
}

void AnimationHelper::NextClip(bool randomize) {
    Animation* anim = animation_.get();
    if (!anim || clips_.empty()) return;
    if (anim->clip) anim->RemoveClip(anim->clip);
    std::uniform_int_distribution<size_t> pick(0, clips_.size() - 1);
    auto clip = clips_[pick(rng_)];
    anim->AddClip(clip, clip->name());
    anim->clip = clip;
    anim->playAutomatically = false;
    animationState_ = (*anim)[clip->name()];
    if (animationState_) {
        animationState_->weight = 1;
        animationState_->enabled = true;
    }
    length_ = clip->length;
    // Without randomize time_ is left alone, which is why Update zeroes it before asking for the
    // next clip.
    if (randomize) time_ = std::uniform_real_distribution<float>(0.0f, 1.0f)(rng_) * length_;
}

void AnimationHelper::SampleAt(float t) {
    Animation* anim = animation_.get();
    if (!anim || !animationState_) return;
    // The state is enabled just for the Sample call, so the pose stays put between samples.
    animationState_->enabled = true;
    animationState_->time = t;
    anim->Sample();
    animationState_->enabled = false;
}

void AnimationHelper::Update() {
    if (!AllowSampling || !animation_.get() || renderers_.empty()) return;
    bool visible = false;
    for (auto& r : renderers_)
        if (r.get() && r->isVisible()) visible = true;
    time_ += Time::deltaTime();
    if (time_ > length_) {
        time_ = 0;
        NextClip(false);
        return;
    }
    // At 15 samples a second, a time of 0.5 s gives 0.5 * 15 = 7.5, so frame 7.
    int f = static_cast<int>(std::floor(time_ / frameDelay_));
    if (visible && f != currentFrame_) {
        currentFrame_ = f;
        SampleAt(time_);
    }
}

}  // namespace qel
