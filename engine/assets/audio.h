// Audio clips: PCM samples with their format, as read from WAV files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/assets/asset.h"

namespace engine {

// Format facts of a WAV file and where its sample data lies.
struct WavInfo {
    int channels = 0;
    int frequency = 0;  // samples per second
    int bitsPerSample = 0;
    int formatTag = 0;      // 1 PCM, 3 IEEE float
    size_t dataOffset = 0;  // of the "data" chunk's bytes
    size_t dataSize = 0;
    int64_t samples() const;  // frames (samples per channel)
};
// Parses the RIFF/WAVE header; nothing when the bytes are not a usable WAV.
std::optional<WavInfo> ParseWav(const std::string& bytes);

class AudioClip : public Asset {
    ENGINE_OBJECT(AudioClip)
  public:
    AudioClip(std::string name, const WavInfo& info, std::string pcm);
    int channels() const { return channels_; }
    int frequency() const { return frequency_; }
    int bitsPerSample() const { return bitsPerSample_; }
    int64_t samples() const { return samples_; }
    float length() const { return frequency_ > 0 ? static_cast<float>(samples_) / frequency_ : 0.0f; }
    const std::string& pcm() const { return pcm_; }
    size_t PayloadSize() const override { return pcm_.size(); }

  protected:
    void ReleaseData() override { std::string().swap(pcm_); }

  private:
    int channels_, frequency_, bitsPerSample_;
    int64_t samples_;
    std::string pcm_;
};

}  // namespace engine
