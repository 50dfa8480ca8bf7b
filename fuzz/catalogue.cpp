// Resource catalogues ("version.json") come from the content server.
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "engine/console.h"
#include "res/index/BundleResIndex.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool muted = (engine::Console::SetEcho(false), true);
    (void)muted;
    BundleMetaMap out;
    try {
        BundleResIndex::ParseCatalogue(std::string_view(reinterpret_cast<const char*>(data), size), out);
    } catch (const std::runtime_error&) {
        // malformed text is refused, as it must be
    }
    return 0;
}
