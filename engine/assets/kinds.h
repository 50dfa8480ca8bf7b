// The asset kinds an archive can hold: their type names in the table of
// contents, the source-file extensions the content build maps to them, and
// the two-step decoding of a payload (heavy work on any thread, building the
// object and resolving its references on the main thread).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/assets/asset.h"
#include "engine/assets/audio.h"
#include "engine/result.h"

namespace engine {

// Registers the descriptors of every asset class, so that type names from
// archives and scripts resolve with TypeInfo::Find.
void EnsureAssetTypes();

// Every type name a table of contents may hold.
const std::vector<std::string_view>& ArchiveTypeNames();

// Archive type name of a source file by its extension (lower-case, with the
// dot: ".png"); empty when the file is not an asset of its own.
std::string ArchiveTypeForExtension(std::string_view ext);

// A payload after the thread-independent part of decoding.
struct PreparedAsset {
    std::string name;
    std::string type;
    std::string bytes;          // raw payload (texts, JSON, fonts, video)
    std::vector<uint8_t> rgba;  // Texture2D
    int width = 0, height = 0;
    std::optional<WavInfo> wav;  // AudioClip (bytes then hold the samples)
    std::string error;           // non-empty: the payload does not decode
};
PreparedAsset PrepareAsset(std::string name, std::string type, std::string_view payload);

// Looks up a referenced object: bundle name ("" for the same archive),
// object name and type name ("" for any).
using RefResolver =
    std::function<AssetPtr(const std::string& bundle, const std::string& name, const std::string& type)>;
// Builds the object; an error when the payload is invalid (Malformed) or of
// an unknown type (Unsupported).
Result<AssetPtr> BuildAsset(PreparedAsset&& p, const RefResolver& resolve);

}  // namespace engine
