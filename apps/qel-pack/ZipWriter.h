// Writes a zip file whose bytes depend only on its entries: entries in the
// order given, one fixed modification time, no extra fields.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace qelpack {

// Throws std::runtime_error when the file cannot be written.
void WriteZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries);

}  // namespace qelpack
