// BundleResIndex::Load of a generated 32,768-entry "version.json" against
// parsing the same bytes with simdjson alone. Prints the index's memory and,
// last, "catalogue: ratio=<Load time / simdjson parse time>".
#include <simdjson.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/QELDef.h"
#include "engine/console.h"
#include "engine/player.h"
#include "res/index/BundleResIndex.h"

namespace fs = std::filesystem;

namespace {

// Builds a large resource catalogue as JSON text, stores it where the index loader looks for it,
// and times loading it against a bare parse of the same text. The two sides run in turn inside one
// loop, each adding its entry count to a shared sink, and their medians form the ratio. The engine
// player and the resource settings are set up first, because the file's location is taken from
// them. The exit status reports whether the index ended up with every generated entry.
std::string Catalogue(int n) {
    // The fixed seed repeats the same catalogue on each run, so file size and timings can be
    // compared between runs.
    std::mt19937 rng(42);
    const char* hex = "0123456789abcdef";
    const char* dirs[] = {"ui/atlas",  "ui/panel",       "scene/map", "effects",
                          "audio/bgm", "src/game/logic", "model/hero"};
    std::string s = "{\n  \"version\": \"1.0.0\",\n  \"resources\": [";
    for (int i = 0; i < n; ++i) {
        std::string md5;
        for (int k = 0; k < 32; ++k) md5 += hex[rng() % 16];
        // The running number i makes each name, and so each path, unique. A random part alone
        // could repeat and leave fewer distinct entries than n.
        std::string name = "item_" + std::to_string(i) + "_" + std::to_string(rng() % 100000);
        std::string path = std::string(dirs[rng() % 7]) + "/" + name + ".bytes";
        // The separator goes before each entry except the first, so the array has no trailing
        // comma, which JSON forbids.
        s += i ? ",\n    " : "\n    ";
        s += "{\"path\": \"" + path + "\", \"resource\": \"" + name + ".bytes\", \"md5\": \"" + md5 +
             "\", \"size\": " + std::to_string(rng() % 5000000) +
             ", \"force\": " + std::to_string(rng() % 4) + "}";
    }
    return s + "\n  ]\n}\n";
}

template <class F>
double Seconds(F&& f) {
    auto a = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
}

// Takes the vector by value, so sorting leaves the caller's order alone. With 41 runs it returns
// element 20, the exact middle. The vector must not be empty.
double Median(std::vector<double> t) {
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

}  // namespace

int main() {
    engine::Console::SetEcho(false);
    // The process id keeps benchmarks running at the same time out of each other's directories.
    fs::path root = fs::temp_directory_path() / ("qel-bench-catalogue-" + std::to_string(::getpid()));
    fs::create_directories(root / "data");
    fs::create_directories(root / "pkg");
    engine::PlayerConfig cfg;
    cfg.openPrefs = false;
    cfg.persistentDataPath = (root / "data").string();
    cfg.streamingAssetsPath = (root / "pkg").string();
    engine::Player player(cfg);
    QELDef::InitResSetting();
    std::string text = Catalogue(32768);
    fs::create_directories(QELDef::DataResPathNoFileProtocol());
    // The temporary stream closes at the end of this statement, so the whole file is on disk
    // before the first Load.
    std::ofstream(QELDef::DataResPathNoFileProtocol() + "version.json", std::ios::binary) << text;

    const int runs = 41;
    // Collects a result from both sides so that the compiler cannot drop the timed work. With
    // 32,768 entries seen 82 times, the sink % 7 printed below is 5.
    size_t sink = 0;
    // Alternating runs, so both sides see the same machine load. The anchor
    // parses the same bytes, copying them into a padded buffer as a reader must.
    std::vector<double> anchorTimes, loadTimes;
    for (int i = 0; i < runs; ++i) {
        anchorTimes.push_back(Seconds([&] {
            // The parser is created inside the timed call, so its buffers are allocated anew in
            // each run rather than reused.
            simdjson::dom::parser parser;
            simdjson::dom::element doc;
            if (parser.parse(simdjson::padded_string(text)).get(doc) == simdjson::SUCCESS)
                sink += doc["resources"].get_array().size();
        }));
        loadTimes.push_back(Seconds([&] {
            BundleResIndex::Load();
            sink += BundleResIndex::Meta().size();
        }));
    }
    double anchor = Median(anchorTimes), load = Median(loadTimes);
    size_t entries = BundleResIndex::Meta().size();
    size_t memory = BundleResIndex::Meta().MemoryBytes();
    // The index figures are read above, and nothing after this line needs the files.
    fs::remove_all(root);
    std::printf("catalogue file: %zu bytes, %zu entries (sink %zu)\n", text.size(), entries, sink % 7);
    std::printf("simdjson parse: %.3f ms, BundleResIndex::Load: %.3f ms (median of %d)\n", anchor * 1e3,
                load * 1e3, runs);
    std::printf("index memory: %zu bytes = %.2f x the catalogue file\n", memory,
                static_cast<double>(memory) / text.size());
    std::printf("catalogue: ratio=%.2f\n", load / anchor);
    // A count other than the generated 32,768 makes the process fail, since the ratio would then
    // compare unequal work.
    return entries == 32768 ? 0 : 1;
}
