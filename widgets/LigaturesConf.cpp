/*
 * Builds, on first use, a map from each ligature name in the generated table to whether ON_NAMES
 * lists it, and answers name lookups from that map.
 */
#include "widgets/LigaturesConf.h"

#include <algorithm>
#include <iterator>

#include "widgets/UnicodeTables.h"

namespace {
// The ligatures in use: ALLAH and the four lam-alef forms.
constexpr const char* ON_NAMES[] = {
    "ARABIC LIGATURE ALLAH",
    "ARABIC LIGATURE LAM WITH ALEF",
    "ARABIC LIGATURE LAM WITH ALEF WITH HAMZA ABOVE",
    "ARABIC LIGATURE LAM WITH ALEF WITH HAMZA BELOW",
    "ARABIC LIGATURE LAM WITH ALEF WITH MADDA ABOVE",
};
}  // namespace

const std::map<std::string, bool, std::less<>>& LigaturesConf::Table() {
    static const std::map<std::string, bool, std::less<>> table = [] {
        using namespace qel::unicode_tables;
        std::map<std::string, bool, std::less<>> t;
        for (size_t i = 0; i < kLigatureCount; ++i) {
            std::string_view name = kLigatures[i].name;
            // Names are compared whole, so an ON_NAMES entry spelled differently from the
            // generated table switches nothing on.
            bool on = std::find(std::begin(ON_NAMES), std::end(ON_NAMES), name) != std::end(ON_NAMES);
            t.emplace(name, on);
        }
        return t;
    }();
    return table;
}

// A name absent from the table reads as off, just like one that is switched off.
bool LigaturesConf::IsOn(std::string_view name) {
    const auto& t = Table();
    auto it = t.find(name);
    return it != t.end() && it->second;
}
