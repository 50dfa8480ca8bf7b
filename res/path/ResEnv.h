// The roots and file services that resource path resolution and the
// catalogue read: the platform paths, the packaged-file reader, the
// configured bundle directories. One place, so that the resource code
// reaches them the same way everywhere.
#pragma once

#include <optional>
#include <set>
#include <string>

namespace qel::resenv {

std::string DataResPathNoFileProtocol();
std::string DataResPath();
std::string AppResPathNoFileProtocol();
std::string AppResPath();
std::string RelativeResPath();
// Packaged-file reader: a script by its script path (isLua) or a file by
// its path relative to the assets root.
bool IsFileInPackage(const std::string& fn, bool isLua);
// Text of a resource: the persistent copy, else the packaged one, else "".
std::string ReadResString(const std::string& path);
// Deletes the persistent copy when present; reports whether it existed.
bool DeleteRes(const std::string& path);
// The configured bundle directories; null when the configuration has none.
const std::set<std::string>* AbDirs();
bool Is32Bit();

// Until the engine configuration provides them.
void SetAbDirs(std::optional<std::set<std::string>> dirs);

}  // namespace qel::resenv
