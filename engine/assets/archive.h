// The bundle archive: one file with a header (magic, version), a table of
// contents and the payloads. Layout in docs/bundle-format.md. The reader
// checks every length against the bytes it has, so truncated or corrupt
// files are refused without reading or allocating beyond them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/result.h"

namespace engine {

struct ArchiveEntry {
    std::string name;  // lower-case object name
    std::string type;  // type name of the object ("Texture2D", ...)
    uint32_t flags = 0;
    uint64_t offset = 0;  // from the start of the file
    uint64_t length = 0;
};

class BundleArchive {
  public:
    static constexpr char kMagic[4] = {'Q', 'E', 'L', 'B'};
    static constexpr uint16_t kVersion = 1;
    static constexpr size_t kHeaderSize = 16;

    // Parses header and table of contents; an error (Malformed, or
    // Unsupported for an unknown version) when the bytes are not a complete
    // archive of a known version.
    static Result<BundleArchive> Parse(std::shared_ptr<const std::string> data);

    const std::string& name() const { return name_; }
    const std::vector<ArchiveEntry>& entries() const { return entries_; }
    std::string_view Payload(const ArchiveEntry& e) const;
    const std::shared_ptr<const std::string>& data() const { return data_; }

  private:
    std::string name_;
    std::vector<ArchiveEntry> entries_;
    std::shared_ptr<const std::string> data_;
};

// Writes archives. Entries are stored sorted by (name, type), so the same
// content always gives the same bytes whatever order it was added in.
class BundleWriter {
  public:
    void Add(std::string name, std::string type, std::string payload, uint32_t flags = 0);
    // A payload that stays in its file until written: large raw assets pass
    // through without being held in memory.
    void AddFile(std::string name, std::string type, std::filesystem::path file, uint32_t flags = 0);
    size_t size() const { return items_.size(); }
    std::string Finish(const std::string& bundleName) const;
    // Writes the archive to `out`, reading file payloads in chunks. Throws
    // std::runtime_error when a payload file cannot be read whole.
    void WriteTo(std::ostream& out, const std::string& bundleName) const;
    // The first (name, type) added twice, if any.
    std::optional<std::pair<std::string, std::string>> FirstDuplicate() const;

  private:
    struct Item {
        ArchiveEntry entry;
        std::string payload;
        std::filesystem::path file;  // when set, the payload is this file's bytes
    };
    std::vector<const Item*> Sorted() const;
    std::vector<Item> items_;
};

}  // namespace engine
