// The in-memory index of the resource catalogue "version.json": for every
// file of the current resource version, its name on the content server,
// digest, size and download-policy code. One index per process; main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "res/index/BundleMeta.h"
#include "res/index/BundleMetaMap.h"

class BundleResIndex {
  public:
    static constexpr const char* LegacyMigrationSentinelKey = "__bundle_res_index_legacy_migrated_v1__";
    static constexpr size_t InitialCapacity = 32768;

    // Rebuilds the index from the catalogue; a failed load keeps the old one.
    static void Load();
    static void RegisterPath(const std::string& path, const std::string& res, const std::string& md5,
                             int32_t size, int32_t type);
    // Deletes the persistent copy of the file, then registers the entry.
    static void Invalidate(const std::string& path, const std::string& res, const std::string& md5,
                           int32_t size, int32_t type);
    // Whether the file can be downloaded; the out values get the entry's
    // values whenever there is one.
    static bool TryGetPendingInfo(const std::string& path, std::string& res, std::string& md5, int32_t& size,
                                  int32_t& type);
    static void ReportMiss(const std::string& path, const std::string& reason);
    static void MigrateLegacyLazyKeys(const std::string& lazyKeyPrefix);

    // The current index (read-only; tests and the download groups' accounting).
    static const BundleMetaMap& Meta() { return _meta; }

    // Parses catalogue text into `out`; throws std::runtime_error on
    // malformed text or a missing "resources" array.
    static void ParseCatalogue(std::string_view text, BundleMetaMap& out);

  private:
    // Parses padded text; `parsed` runs once the text is no longer needed.
    static void Parse(const char* text, size_t size, BundleMetaMap& out, const std::function<void()>& parsed);
    static inline BundleMetaMap _meta;
};
