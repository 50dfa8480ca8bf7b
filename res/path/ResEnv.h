// The configured bundle directories ("ab_dirs" of the engine
// configuration) that the bundle naming of resource paths reads.
#pragma once

#include <optional>
#include <set>
#include <string>

namespace qel::resenv {

// The configured bundle directories; null when the configuration has none.
const std::set<std::string>* AbDirs();

// Until the engine configuration provides them.
void SetAbDirs(std::optional<std::set<std::string>> dirs);

}  // namespace qel::resenv
