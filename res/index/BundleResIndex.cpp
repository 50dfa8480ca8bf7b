#include "res/index/BundleResIndex.h"

#include <simdjson.h>

#include <chrono>
#include <limits>
#include <stdexcept>
#include <vector>

#include "engine/prefs.h"
#include "res/path/ResEnv.h"
#include "res/path/ResPath.h"
#include "support/QELLog.h"

namespace {

constexpr const char* kTag = "BundleResIndex";

struct Stopwatch {
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    int64_t ms() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count();
    }
};

std::string_view StrMember(simdjson::dom::object o, std::string_view key) {
    std::string_view v;
    return o[key].get_string().get(v) == simdjson::SUCCESS ? v : std::string_view();
}

int32_t IntMember(simdjson::dom::object o, std::string_view key) {
    simdjson::dom::element e;
    if (o[key].get(e) != simdjson::SUCCESS) return 0;
    int64_t i;
    if (e.get_int64().get(i) == simdjson::SUCCESS)
        return static_cast<int32_t>(std::clamp<int64_t>(i, INT32_MIN, INT32_MAX));
    double d;
    if (e.get_double().get(d) == simdjson::SUCCESS && d == d)
        return static_cast<int32_t>(std::clamp<double>(d, INT32_MIN, INT32_MAX));
    return 0;
}

// Catalogue paths become file paths under the persistent resource directory.
bool Admit(std::string_view path) {
    if (qel::IsSafeResPath(path)) return true;
    QELLog::Error(kTag, "[BundleResIndex] refused unsafe path=[{0}]", std::string(path));
    return false;
}

}  // namespace

void BundleResIndex::ParseCatalogue(std::string_view text, BundleMetaMap& out) {
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    if (auto err = parser.parse(simdjson::padded_string(text)).get(root))
        throw std::runtime_error(std::string("malformed JSON: ") + simdjson::error_message(err));
    simdjson::dom::array resources;
    if (root["resources"].get_array().get(resources) != simdjson::SUCCESS)
        throw std::runtime_error("no \"resources\" array");
    for (simdjson::dom::element item : resources) {
        simdjson::dom::object o;
        if (item.get_object().get(o) != simdjson::SUCCESS) continue;
        std::string_view path = StrMember(o, "path");
        if (path.empty() || !Admit(path)) continue;
        out.Set(path, StrMember(o, "resource"), StrMember(o, "md5"), IntMember(o, "size"), IntMember(o, "force"));
    }
}

void BundleResIndex::Load() {
    Stopwatch sw;
    try {
        std::string text = qel::resenv::ReadResString("version.json");
        if (text.empty() && qel::resenv::Is32Bit()) text = qel::resenv::ReadResString("version_32.json");
        if (text.empty()) {
            _meta = BundleMetaMap();
            QELLog::Info(kTag, "Load empty (no version.json), cost={0}ms", sw.ms());
            return;
        }
        BundleMetaMap m;
        m.Reserve(InitialCapacity);
        m.ReserveBytes(text.size() / 2);
        ParseCatalogue(text, m);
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
    if (path.empty() || !Admit(path)) return;
    qel::resenv::DeleteRes(path);
    _meta.Set(path, res, md5, size, type);
}

bool BundleResIndex::TryGetPendingInfo(const std::string& path, std::string& res, std::string& md5, int32_t& size,
                                       int32_t& type) {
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
    if (!res.empty() && !md5.empty()) return true;
    ReportMiss(path, qel::FormatWith("incomplete entry res=[{0}] md5=[{1}] type=[{2}]", res, md5, type));
    return false;
}

void BundleResIndex::ReportMiss(const std::string& path, const std::string& reason) {
    QELLog::Error(kTag, "[BundleResIndex] TryGetPendingInfo failed, path=[{0}], reason: {1}", path, reason);
}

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
            std::string p(path);
            if (engine::PlayerPrefs::HasKey(lazyKeyPrefix + p)) hits.push_back({std::move(p), meta});
        });
        for (auto& h : hits) {
            Invalidate(h.path, h.meta.res, h.meta.md5, h.meta.size, h.meta.type);
            engine::PlayerPrefs::DeleteKey(lazyKeyPrefix + h.path);
        }
        engine::PlayerPrefs::SetString(LegacyMigrationSentinelKey, "1");
        engine::PlayerPrefs::Save();
        QELLog::Info(kTag, "MigrateLegacyLazyKeys done, scanned={0}, hit={1}, cost={2}ms", scanned, hits.size(),
                     sw.ms());
    } catch (const std::exception& e) {
        QELLog::Error(kTag, "MigrateLegacyLazyKeys failed cost={0}ms err={1}", sw.ms(), e.what());
    }
}
