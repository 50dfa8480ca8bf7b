// Sound payloads: whatever header is accepted must describe samples that lie
// inside the bytes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/assets/audio.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    auto wav = engine::ParseWav(bytes);
    if (!wav) return 0;
    (void)wav->samples();
    if (wav->dataOffset > bytes.size() || wav->dataSize > bytes.size() - wav->dataOffset) std::abort();
    return 0;
}
