// Two generated catalogues of 32,768 entries, 10% of them changed (half of
// those with "force" 1); the files of the changed entries are present, so
// the migration really removes them. Each round restores the directory
// outside the timed part. The anchor does the same work plainly: it reads
// and parses the same two files with RapidJSON and removes the same files in
// an unlink loop. Prints the median times and, last, the ratio line.
#include <rapidjson/document.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/Core.h"
#include "core/QELDef.h"
#include "engine/console.h"
#include "engine/player.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kEntries = 32768;
constexpr int kRounds = 15;

// Runs a xorshift generator from the seed and takes the low four bits of each step as one hex
// digit. The result depends on nothing but the seed, so an entry given the same seed in both
// catalogues gets the same digest.
std::string Md5Like(unsigned seed) {
    static const char* hex = "0123456789abcdef";
    std::string s(32, '0');
    unsigned x = seed * 2654435761u + 12345u;
    for (auto& c : s) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = hex[x & 15];
    }
    return s;
}

std::string Path(int i) {
    return "assets/dir" + std::to_string(i % 97) + "/bundle_" + std::to_string(i) + ".bytes";
}
// Picks 3, 13, 23 and so on, 3,277 of the 32,768 entries. The catalogue, the files put on disk and
// the final count rely on this one test, so they stay in step.
bool Changed(int i) {
    return i % 10 == 3;
}

std::string Catalogue(bool newer) {
    std::string s = "{\"version\":\"" + std::string(newer ? "1.0.1" : "1.0.0") + "\",\"resources\":[";
    for (int i = 0; i < kEntries; ++i) {
        if (i) s += ",";
        // Seeds are 2i, or 2i + 1 for a changed entry in the newer catalogue: entry 13 has 26 in
        // the old one and 27 in the new, entry 14 has 28 in both. No two entries share a seed.
        unsigned seed = static_cast<unsigned>(i) * 2 + (newer && Changed(i) ? 1 : 0);
        s += "{\"path\":\"" + Path(i) + "\",\"resource\":\"r" + std::to_string(i) + "\",\"md5\":\"" +
             Md5Like(seed) + "\",\"size\":" + std::to_string(1000 + i) +
             ",\"force\":" + std::to_string(i % 20 == 3 ? 1 : 0) + "}";
    }
    return s + "]}";
}

void Write(const fs::path& p, const std::string& s) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << s;
}

std::string Read(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Takes a copy, so sorting leaves the caller's run order alone. The vector must not be empty; with
// 15 values the result is element 7.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main() {
    engine::Console::SetEcho(false);
    fs::path root = fs::temp_directory_path() / ("qel-bench-migration-" + std::to_string(::getpid()));
    fs::remove_all(root);
    const std::string oldText = Catalogue(false), newText = Catalogue(true);
    Write(root / "pkg/Bundles/Linux/version.json", newText);

    engine::PlayerConfig cfg;
    cfg.dataPath = cfg.streamingAssetsPath = (root / "pkg").string();
    cfg.persistentDataPath = (root / "data").string();
    cfg.version = "1.0.1";
    engine::Player player(cfg);
    QELDef::InitResSetting();
    const fs::path res = QELDef::DataResPathNoFileProtocol();

    std::vector<double> migration, parse, removal, anchor;
    for (int round = 0; round < kRounds; ++round) {
        // The round before removed these files, so the old catalogue and the files of the changed
        // entries are put back before the clock starts.
        Write(res / "version.json", oldText);
        for (int i = 0; i < kEntries; ++i)
            if (Changed(i)) Write(res / Path(i), "x");

        auto t0 = Clock::now();
        qel::Core::MigrateResources("1.0.1");
        auto t1 = Clock::now();
        migration.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());

        // The anchor: the same two files read and parsed, and the same files removed.
        Write(res / "version_old.json", oldText);
        // The paths are built as strings ahead of the clock, so the unlink loop pays for the
        // system calls and not for composing names.
        std::vector<std::string> doomed;
        for (int i = 0; i < kEntries; ++i)
            if (Changed(i)) {
                doomed.push_back((res / Path(i)).string());
                Write(doomed.back(), "x");
            }
        auto p0 = Clock::now();
        for (const fs::path& f : {res / "version_old.json", root / "pkg/Bundles/Linux/version.json"}) {
            std::string text = Read(f);
            rapidjson::Document d;
            d.Parse(text.data(), text.size());
            if (d.HasParseError() || !d["resources"].IsArray()) return 1;
        }
        auto p1 = Clock::now();
        size_t unlinked = 0;
        for (const std::string& f : doomed) unlinked += ::unlink(f.c_str()) == 0;
        auto p2 = Clock::now();
        // A file that could not be unlinked would make the anchor's work smaller than the
        // migration's, so the run stops without a ratio.
        if (unlinked != doomed.size()) return 1;
        parse.push_back(std::chrono::duration<double, std::milli>(p1 - p0).count());
        removal.push_back(std::chrono::duration<double, std::milli>(p2 - p1).count());
        anchor.push_back(std::chrono::duration<double, std::milli>(p2 - p0).count());
        fs::remove(res / "version_old.json");
    }
    int removedOk = 0;
    // Counted before the directory tree is deleted, since after that a missing file would say
    // nothing. 3,277 means that no changed entry kept its file.
    for (int i = 0; i < kEntries; ++i) removedOk += Changed(i) && !fs::exists(res / Path(i));
    fs::remove_all(root);

    // Each median is taken on its own, so the anchor's need not equal the sum of the parse and
    // removal medians printed beside it.
    double m = Median(migration), p = Median(parse), u = Median(removal), a = Median(anchor);
    std::printf("catalogue entries: %d, changed: %d, catalogue size: %zu bytes\n", kEntries, removedOk,
                newText.size());
    std::printf("migration: %.2f ms (median of %d)\n", m, kRounds);
    std::printf("anchor: %.2f ms = parse %.2f ms + unlink loop %.2f ms (medians of %d)\n", a, p, u, kRounds);
    std::printf("migration: ratio=%.2f\n", m / a);
    return 0;
}
