// Audio playback model: mixers with exposed parameters (in decibels) and
// audio sources routed to them. There is no sound device here; the model
// keeps the values the framework sets so that fades and volumes can be
// observed.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "engine/scene.h"

namespace engine {

class AudioMixer {
  public:
    explicit AudioMixer(std::string name = "AudioMixer") : name_(std::move(name)) {}
    const std::string& name() const { return name_; }

    // Makes `param` settable with SetFloat, starting at `valueDb`.
    void ExposeParameter(const std::string& param, float valueDb = 0.0f);
    bool HasParameter(const std::string& param) const;
    // False (and nothing changes) when the parameter is not exposed.
    bool SetFloat(const std::string& param, float valueDb);
    bool GetFloat(const std::string& param, float& valueDb) const;
    // Back to the value it was exposed with.
    bool ClearFloat(const std::string& param);

  private:
    struct Param {
        float initial = 0;
        float value = 0;
    };
    std::string name_;
    mutable std::mutex mutex_;  // audio threads of a real engine read these
    std::map<std::string, Param> params_;
};

// Plays into an optional mixer. Without a clip model it only tracks state.
class AudioSource : public Behaviour {
    ENGINE_OBJECT(AudioSource)
  public:
    float volume = 1.0f;
    float pitch = 1.0f;
    bool loop = false;
    bool mute = false;
    bool playOnAwake = true;
    std::weak_ptr<AudioMixer> outputAudioMixer;

    void Play() { playing_ = true; }
    void Pause() { playing_ = false; }
    void Stop() { playing_ = false; }
    bool isPlaying() const { return playing_ && isActiveAndEnabled(); }

  private:
    bool playing_ = false;
};

}  // namespace engine
