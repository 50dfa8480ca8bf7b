// Pure rules on resource paths, shared by the framework and the content build
// tool: the bundle name of an asset path, an asset's name inside its bundle,
// and which catalogue paths may be joined to a resource root.
#pragma once

#include <set>
#include <string>
#include <string_view>

namespace qel {

// Lower-cases ASCII letters only, the same on every locale.
std::string ToLowerInvariant(std::string_view s);

// The bundle name of an asset path: its directory when the asset lies at
// least two directories deep under one of `abDirs` (exact comparison),
// otherwise the path itself; lower-cased, with ".bytes" appended. With
// isAB the path already is a bundle name and comes back unchanged.
std::string BundleNameOf(const std::string& url, const std::set<std::string>* abDirs, bool isAB = false);

// The asset's name inside its bundle: file name without extension, lower-cased.
std::string ResNameOf(const std::string& url);

// Whether a relative resource path stays inside the root it is joined to:
// not absolute (no leading '/' or '\', no drive letter), no ".." component
// between either kind of separator, no NUL. The empty path is not safe.
bool IsSafeResPath(std::string_view path);

}  // namespace qel
