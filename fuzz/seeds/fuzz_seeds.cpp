// Writes the seed corpus of every fuzz target: a game tree with every asset
// kind is packed by qel-pack, and its outputs (bundles, catalogue, package
// zip and directory, scrambled scripts) plus the repository's own scripts
// and small generated inputs become <out>/<target>/ files. Nothing binary is
// kept in the repository. Usage: fuzz_seeds <source root> <out dir>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../FuzzScratch.h"
#include "apps/qel-pack/Pack.h"
#include "engine/assets/kinds.h"
#include "engine/assets/png.h"
#include "engine/console.h"
#include "script/LuaFileUtils.h"
#include "script/sproto/SprotoSchemaWriter.h"
#include "support/NrbfDictionary.h"

namespace fs = std::filesystem;

namespace {

// Collects inputs from three sources and hands each to Seed, which numbers them per target and
// writes them below this directory. PackSeeds packs a built-in tree and sorts the results by
// content, name or extension; RepositorySeeds picks files by name; TextSeeds holds literal inputs
// and ends by calling MessageSeeds. main has to set this path before the first of them runs. The
// leading bytes of many seeds follow the layout their target parses, so the two must change
// together.
fs::path g_out;
// Seeds written so far per target, which is also the next free number; main prints these totals in
// name order.
std::map<std::string, int> g_count;

using fuzzscratch::Put;
using fuzzscratch::Read;

// A target seen for the first time starts at 0, so its first file is seed-0.
void Seed(const std::string& target, const std::string& bytes) {
    int n = g_count[target]++;
    Put(g_out / target / ("seed-" + std::to_string(n)), bytes);
}

// Low byte first: Le(300, 2) gives 2C 01. Bits above the n bytes are dropped without notice.
std::string Le(uint32_t v, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    return s;
}

// Four bytes per pixel. The second holds the pixel index, so pixels differ from each other until
// it wraps at 256.
std::string Png(int w, int h, uint8_t shade) {
    std::vector<uint8_t> px;
    for (int i = 0; i < w * h; ++i) px.insert(px.end(), {shade, uint8_t(i), uint8_t(255 - shade), 200});
    return engine::EncodePng(w, h, px);
}

// The 36 is the 44-byte header less its first 8 bytes. For 2 channels, 64 frames and 16 bits, data
// is 256 and the RIFF size 292.
std::string Wav(int channels, int frequency, int frames, int bits = 16) {
    uint32_t data = static_cast<uint32_t>(frames * channels * bits / 8);
    return "RIFF" + Le(36 + data, 4) + "WAVEfmt " + Le(16, 4) + Le(1, 2) + Le(channels, 2) +
           Le(frequency, 4) + Le(frequency * channels * bits / 8, 4) + Le(channels * bits / 8, 2) +
           Le(bits, 2) + "data" + Le(data, 4) + std::string(data, '\1');
}

// The game source tree: every asset kind, references inside and across bundles.
std::map<std::string, std::string> Tree() {
    // The "$asset" references are tree paths without the leading "assets/", so renaming a file
    // here means changing the references to it. The font needs its explicit length of 14 because
    // its bytes include NULs.
    return {
        {"config.json", R"({"ab_dirs": ["ui"], "version": "2.0.1"})"},
        {"policy.json", R"({"default_force": 0, "force": [{"match": "ui/**", "value": 1}]})"},
        {"assets/ui/atlas/common/icons.png", Png(8, 4, 10)},
        {"assets/ui/atlas/common/icons.png.atlas",
         R"({"sprites": [{"name": "Gold_Coin", "rect": [0, 0, 4, 4], "pivot": [0.5, 0]},
                         {"name": "gem", "rect": [4, 0, 4, 4], "border": [1, 1, 1, 1]}]})"},
        {"assets/ui/atlas/common/logo.png", Png(2, 3, 255)},
        {"assets/ui/atlas/common/readme.txt", "plain text\n"},
        {"assets/shaders/ui.shader", "Shader \"UI/Default\" { Pass { } }"},
        {"assets/ui/mats/button.mat",
         R"({"shader": "UI/Default", "renderQueue": 3000, "shaderAsset": {"$asset": "shaders/ui.shader"},
             "floats": {"_Cutoff": 0.25}, "colors": {"_Color": [1, 0.5, 0, 1]}, "vectors": {"_Offset": [1, 2, 3, 4]},
             "textures": {"_MainTex": {"$asset": "ui/atlas/common/logo.png"}}, "keywords": ["GRAY_ON"]})"},
        {"assets/sound/click.wav", Wav(2, 22050, 64)},
        {"assets/sound/mono8.wav", Wav(1, 8000, 32, 8)},
        {"assets/anim/bounce.anim",
         R"({"length": 1.5, "frameRate": 60, "wrapMode": "Loop",
             "events": [{"time": 0.5, "functionName": "OnHit", "intParameter": 7}],
             "curves": [{"path": "body", "property": "localPosition.y", "keys": [[0, 0], [1.5, 2]]}]})"},
        {"assets/anim/hero.controller",
         R"({"parameters": [{"name": "attack", "type": "Trigger"}, {"name": "speed", "type": "Float", "default": 1.5}],
             "states": [{"name": "Idle"}, {"name": "Bounce", "motion": {"$asset": "anim/bounce.anim"}}],
             "transitions": [{"from": "Idle", "to": "Bounce", "trigger": "attack"}]})"},
        {"assets/fonts/main.ttf", std::string("\0\1\0\0font-bytes", 14)},
        {"assets/rt/minimap.rendertexture",
         R"({"width": 512, "height": 256, "depth": 16, "format": "RGB565"})"},
        {"assets/video/intro.mp4", "not-really-a-video"},
        {"assets/ui/prefabs/hud/panel.prefab",
         R"({"name": "Panel", "tag": "HUD", "layer": 5, "position": [1, 2, 3], "scale": [2, 2, 2],
             "components": [{"type": "Spinner", "fields": {"speed": 4.5, "label": "go", "steps": [1, 2],
                             "icon": {"$asset": "ui/atlas/common/icons.png", "sprite": "Gold_Coin"}}}],
             "children": [{"name": "Child", "active": false, "components": [{"type": "NoSuchComponent"}]}]})"},
        {"Resources/Loading/icons.png", Png(4, 4, 1)},
        {"Resources/Loading/tips.txt", "tip"},
        {"src/main.lua", "local game = require('game.logic')\nprint('main', game.version)\n"},
        {"src/game/logic.lua",
         "local M = {version = '1.0'}\nfunction M.add(a, b) return a + b end\nreturn M\n"},
    };
}

void PackSeeds(const fs::path& root) {
    // The work directory sits inside the output and is removed both before and after, so files of
    // an interrupted run cannot turn into seeds.
    fs::path work = g_out / ".pack";
    fs::remove_all(work);
    for (auto& [rel, bytes] : Tree()) Put(work / "src" / rel, bytes);
    qelpack::PackOptions o;
    o.source = work / "src";
    o.out = work / "out";
    o.packageDir = work / "pkg";
    o.apk = work / "game.apk";
    qelpack::Pack(o);

    Seed("package_zip", Read(*o.apk));
    for (auto& e : fs::recursive_directory_iterator(o.out)) {
        if (!e.is_regular_file()) continue;
        std::string bytes = Read(e.path());
        std::string name = e.path().filename().string();
        // Bundles are told by their first four bytes, not by name; a shorter file simply compares
        // unequal.
        if (bytes.compare(0, 4, "QELB") == 0) Seed("bundle", bytes);
        if (name == "version.json") {
            Seed("catalogue", bytes);
            // The same catalogue twice, with a NUL between the copies.
            Seed("migration", bytes + '\0' + bytes);
        }
        if (name == "config.json") Seed("engine_config", bytes);
        if (name.find(".lua") != std::string::npos) Seed("lua_script", bytes);  // served scrambled
    }
    for (auto& e : fs::recursive_directory_iterator(*o.packageDir)) {
        if (!e.is_regular_file()) continue;
        std::string rel = fs::relative(e.path(), *o.packageDir).generic_string();
        // The package_dir target takes the low bit of the first byte as its Lua flag and the rest
        // as the name, so 0 asks for a plain file.
        Seed("package_dir", std::string(1, '\0') + rel);
        // Scripts are also asked for as Lua without their suffix: a/b.lua gives flag 1 and a/b.
        // The size test comes first because size() - 4 would wrap on shorter names.
        if (rel.size() > 4 && rel.compare(rel.size() - 4, 4, ".lua") == 0)
            Seed("package_dir", std::string(1, '\1') + rel.substr(0, rel.size() - 4));
    }
    // Names written in other ways, some climbing with ".." towards the secret files the target
    // puts beside its assets root. As the flag may be NUL, it is copied by count and the name read
    // as a C string from the second byte.
    for (const char* name : {"\1main", "\1game/logic.lua", "\0./a.txt", "\0sub\\b.bytes", "\0../secret.txt",
                             "\1../secret", "\0a.txt/../../secret.txt"})
        Seed("package_dir", std::string(name, 1) + (name + 1));
    for (auto& [rel, bytes] : Tree()) {
        auto dot = rel.rfind('.');
        std::string type = engine::ArchiveTypeForExtension(dot == std::string::npos ? "" : rel.substr(dot));
        // An atlas description such as icons.png.atlas gets its type set here, whatever the lookup
        // by its last extension returned.
        if (rel.size() > 6 && rel.compare(rel.size() - 6, 6, ".atlas") == 0) type = "UIAtlas";
        // The first byte is the position in ArchiveTypeNames(), so reordering that list changes
        // what stored seeds mean. A type not in the list gives no asset_kinds seed.
        for (size_t k = 0; k < engine::ArchiveTypeNames().size(); ++k)
            if (type == engine::ArchiveTypeNames()[k]) Seed("asset_kinds", std::string(1, char(k)) + bytes);
        if (type == "Texture2D") Seed("png", bytes);
        if (type == "AudioClip") Seed("wav", bytes);
    }
    fs::remove_all(work);
    (void)root;
}

// The repository's own scripts and configuration files, scrambled as served.
void RepositorySeeds(const fs::path& root) {
    for (const char* dir : {"tests/lua", "examples"}) {
        if (!fs::exists(root / dir)) continue;
        for (auto& e : fs::recursive_directory_iterator(root / dir)) {
            if (!e.is_regular_file()) continue;
            std::string bytes = Read(e.path());
            if (e.path().extension() == ".lua") {
                // Cut before scrambling to keep inputs small; the script may then end in the
                // middle of a statement.
                if (bytes.size() > 4096) bytes.resize(4096);
                // Works in place on plain text, so the scrambled form comes from the same call
                // that undoes it.
                qel::LuaFileUtils::Descramble(bytes, qel::LuaFileUtils::Key());
                Seed("lua_script", bytes);
            } else if (e.path().filename() == "config.json") {
                Seed("engine_config", bytes);
            } else if (e.path().filename() == "version.json") {
                Seed("catalogue", bytes);
            }
        }
    }
}

// Schema and message targets: a 16-bit schema length, the schema, a message.
void MessageSeeds() {
    // Both decode targets read this length from two bytes, so a schema must stay below 65536
    // bytes.
    auto withSchema = [](const std::string& schema, const std::string& msg) {
        return Le(static_cast<uint32_t>(schema.size()), 2) + schema + msg;
    };
    // A descriptor set of one proto3 file: message M { int32 id = 1; string name = 2;
    // repeated sint64 v = 3; M child = 4; }, written field by field.
    auto ld = [](int tag, const std::string& v) {
        // Protobuf wire type 2 with a one-byte key and a one-byte length, so tags go up to 15 and
        // values up to 127 bytes: ld(1, "M") is 0A 01 4D.
        return std::string(1, static_cast<char>(tag * 8 + 2)) + std::string(1, static_cast<char>(v.size())) +
               v;
    };
    // Wire type 0, with the same tag limit and values from 0 to 127: vi(3, 1) is 18 01.
    auto vi = [](int tag, int v) { return std::string{static_cast<char>(tag * 8), static_cast<char>(v)}; };
    // Builds a field descriptor. Label 1 is optional and 3 repeated; type 5 is int32, 9 string, 11
    // message and 18 sint64. Only a message field needs typeName.
    auto field = [&](const std::string& name, int number, int label, int type,
                     const std::string& typeName = "") {
        return ld(1, name) + vi(3, number) + vi(4, label) + vi(5, type) +
               (typeName.empty() ? "" : ld(6, typeName));
    };
    std::string msg = ld(1, "M") + ld(2, field("id", 1, 1, 5)) + ld(2, field("name", 2, 1, 9)) +
                      ld(2, field("v", 3, 3, 18)) + ld(2, field("child", 4, 1, 11, ".t.M"));
    // msg comes to 61 bytes and file to 83, within the one-byte length of ld; a few more fields
    // would pass 127.
    std::string file = ld(1, "t.proto") + ld(2, "t") + ld(4, msg) + ld(12, "proto3");
    // The message sets id to 150 (96 01), name to "hi", v to the packed zigzag values -1 and -2,
    // and a child whose id is 1.
    Seed("pb_decode",
         withSchema(ld(1, file), std::string("\x08\x96\x01\x12\x02hi\x1a\x02\x01\x03\x22\x02\x08\x01")));
    // sproto: Person { name 0 : string, age 1 : integer, children 3 : *Person }.
    using namespace qel::sproto;
    std::string schema =
        SpWriter()
            .Add(0, std::vector<std::string>{Type("Person", {Field("name", 0, 2), Field("age", 1, 0),
                                                             Field("children", 3, -1, 0, true)})})
            .Build();
    // The sproto target looks types up by a fixed list of names, and Person is on it, so this
    // message does get decoded.
    std::string person = SpWriter().Add(0, std::string("Bob")).Add(1, int64_t(40)).Build();
    Seed("sproto_decode", withSchema(schema, person));
}

void TextSeeds() {
    for (const char* f : {"[{0}]: {1}", "{0,5}|{1,-4}|{2:F3}", "{0:D8}{1:X4}{2:E2}", "{2:N2} {2:P1} {5:G17}",
                          "{0:0.00}{2:#,##0.##}{2:00%}", "{{{0}}}", "{3} {4} {1:x}", "{2:R}{5:E}"})
        Seed("composite_format", f);
    // The first byte may be NUL, so it is split off by count as for the package_dir names.
    for (const char* t : {"\0Hello world", "\1\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7 123 abc",
                          "\2[b]\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D[/b] (x) <a href='y'>z</a>",
                          "\0\xE2\x80\xAB\xD8\xA7\xE2\x80\xAC\xE2\x81\xA6x\xE2\x81\xA9"})
        Seed("bidi", std::string(t, 1) + (t + 1));
    // One entry for each of four value types; the explicit types keep a literal from being stored
    // as another kind.
    std::vector<qel::PrefEntry> prefs = {
        {"Borgo.Lang", std::string("en")}, {"count", int32_t(3)}, {"ratio", 0.5f}, {"flag", true}};
    auto bytes = qel::nrbf::WriteDictionary(prefs);
    Seed("stream_prefs", std::string(bytes.begin(), bytes.end()));
    // Server frames: size (4), type (2), payload; several in one stream.
    auto frame = [](uint16_t type, const std::string& payload) {
        // The size counts the payload alone, not the six header bytes: frame(2, "ab") is 02 00 00
        // 00 02 00 61 62.
        return Le(static_cast<uint32_t>(payload.size()), 4) + Le(type, 2) + payload;
    };
    Seed("socket_frames", frame(1, "hello"));
    Seed("socket_frames", frame(7, "") + frame(2, "ab") + frame(65535, std::string(300, 'x')));
    // A header claiming 2000000 bytes with none behind it: refused or left incomplete, it must
    // deliver no message.
    Seed("socket_frames", Le(2000000, 4) + Le(1, 2));
    // Android layer messages: method index (as in the target), argument, NUL.
    auto msg = [](int method, const std::string& arg) { return std::string(1, char(method)) + arg + '\0'; };
    Seed("sdk_messages", msg(3, "hello") + msg(2, "3:0") + msg(8, "true"));
    Seed("sdk_messages",
         msg(5, "wor") + msg(7, "2") + msg(6, "") + msg(4, R"({"start": 0, "end": 3, "content": "ld"})"));
    // The emoji takes two UTF-16 units, so the delete and region edits after it work next to a
    // surrogate pair, which the target checks for halves.
    Seed("sdk_messages", msg(1, R"({"opCode": 20, "ping": "12ms"})") + msg(0, "text") +
                             msg(3, "\xF0\x9F\x98\x80x") + msg(2, "1:0") + msg(7, "3"));
    MessageSeeds();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: fuzz_seeds SOURCE_ROOT OUT_DIR\n");
        return 2;
    }
    engine::Console::SetEcho(false);
    fs::path root = argv[1];
    g_out = argv[2];
    fs::create_directories(g_out);
    PackSeeds(root);
    RepositorySeeds(root);
    TextSeeds();
    for (auto& [target, n] : g_count) std::printf("fuzz seeds: %-18s %d\n", target.c_str(), n);
    return 0;
}
