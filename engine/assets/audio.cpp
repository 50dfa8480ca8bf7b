/*
 * Finds the format and the sample bytes in WAV data and wraps them in an asset. ParseWav walks the
 * chunks and fills a WavInfo without copying audio; the caller cuts out the samples with
 * dataOffset and dataSize and passes them with the WavInfo to AudioClip.
 */
#include "engine/assets/audio.h"

#include <cstring>

namespace engine {

ENGINE_DEFINE_TYPE(AudioClip, Asset)

namespace {
uint32_t Le(const std::string& b, size_t at, int n) {
    uint32_t v = 0;
    // The highest byte goes in first: 44 AC 00 00 gives 0xAC44 = 44100. The caller checks that at
    // + n lies inside b.
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b[at + i]);
    return v;
}
}  // namespace

int64_t WavInfo::samples() const {
    // Stereo 16-bit makes 4 bytes a frame, so 10 data bytes count as 2 frames.
    int frame = channels * (bitsPerSample / 8);
    return frame > 0 ? static_cast<int64_t>(dataSize / frame) : 0;
}

std::optional<WavInfo> ParseWav(const std::string& b) {
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0)
        return std::nullopt;
    WavInfo info;
    bool haveFmt = false, haveData = false;
    // pos never passes b.size(), so the loop's subtraction can't wrap. A 16-byte "fmt " chunk at
    // 12 moves pos to 36; sample data then starts at 44.
    size_t pos = 12;
    // Chunks: 4-byte id, 4-byte size, data padded to an even length.
    while (b.size() - pos >= 8) {
        uint32_t size = Le(b, pos + 4, 4);
        size_t body = pos + 8;
        size_t avail = b.size() - body;
        if (std::memcmp(b.data() + pos, "fmt ", 4) == 0) {
            if (size < 16 || avail < 16) return std::nullopt;
            info.formatTag = static_cast<int>(Le(b, body, 2));
            info.channels = static_cast<int>(Le(b, body + 2, 2));
            info.frequency = static_cast<int>(Le(b, body + 4, 4));
            info.bitsPerSample = static_cast<int>(Le(b, body + 14, 2));
            haveFmt = true;
        } else if (std::memcmp(b.data() + pos, "data", 4) == 0) {
            info.dataOffset = body;
            // Streams written without knowing their length carry a too-large size.
            info.dataSize = size <= avail ? size : avail;
            haveData = true;
            // The walk ends here, so "fmt " must come before "data".
            break;
        }
        if (size > avail) break;
        // An odd-sized last chunk may lack its pad byte: then nothing follows.
        if (size + (size & 1) > avail) break;
        pos = body + size + (size & 1);
    }
    if (!haveFmt || !haveData) return std::nullopt;
    if (info.channels <= 0 || info.channels > 32 || info.frequency <= 0 || info.bitsPerSample <= 0 ||
        info.bitsPerSample % 8 != 0 || info.bitsPerSample > 64)
        return std::nullopt;
    return info;
}

AudioClip::AudioClip(std::string name, const WavInfo& info, std::string pcm)
    : Asset(std::move(name)),
      channels_(info.channels),
      frequency_(info.frequency),
      bitsPerSample_(info.bitsPerSample),
      samples_(info.samples()),
      pcm_(std::move(pcm)) {}

}  // namespace engine
