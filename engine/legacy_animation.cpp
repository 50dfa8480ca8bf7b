/*
 * Plays named clips on an object's hierarchy, one at a time. Play enables a state and rewinds it,
 * Update advances its time by frame time and speed, and Sample writes the curves' values into the
 * transforms. playing_ points into states_, which owns the states, so whatever removes a state
 * must also clear that pointer.
 */
#include "engine/legacy_animation.h"

#include <algorithm>
#include <cmath>

#include "engine/player.h"

namespace engine {

ENGINE_DEFINE_TYPE(Animation, MonoBehaviour)

void Animation::AddClip(const std::shared_ptr<AnimationClip>& c, const std::string& name) {
    // A null clip is ignored. A known name keeps its state, with time and enabled flag, and gets
    // just the new clip, so pointers handed out earlier stay valid.
    if (!c) return;
    for (auto& s : states_)
        if (s->name == name) {
            s->clip = c;
            return;
        }
    auto s = std::make_unique<AnimationState>();
    s->name = name;
    s->clip = c;
    states_.push_back(std::move(s));
}

void Animation::RemoveClip(const std::string& name) {
    // playing_ is cleared inside the predicate, while the state still exists; afterwards it would
    // dangle and Update would read freed memory.
    std::erase_if(states_, [&](auto& s) {
        bool hit = s->name == name;
        if (hit && playing_ == s.get()) playing_ = nullptr;
        return hit;
    });
}

void Animation::RemoveClip(const std::shared_ptr<AnimationClip>& c) {
    std::erase_if(states_, [&](auto& s) {
        bool hit = s->clip == c;
        if (hit && playing_ == s.get()) playing_ = nullptr;
        return hit;
    });
}

AnimationState* Animation::operator[](const std::string& name) {
    for (auto& s : states_)
        if (s->name == name) return s.get();
    return nullptr;
}

std::vector<AnimationState*> Animation::states() {
    std::vector<AnimationState*> out;
    for (auto& s : states_) out.push_back(s.get());
    return out;
}

bool Animation::Play(const std::string& name) {
    AnimationState* s = nullptr;
    if (name.empty()) {
        // With no name the default clip is looked up among the states; if several hold it, the
        // last one wins. A default clip that was not added gives false.
        for (auto& st : states_)
            if (clip && st->clip == clip) s = st.get();
    } else {
        s = (*this)[name];
    }
    if (!s) return false;
    for (auto& st : states_) st->enabled = false;
    s->enabled = true;
    s->weight = 1;
    s->time = 0;
    playing_ = s;
    return true;
}

void Animation::Stop() {
    for (auto& s : states_) s->enabled = false, s->time = 0;
    playing_ = nullptr;
}

void Animation::Sample() {
    ++samples_;
    Transform* root = transform();
    for (auto& s : states_) {
        // Weight is just an on/off gate: nothing is blended, and a later state overwrites what an
        // earlier one wrote.
        if (!s->enabled || s->weight <= 0 || !s->clip) continue;
        for (auto& b : s->clip->curves) {
            Transform* t = b.path.empty() ? root : root->Find(b.path);
            if (!t) continue;
            float v = EvaluateKeys(b.keys, s->time);
            // "localPosition.x" splits into "localPosition" and "x". Without a dot the axis is
            // empty and the whole string is the property.
            auto dot = b.property.rfind('.');
            std::string prop = b.property.substr(0, dot),
                        axis = dot == std::string::npos ? "" : b.property.substr(dot + 1);
            auto set = [&](Vector3 cur) {
                if (axis == "x") cur.x = v;
                if (axis == "y") cur.y = v;
                if (axis == "z") cur.z = v;
                return cur;
            };
            if (prop == "localPosition" || prop == "m_LocalPosition")
                t->SetLocalPosition(set(t->localPosition()));
            else if (prop == "localScale" || prop == "m_LocalScale")
                t->SetLocalScale(set(t->localScale()));
            else if (prop == "localEulerAngles" || prop == "localEulerAnglesRaw")
                t->SetLocalEulerAngles(set(t->localEulerAngles()));
            else if (b.property == "m_IsActive")
                t->gameObject()->SetActive(v > 0.5f);
        }
    }
}

void Animation::Start() {
    if (playAutomatically && clip) Play();
}

void Animation::Update() {
    if (!playing_) return;
    playing_->time += Time::deltaTime() * playing_->speed;
    float len = playing_->length();
    if (len > 0 && playing_->time > len) {
        auto mode = playing_->clip->wrapMode;
        // Both modes wrap the same way: time 2.5 on a clip of length 1 becomes 0.5.
        if (mode == WrapMode::Loop || mode == WrapMode::PingPong)
            playing_->time = std::fmod(playing_->time, len);
        else if (mode != WrapMode::ClampForever) {
            // The last pose is sampled at exactly the clip's end, before the state is disabled,
            // because Sample skips disabled states.
            playing_->time = len;
            Sample();
            playing_->enabled = false;
            playing_ = nullptr;
            return;
        }
    }
    Sample();
}

}  // namespace engine
