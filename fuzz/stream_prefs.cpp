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
    auto read = qel::nrbf::ReadDictionary(std::span(data, size));
    if (!read) {
        if (read.error().message.empty()) std::abort();
        return 0;
    }
    const std::vector<qel::PrefEntry>& entries = read.value();
    const auto bytes = qel::nrbf::WriteDictionary(entries);
    auto reread = qel::nrbf::ReadDictionary(bytes);
    if (!reread) std::abort();
    const std::vector<qel::PrefEntry>& again = reread.value();
    if (again.size() != entries.size() || qel::nrbf::WriteDictionary(again) != bytes) std::abort();
    return 0;
}
