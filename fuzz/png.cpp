// Images from bundles and downloaded head icons; whatever decodes must
// encode and decode again to the same pixels.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "engine/assets/png.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int w = 0, h = 0;
    std::vector<uint8_t> px;
    if (!engine::DecodePng(std::string_view(reinterpret_cast<const char*>(data), size), &w, &h, &px))
        return 0;
    if (w <= 0 || h <= 0 || px.size() != size_t(w) * size_t(h) * 4) std::abort();
    int w2 = 0, h2 = 0;
    std::vector<uint8_t> again;
    if (!engine::DecodePng(engine::EncodePng(w, h, px), &w2, &h2, &again) || again != px) std::abort();
    return 0;
}
