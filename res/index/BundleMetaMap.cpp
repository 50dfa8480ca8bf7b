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
    if (arenaCap_ == arenaSize_ || arenaSize_ == 0) return;
    if (char* p = static_cast<char*>(std::realloc(arena_.get(), arenaSize_))) {
        arena_.release();
        arena_.reset(p);
        arenaCap_ = arenaSize_;
    }
}

void BundleMetaMap::Grow(size_t slots) {
    std::vector<uint32_t> t(slots, 0);
    size_t mask = slots - 1;
    for (uint32_t i = 0; i < entries_.size(); ++i) {
        size_t h = HashOf(View(entries_[i].path)) & mask;
        while (t[h]) h = (h + 1) & mask;
        t[h] = i + 1;
    }
    table_ = std::move(t);
}

BundleMetaMap::Span BundleMetaMap::Store(std::string_view s) {
    if (arenaSize_ + s.size() > UINT32_MAX) throw std::length_error("catalogue too large");
    if (arenaSize_ + s.size() > arenaCap_) ReserveBytes(std::max(arenaCap_ * 2, arenaSize_ + s.size() + 256));
    Span sp{static_cast<uint32_t>(arenaSize_), static_cast<uint32_t>(s.size())};
    if (!s.empty()) std::memcpy(arena_.get() + arenaSize_, s.data(), s.size());
    arenaSize_ += s.size();
    return sp;
}

uint32_t BundleMetaMap::Lookup(std::string_view path) const {
    if (table_.empty()) return kNone;
    size_t mask = table_.size() - 1;
    for (size_t h = HashOf(path) & mask; table_[h]; h = (h + 1) & mask)
        if (View(entries_[table_[h] - 1].path) == path) return table_[h] - 1;
    return kNone;
}

void BundleMetaMap::Set(std::string_view path, std::string_view res, std::string_view md5, int32_t size,
                        int32_t type) {
    uint32_t i = Lookup(path);
    if (i != kNone) {
        Entry& e = entries_[i];
        // In place when the new text fits, so re-registering does not grow the arena.
        auto put = [&](Span& sp, std::string_view v) {
            if (v.size() <= sp.len) {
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
    if ((entries_.size() + 1) * 2 > table_.size())
        Grow(std::bit_ceil(std::max<size_t>(16, (entries_.size() + 1) * 4)));
    Entry e{Store(path), Store(res), Store(md5), size, type};
    entries_.push_back(e);
    size_t mask = table_.size() - 1;
    size_t h = HashOf(path) & mask;
    while (table_[h]) h = (h + 1) & mask;
    table_[h] = static_cast<uint32_t>(entries_.size());
}

std::optional<BundleMeta> BundleMetaMap::Find(std::string_view path) const {
    uint32_t i = Lookup(path);
    if (i == kNone) return std::nullopt;
    const Entry& e = entries_[i];
    return BundleMeta{std::string(View(e.res)), std::string(View(e.md5)), e.size, e.type};
}

void BundleMetaMap::ForEach(const std::function<void(std::string_view, const BundleMeta&)>& fn) const {
    for (const Entry& e : entries_)
        fn(View(e.path), BundleMeta{std::string(View(e.res)), std::string(View(e.md5)), e.size, e.type});
}

size_t BundleMetaMap::MemoryBytes() const {
    return arenaCap_ + entries_.capacity() * sizeof(Entry) + table_.capacity() * sizeof(uint32_t);
}
