// Writes a zip file whose bytes depend only on its entries: entries in the
// order given, one fixed modification time, no extra fields.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace qelpack {

// Throws std::runtime_error when the file cannot be written.
void WriteZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries);
// The same from files on disk (entry name, file), read as the zip is written.
void WriteZipFromFiles(const std::string& path,
                       const std::vector<std::pair<std::string, std::filesystem::path>>& entries);

}  // namespace qelpack
