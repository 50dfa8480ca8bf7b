// Version migration of the persistent resources: the stored catalogue (the
// input up to its first NUL) against the packaged one (the rest). Files
// outside the resource directory survive whatever paths the catalogues name,
// and the lazy-delete list it writes is valid JSON.
#include <rapidjson/document.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "FuzzScratch.h"
#include "core/Core.h"
#include "core/QELDef.h"
#include "engine/console.h"
#include "engine/player.h"

namespace fs = std::filesystem;

namespace {

using fuzzscratch::Put;
using fuzzscratch::Read;

const fs::path& Root() {
    return fuzzscratch::Dir("migration");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static engine::Player* player = [] {
        engine::Console::SetEcho(false);
        fs::create_directories(Root() / "data");
        fs::create_directories(Root() / "pkg" / "Bundles" / "Linux");
        engine::PlayerConfig cfg;
        cfg.dataPath = cfg.streamingAssetsPath = (Root() / "pkg").string();
        cfg.persistentDataPath = (Root() / "data").string();
        auto* p = new engine::Player(cfg);
        QELDef::InitResSetting();
        return p;
    }();
    (void)player;
    std::string in(reinterpret_cast<const char*>(data), size);
    auto cut = in.find('\0');
    const fs::path res = Root() / "data" / "Bundles" / "Linux";
    Put(res / "version.json", in.substr(0, cut));
    Put(Root() / "pkg" / "Bundles" / "Linux" / "version.json",
        cut == std::string::npos ? "" : in.substr(cut + 1));
    for (const char* f : {"a.bytes", "ui/b.bytes"}) Put(res / f, "resource");
    Put(Root() / "data" / "keep.txt", "keep");
    Put(Root() / "outside.txt", "keep");

    qel::Core::MigrateResources("1.2.9");

    if (Read(Root() / "data" / "keep.txt") != "keep" || Read(Root() / "outside.txt") != "keep") std::abort();
    const fs::path lazy = res / "__lazy_del_infos_1.2.9.json";
    if (fs::exists(lazy)) {
        std::string text = Read(lazy);
        rapidjson::Document doc;
        doc.Parse(text.data(), text.size());
        if (doc.HasParseError() || !doc.IsObject() || !doc.HasMember("files") || !doc["files"].IsArray())
            std::abort();
    }
    fs::remove_all(res);
    return 0;
}
