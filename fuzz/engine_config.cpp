// "config.json" may be downloaded into the persistent resource directory.
#include <cstdint>
#include <string>

#include "core/EngineConfig.h"
#include "engine/console.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool muted = (engine::Console::SetEcho(false), true);
    (void)muted;
    try {
        qel::EngineConfig::Instance()->InitConfig(std::string(reinterpret_cast<const char*>(data), size));
    } catch (const qel::JsonRootNullError&) {
        // no JSON node: reported, earlier values kept
    }
    return 0;
}
