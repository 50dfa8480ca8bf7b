// The content build: from a game source tree to bundles, the manifest
// bundle, the catalogue, the content-server directory and a game package.
// Source tree and outputs are described in docs/qel-pack.md.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace qelpack {

struct PackError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct PackOptions {
    std::filesystem::path source;
    std::filesystem::path out;       // build output (resource directory and content-server files)
    std::string platform = "Linux";  // manifest bundle name and the Bundles/<platform> folder
    std::optional<std::filesystem::path> policy;      // default: <source>/policy.json when present
    std::optional<std::filesystem::path> packageDir;  // game package as a directory (the assets root)
    std::optional<std::filesystem::path> apk;         // game package as a zip with "assets/"
};

struct PackReport {
    size_t bundles = 0;
    size_t assets = 0;
    size_t scripts = 0;
    size_t catalogueEntries = 0;
    std::vector<std::string> warnings;
};

// Throws PackError on bad input (unreadable or malformed files, missing
// references, name clashes); writes nothing partial in that case.
PackReport Pack(const PackOptions& opts);

// Glob of catalogue paths: '*' and '?' within one component, "**" across.
bool GlobMatch(std::string_view pattern, std::string_view path);

}  // namespace qelpack
