/*
 * Reads the catalogue text from disk or through FileUtils, parses it with simdjson and fills a
 * BundleMetaMap, which replaces the shared index once the whole load has succeeded. After that,
 * entries are added or changed one at a time, and TryGetPendingInfo answers what a download needs
 * to know about a path. Paths pass the same check whether they come from the catalogue or from a
 * caller. The text buffer is reused: when parsing is done it becomes the new map's text store.
 */
#include "res/index/BundleResIndex.h"

#include <simdjson.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <vector>

#include "core/QELDef.h"
#include "engine/json_parse.h"
#include "engine/prefs.h"
#include "res/path/ResPath.h"
#include "support/FileUtils.h"
#include "support/QELLog.h"
#include "support/QELUtils.h"

namespace {

constexpr const char* kTag = "BundleResIndex";

struct Stopwatch {
    // The steady clock keeps the reported costs right when the system time is changed during a
    // load.
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    int64_t ms() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count();
    }
};

namespace dom = simdjson::dom;

// A missing or non-text member reads as "", a missing or non-numeric one as 0.
std::string_view Text(dom::element v) {
    std::string_view s;
    return v.get_string().get(s) == simdjson::SUCCESS ? s : std::string_view();
}

// Out-of-range numbers are clamped, not wrapped: 3000000000 becomes 2147483647. Fractions lose
// their decimals, so 2.7 reads as 2, and a number written as text reads as 0.
int32_t Int32(dom::element v) {
    int64_t i;
    if (v.get_int64().get(i) == simdjson::SUCCESS)
        return static_cast<int32_t>(std::clamp<int64_t>(i, INT32_MIN, INT32_MAX));
    double d;
    if (v.get_double().get(d) == simdjson::SUCCESS && d == d)
        return static_cast<int32_t>(std::clamp<double>(d, INT32_MIN, INT32_MAX));
    return 0;
}

// Catalogue paths become file paths under the persistent resource directory.
bool Admit(std::string_view path) {
    if (qel::IsSafeResPath(path)) return true;
    QELLog::Error(kTag, "[BundleResIndex] refused unsafe path=[{0}]", std::string(path));
    return false;
}

// Catalogue text in a malloc'd buffer with the parser's padding after it.
struct CatalogueText {
    char* data = nullptr;
    size_t size = 0, capacity = 0;
    CatalogueText() = default;
    // The buffer has a single owner, so copying is ruled out. Moving swaps the fields, and the
    // buffer that was replaced is freed with the other object.
    CatalogueText(const CatalogueText&) = delete;
    CatalogueText(CatalogueText&& o) noexcept { *this = std::move(o); }
    CatalogueText& operator=(CatalogueText&& o) noexcept {
        std::swap(data, o.data), std::swap(size, o.size), std::swap(capacity, o.capacity);
        return *this;
    }
    ~CatalogueText() { std::free(data); }
    // Expects an object that holds no buffer yet, since the old pointer is overwritten without
    // being freed.
    void Allocate(size_t n) {
        // The capacity includes the padding, so the map that later adopts the buffer can use the
        // full allocation.
        capacity = n + simdjson::SIMDJSON_PADDING;
        data = static_cast<char*>(std::malloc(capacity));
        if (!data) throw std::bad_alloc();
        size = n;
        std::memset(data + n, 0, simdjson::SIMDJSON_PADDING);
    }
    // Gives the buffer away; the destructor then frees nothing. The size and capacity keep their
    // old values and no longer describe anything held here.
    char* Release() {
        char* p = data;
        data = nullptr;
        return p;
    }
};

// The text in the lookup order of FileUtils::ReadResString; the persistent
// copy is read straight into the parser's buffer.
CatalogueText ReadCatalogueText(const std::string& name) {
    CatalogueText t;
    std::string path = QELDef::DataResPathNoFileProtocol() + name;
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec)) {
        // The smart pointer closes the file on the throwing paths below as well.
        std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
        if (!f) throw std::runtime_error("cannot open " + path);
        size_t n = std::filesystem::file_size(path);
        t.Allocate(n);
        // The size becomes the number of bytes actually read, which may be less than the file size
        // asked for a moment earlier.
        t.size = std::fread(t.data, 1, n, f.get());
        if (std::ferror(f.get())) throw std::runtime_error("cannot read " + path);
    } else {
        // An empty text here gives size 0, which Load takes to mean that there is no catalogue.
        std::string s = FileUtils::ReadResString(name);
        t.Allocate(s.size());
        std::memcpy(t.data, s.data(), s.size());
    }
    return t;
}

}  // namespace

void BundleResIndex::ParseCatalogue(std::string_view text, BundleMetaMap& out) {
    // simdjson may read past the end of the text, so a caller's plain view is first copied into a
    // padded buffer. Entries are added to whatever the map already holds.
    simdjson::padded_string padded(text);
    Parse(padded.data(), padded.size(), out, [] {});
}

void BundleResIndex::Parse(const char* text, size_t size, BundleMetaMap& out,
                           const std::function<void()>& parsed) {
    // The whole text is validated before anything reaches the map; the
    // entries are then read in one pass over each object's members.
    size_t bom = size >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
    // The parser owns the document, and the views collected below point into it. It must therefore
    // live until the last waiting entry has been flushed.
    dom::parser parser;
    dom::element root;
    // The same nesting limit as every other JSON reader of the runtime.
    if (auto err = parser.allocate(size - bom, engine::kMaxJsonDepth))
        throw std::runtime_error(std::string("cannot parse the catalogue: ") + simdjson::error_message(err));
    // The last argument tells simdjson not to make its own padded copy, so the caller must supply
    // readable padding after the text.
    if (auto err = parser.parse(text + bom, size - bom, false).get(root))
        throw std::runtime_error(std::string("malformed JSON: ") + simdjson::error_message(err));
    // The document holds copies of every string: the source text may now be reused.
    parsed();
    dom::array items;
    if (root["resources"].get_array().get(items) != simdjson::SUCCESS)
        throw std::runtime_error("no \"resources\" array");
    // Entries wait a few places before reaching the map, so that each one's
    // table slot is on its way into the cache by then.
    struct Pending {
        std::string_view path, res, md5;
        int32_t size, force;
        uint32_t hash;
    };
    constexpr size_t AHEAD = 16;
    // A ring of 16 entries in file order. Order matters for repeated paths: the later entry
    // overwrites the earlier one in the map.
    Pending ring[AHEAD];
    size_t queued = 0;
    auto flush = [&](const Pending& p) { out.Set(p.path, p.res, p.md5, p.size, p.force, p.hash); };
    for (dom::element item : items) {
        dom::object o;
        if (item.get_object().get(o) != simdjson::SUCCESS) continue;  // not an entry
        std::string_view path, res, md5;
        int32_t size = 0, force = 0;
        bool seen[5] = {};
        for (dom::key_value_pair m : o) {
            // The first of repeated members counts, as with a keyed lookup.
            std::string_view k = m.key;
            if (k == "path" && !seen[0])
                path = Text(m.value), seen[0] = true;
            else if (k == "resource" && !seen[1])
                res = Text(m.value), seen[1] = true;
            else if (k == "md5" && !seen[2])
                md5 = Text(m.value), seen[2] = true;
            else if (k == "size" && !seen[3])
                size = Int32(m.value), seen[3] = true;
            else if (k == "force" && !seen[4])
                force = Int32(m.value), seen[4] = true;
        }
        if (path.empty() || !Admit(path)) continue;
        Pending& slot = ring[queued % AHEAD];
        // From the 17th entry on, the place to be filled still holds the entry queued 16 earlier,
        // which goes to the map first. Entry 16, counted from 0, pushes out entry 0.
        if (queued >= AHEAD) flush(slot);
        slot = {path, res, md5, size, force, BundleMetaMap::HashPath(path)};
        // Just a hint: if the table grows before the flush, the entry still lands correctly
        // because Set probes again.
        out.Prefetch(slot.hash);
        ++queued;
    }
    // Flushes what is still waiting, oldest first. After 20 entries, 0 to 3 are already in the map
    // and 4 to 19 follow; after 5, it starts at 0.
    for (size_t i = queued > AHEAD ? queued - AHEAD : 0; i < queued; ++i) flush(ring[i % AHEAD]);
}

void BundleResIndex::Load() {
    Stopwatch sw;
    try {
        CatalogueText text = ReadCatalogueText("version.json");
        if (text.size == 0 && qel::QELUtils::Is32Bit()) text = ReadCatalogueText("version_32.json");
        if (text.size == 0) {
            // An absent or empty catalogue is not a failure: it clears the index, whereas an
            // exception leaves the old one in place.
            _meta = BundleMetaMap();
            QELLog::Info(kTag, "Load empty (no version.json), cost={0}ms", sw.ms());
            return;
        }
        // Built on the side and moved in at the end, so a parse that throws halfway cannot leave a
        // partly filled index.
        BundleMetaMap m;
        m.Reserve(InitialCapacity);
        size_t capacity = text.capacity;
        // The buffer changes hands only after the text has parsed. If parsing throws, `text` still
        // owns it and frees it.
        Parse(text.data, text.size, m, [&] { m.AdoptBuffer(text.Release(), capacity); });
        m.ShrinkToFit();
        _meta = std::move(m);
        QELLog::Info(kTag, "Load done, entries={0}, cost={1}ms", _meta.size(), sw.ms());
    } catch (const std::exception& e) {
        QELLog::Error(kTag, "Load failed cost={0}ms err={1}", sw.ms(), e.what());
    }
}

void BundleResIndex::RegisterPath(const std::string& path, const std::string& res, const std::string& md5,
                                  int32_t size, int32_t type) {
    if (path.empty() || !Admit(path)) return;
    _meta.Set(path, res, md5, size, type);
}

void BundleResIndex::Invalidate(const std::string& path, const std::string& res, const std::string& md5,
                                int32_t size, int32_t type) {
    // The check stands before the deletion, so a refused path neither removes a file nor changes
    // the index.
    if (path.empty() || !Admit(path)) return;
    FileUtils::DeleteRes(path);
    _meta.Set(path, res, md5, size, type);
}

bool BundleResIndex::TryGetPendingInfo(const std::string& path, std::string& res, std::string& md5,
                                       int32_t& size, int32_t& type) {
    // The out values are cleared first, so a caller never sees leftovers from an earlier query
    // when there is no entry.
    res.clear();
    md5.clear();
    size = 0;
    type = 0;
    if (path.empty()) return false;
    auto meta = _meta.Find(path);
    if (!meta) {
        ReportMiss(path, "no entry in catalog");
        return false;
    }
    res = meta->res;
    md5 = meta->md5;
    size = meta->size;
    type = meta->type;
    // Both the server name and the digest are required. An entry lacking one returns false and is
    // reported, yet its values stay in the out parameters.
    if (!res.empty() && !md5.empty()) return true;
    ReportMiss(path, qel::FormatWith("incomplete entry res=[{0}] md5=[{1}] type=[{2}]", res, md5, type));
    return false;
}

void BundleResIndex::ReportMiss(const std::string& path, const std::string& reason) {
    QELLog::Error(kTag, "[BundleResIndex] TryGetPendingInfo failed, path=[{0}], reason: {1}", path, reason);
}

// Runs until it has succeeded once, which the sentinel key records. For entries of type 0 or 3
// that have an old per-path key, it deletes the local file, registers the entry anew and removes
// the key. An empty prefix leaves the sentinel unset, so a later call with a proper prefix still
// does the work.
void BundleResIndex::MigrateLegacyLazyKeys(const std::string& lazyKeyPrefix) {
    if (engine::PlayerPrefs::HasKey(LegacyMigrationSentinelKey)) return;
    if (lazyKeyPrefix.empty()) {
        QELLog::Error(kTag, "MigrateLegacyLazyKeys skipped: empty prefix");
        return;
    }
    Stopwatch sw;
    try {
        struct Hit {
            std::string path;
            BundleMeta meta;
        };
        std::vector<Hit> hits;
        int scanned = 0;
        // Collect first: Invalidate changes the index, which must not change while walked.
        _meta.ForEach([&](std::string_view path, const BundleMeta& meta) {
            if (meta.type != 0 && meta.type != 3) return;
            ++scanned;
            // The view points into the index's text store, which Invalidate may move, so the path
            // is copied.
            std::string p(path);
            if (engine::PlayerPrefs::HasKey(lazyKeyPrefix + p)) hits.push_back({std::move(p), meta});
        });
        for (auto& h : hits) {
            Invalidate(h.path, h.meta.res, h.meta.md5, h.meta.size, h.meta.type);
            // The key goes after the file. If the run is interrupted between the two, the key is
            // still there and the next run repeats this path.
            engine::PlayerPrefs::DeleteKey(lazyKeyPrefix + h.path);
        }
        // Written after all hits are handled: an exception in the loop skips it, and the next call
        // starts over.
        engine::PlayerPrefs::SetString(LegacyMigrationSentinelKey, "1");
        engine::PlayerPrefs::Save();
        QELLog::Info(kTag, "MigrateLegacyLazyKeys done, scanned={0}, hit={1}, cost={2}ms", scanned,
                     hits.size(), sw.ms());
    } catch (const std::exception& e) {
        QELLog::Error(kTag, "MigrateLegacyLazyKeys failed cost={0}ms err={1}", sw.ms(), e.what());
    }
}
