/*
 * Keeps for each mixer parameter the decibel value it was exposed with and the current one, under
 * a mutex so that threads can set and read them at once.
 */
#include "engine/audio.h"

namespace engine {

ENGINE_DEFINE_TYPE(AudioSource, Behaviour)

void AudioMixer::ExposeParameter(const std::string& param, float valueDb) {
    std::lock_guard lock(mutex_);
    // Exposing a name again replaces both numbers, so a later ClearFloat returns to the newest
    // one.
    params_[param] = Param{valueDb, valueDb};
}

bool AudioMixer::HasParameter(const std::string& param) const {
    std::lock_guard lock(mutex_);
    return params_.count(param) > 0;
}

bool AudioMixer::SetFloat(const std::string& param, float valueDb) {
    std::lock_guard lock(mutex_);
    auto it = params_.find(param);
    if (it == params_.end()) return false;
    it->second.value = valueDb;
    return true;
}

bool AudioMixer::GetFloat(const std::string& param, float& valueDb) const {
    std::lock_guard lock(mutex_);
    auto it = params_.find(param);
    // An unknown name leaves the caller's valueDb as it was.
    if (it == params_.end()) return false;
    valueDb = it->second.value;
    return true;
}

bool AudioMixer::ClearFloat(const std::string& param) {
    std::lock_guard lock(mutex_);
    auto it = params_.find(param);
    if (it == params_.end()) return false;
    it->second.value = it->second.initial;
    return true;
}

}  // namespace engine
