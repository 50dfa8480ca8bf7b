/*
 * Keeps the catalogue in three pieces: one text block, a vector of entries that refer to the text
 * by offset and length, and an open-addressed table of entry numbers. Set probes the table by hash
 * and then either updates the entry found or stores the text, appends an entry and fills the empty
 * slot. Lookups take the same probe. Because spans are offsets, the text block can be moved by
 * growth or shrinking without touching the entries, but a view taken earlier is then stale.
 */
#include "res/index/BundleMetaMap.h"

#include <bit>
#include <cstring>
#include <new>
#include <stdexcept>

namespace {
size_t HashOf(std::string_view s) {
    return std::hash<std::string_view>{}(s);
}
}  // namespace

// The slot count is rounded up to a power of two because probing masks the hash instead of
// dividing: 10 entries ask for 20 slots and get 32.
void BundleMetaMap::Reserve(size_t n) {
    // Load factor at most one half keeps probe chains short.
    size_t slots = std::bit_ceil(std::max<size_t>(16, n * 2));
    if (slots > table_.size()) Grow(slots);
    entries_.reserve(n);
}

void BundleMetaMap::ReserveBytes(size_t n) {
    if (n <= arenaCap_) return;
    char* p = static_cast<char*>(std::realloc(arena_.get(), n));
    if (!p) throw std::bad_alloc();
    // After a successful realloc the old pointer is no longer ours, so it is let go without being
    // freed. On failure the old block is still owned and intact.
    arena_.release();
    arena_.reset(p);
    arenaCap_ = n;
}

void BundleMetaMap::AdoptBuffer(char* buffer, size_t capacity) {
    if (arenaSize_) throw std::logic_error("BundleMetaMap: buffer adopted after text was stored");
    arena_.reset(buffer);
    arenaCap_ = capacity;
}

void BundleMetaMap::ShrinkToFit() {
    // An empty store is left alone, as realloc to zero bytes may free the block.
    if (arenaCap_ == arenaSize_ || arenaSize_ == 0) return;
    if (char* p = static_cast<char*>(std::realloc(arena_.get(), arenaSize_))) {
        arena_.release();
        arena_.reset(p);
        arenaCap_ = arenaSize_;
    }
}

void BundleMetaMap::Grow(size_t slots) {
    std::vector<Slot> t(slots);
    size_t mask = slots - 1;
    for (const Slot& old : table_) {
        if (!old.entry) continue;
        // The stored hash is enough to place an entry again, so growing never reads the path text.
        size_t h = old.hash & mask;
        while (t[h].entry) h = (h + 1) & mask;
        t[h] = old;
    }
    table_ = std::move(t);
}

BundleMetaMap::Span BundleMetaMap::Store(std::string_view s) {
    if (arenaSize_ + s.size() > UINT32_MAX) throw std::length_error("catalogue too large");
    // At least doubling keeps the number of moves low; the 256 spare bytes matter while the block
    // is small, so a first 40-byte text reserves 296.
    if (arenaSize_ + s.size() > arenaCap_) ReserveBytes(std::max(arenaCap_ * 2, arenaSize_ + s.size() + 256));
    Span sp{static_cast<uint32_t>(arenaSize_), static_cast<uint32_t>(s.size())};
    if (!s.empty()) std::memcpy(arena_.get() + arenaSize_, s.data(), s.size());
    arenaSize_ += s.size();
    return sp;
}

size_t BundleMetaMap::Probe(std::string_view path, uint32_t hash) const {
    // Needs a table that is not empty and has a free slot, or the walk would not end. Set ensures
    // both by growing first.
    size_t mask = table_.size() - 1;
    size_t h = hash & mask;
    // The stored hash rules out nearly every other entry without touching it.
    for (; table_[h].entry; h = (h + 1) & mask)
        if (table_[h].hash == hash && View(entries_[table_[h].entry - 1].path) == path) break;
    return h;
}

uint32_t BundleMetaMap::Lookup(std::string_view path) const {
    if (table_.empty()) return kNone;
    const Slot& slot = table_[Probe(path, uint32_t(HashOf(path)))];
    return slot.entry ? slot.entry - 1 : kNone;
}

uint32_t BundleMetaMap::HashPath(std::string_view path) {
    return uint32_t(HashOf(path));
}

void BundleMetaMap::Prefetch(uint32_t hash) const {
    if (!table_.empty()) __builtin_prefetch(&table_[hash & (table_.size() - 1)]);
}

void BundleMetaMap::Set(std::string_view path, std::string_view res, std::string_view md5, int32_t size,
                        int32_t type) {
    Set(path, res, md5, size, type, HashPath(path));
}

void BundleMetaMap::Set(std::string_view path, std::string_view res, std::string_view md5, int32_t size,
                        int32_t type, uint32_t hash) {
    // Growth comes before the probe, since it would make the slot number stale. The ninth entry in
    // 16 slots gives 18 > 16, and the table goes to 64.
    if ((entries_.size() + 1) * 2 > table_.size())
        Grow(std::bit_ceil(std::max<size_t>(16, (entries_.size() + 1) * 4)));
    const size_t slot = Probe(path, hash);
    if (table_[slot].entry) {
        Entry& e = entries_[table_[slot].entry - 1];
        // In place when the new text fits, so re-registering does not grow the
        // arena; never over the path, which a resource name may share.
        auto put = [&](Span& sp, std::string_view v) {
            bool shared = sp.off >= e.path.off && sp.off < e.path.off + e.path.len;
            if (v.size() <= sp.len && !shared) {
                if (!v.empty()) std::memmove(arena_.get() + sp.off, v.data(), v.size());
                sp.len = static_cast<uint32_t>(v.size());
            } else {
                sp = Store(v);
            }
        };
        put(e.res, res);
        put(e.md5, md5);
        e.size = size;
        e.type = type;
        return;
    }
    Entry e;
    // With path "ui/icons/a.ab" and resource "a.ab", the resource span starts at 13 - 4 = 9 within
    // the path and no second copy is stored.
    e.path = Store(path);
    // A resource name is often the path's last part: it then shares the path's text.
    if (!res.empty() && path.ends_with(res))
        e.res = Span{e.path.off + e.path.len - static_cast<uint32_t>(res.size()),
                     static_cast<uint32_t>(res.size())};
    else
        e.res = Store(res);
    e.md5 = Store(md5);
    e.size = size;
    e.type = type;
    entries_.push_back(e);
    table_[slot] = Slot{static_cast<uint32_t>(entries_.size()), hash};
}

std::optional<BundleMeta> BundleMetaMap::Find(std::string_view path) const {
    uint32_t i = Lookup(path);
    if (i == kNone) return std::nullopt;
    const Entry& e = entries_[i];
    return BundleMeta{std::string(View(e.res)), std::string(View(e.md5)), e.size, e.type};
}

void BundleMetaMap::ForEach(const std::function<void(std::string_view, const BundleMeta&)>& fn) const {
    // The callback must not call Set: that can move both the entries being walked and the text
    // behind the path view.
    for (const Entry& e : entries_)
        fn(View(e.path), BundleMeta{std::string(View(e.res)), std::string(View(e.md5)), e.size, e.type});
}

size_t BundleMetaMap::MemoryBytes() const {
    return arenaCap_ + entries_.capacity() * sizeof(Entry) + table_.capacity() * sizeof(Slot);
}
