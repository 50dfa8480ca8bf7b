// Arbitrary bytes through every display and base-level entry point, and
// arbitrary class sequences through the algorithm core.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "widgets/ArabicReshaper.h"
#include "widgets/BidiInterface.h"
#include "widgets/BidiReference.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const int level = data[0] % 3;
    std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    BidiInterface::GetDisplay(text, level);
    BidiInterface::GetBBCodeDisplay(text, level);
    BidiInterface::GetBaseLevel(text);
    BidiInterface::GetBBCodeBaseLevel(text);
    BidiInterface::GetHtmlBaseLevel(text);
    ArabicReshaper::Reshape(text);

    // The same bytes read as classes, bracket types and bracket values.
    std::vector<uint8_t> types, pairTypes;
    std::vector<char32_t> pairValues;
    for (size_t i = 1; i < size; ++i) {
        types.push_back(data[i] % (BidiReference::TYPE_MAX + 1));
        pairTypes.push_back(data[i] % 3);
        pairValues.push_back(data[i] >> 6);
    }
    static BidiReference bidi;
    bidi.Resolve(types.data(), pairTypes.data(), pairValues.data(), types.size(), level);
    const auto& order = bidi.GetReordering();
    std::vector<bool> seen(order.size());
    for (int32_t i : order) {
        if (i < 0 || size_t(i) >= order.size() || seen[size_t(i)]) __builtin_trap();
        seen[size_t(i)] = true;
    }
    return 0;
}
