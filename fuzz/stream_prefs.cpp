// The preference file reader on arbitrary bytes. Whatever it accepts must
// write back and read again to the same map.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "support/NrbfDictionary.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<qel::PrefEntry> entries;
    std::string error;
    if (!qel::nrbf::ReadDictionary(std::span(data, size), entries, error)) {
        if (error.empty()) std::abort();
        return 0;
    }
    std::vector<qel::PrefEntry> again;
    const auto bytes = qel::nrbf::WriteDictionary(entries);
    if (!qel::nrbf::ReadDictionary(bytes, again, error)) std::abort();
    if (again.size() != entries.size() || qel::nrbf::WriteDictionary(again) != bytes) std::abort();
    return 0;
}
