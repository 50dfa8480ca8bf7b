// Composite format texts come from scripts and data files.
#include <cstdint>
#include <string_view>

#include "support/StringFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view fmt(reinterpret_cast<const char*>(data), size);
    try {
        (void)qel::FormatWith(fmt, 42, -7, 3.25, "text", true, 1e300);
    } catch (const qel::FormatError&) {
        // a bad text is refused
    }
    return 0;
}
