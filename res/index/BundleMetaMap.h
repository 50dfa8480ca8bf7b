// Map from catalogue path to its entry, built for tens of thousands of
// entries: the strings live in one arena and the table holds indices, so a
// load makes a handful of allocations instead of several per entry. Paths
// are compared exactly; setting an existing path overwrites its entry.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "res/index/BundleMeta.h"

class BundleMetaMap {
  public:
    // Room for `n` entries without growing the table.
    void Reserve(size_t n);
    // Room for `n` bytes of path, resource and digest text.
    void ReserveBytes(size_t n);
    // Takes a malloc'd buffer of `capacity` bytes as the (empty) text store:
    // a loader hands over the file buffer it has finished parsing, so the
    // entries' text lands in memory that is already mapped.
    void AdoptBuffer(char* buffer, size_t capacity);
    // Gives back unused text capacity.
    void ShrinkToFit();
    void Set(std::string_view path, std::string_view res, std::string_view md5, int32_t size, int32_t type);
    // The same with the path's HashPath, for a loader that has asked for its
    // slot with Prefetch a few entries ahead.
    void Set(std::string_view path, std::string_view res, std::string_view md5, int32_t size, int32_t type,
             uint32_t hash);
    static uint32_t HashPath(std::string_view path);
    void Prefetch(uint32_t hash) const;
    std::optional<BundleMeta> Find(std::string_view path) const;
    bool Contains(std::string_view path) const { return Lookup(path) != kNone; }
    size_t size() const { return entries_.size(); }
    // Visits the entries in the order their paths first arrived.
    void ForEach(const std::function<void(std::string_view path, const BundleMeta& meta)>& fn) const;
    // Bytes held (arena, entries, table).
    size_t MemoryBytes() const;

  private:
    struct Span {
        uint32_t off = 0, len = 0;
    };
    struct Entry {
        Span path, res, md5;
        int32_t size = 0, type = 0;
    };
    struct Slot {
        uint32_t entry = 0;  // entry index + 1; 0 is an empty slot
        uint32_t hash = 0;   // of the entry's path
    };
    static constexpr uint32_t kNone = UINT32_MAX;
    Span Store(std::string_view s);
    std::string_view View(Span s) const { return std::string_view(arena_.get() + s.off, s.len); }
    uint32_t Lookup(std::string_view path) const;
    // The slot holding `path`, or the empty slot where it would go.
    size_t Probe(std::string_view path, uint32_t hash) const;
    void Grow(size_t slots);

    struct Free {
        void operator()(char* p) const { std::free(p); }
    };
    std::unique_ptr<char, Free> arena_;
    size_t arenaSize_ = 0, arenaCap_ = 0;
    std::vector<Entry> entries_;
    std::vector<Slot> table_;
};
