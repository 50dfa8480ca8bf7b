// The content build tool as a command: reproducible output, what one change
// touches, the scripts, the policy, and refusals of bad input.
#include <gtest/gtest.h>

#include <map>

#include "apps/qel-pack/Pack.h"
#include "apps/qel-pack/Scramble.h"
#include "engine/assets/bundle.h"
#include "fixtures.h"

namespace fs = std::filesystem;
using assetfix::PackedTree;

namespace {

using assetfix::Snapshot;

// Paths removed, altered or added between two snapshots, each listed once. Additions come after
// the rest, so the result is not sorted as a whole.
std::vector<std::string> Changed(const std::map<std::string, std::string>& a,
                                 const std::map<std::string, std::string>& b) {
    std::vector<std::string> out;
    for (auto& [k, v] : a)
        if (!b.count(k) || b.at(k) != v) out.push_back(k);
    for (auto& [k, v] : b)
        if (!a.count(k)) out.push_back(k);
    return out;
}

void WriteGame(const PackedTree& t) {
    t.Write("config.json", R"({"ab_dirs": ["ui"], "version": "2.0.1"})");
    t.Write("policy.json", R"({"default_force": 0, "force": [{"match": "ui/**", "value": 1},
                                {"match": "src/*.lua", "value": 3}], "package_exclude": ["lazy/**"]})");
    t.Write("assets/ui/atlas/a.png", assetfix::Png(2, 2, {1, 1, 1, 255}));
    t.Write("assets/ui/atlas/b.png", assetfix::Png(2, 2, {2, 2, 2, 255}));
    t.Write("assets/ui/panel/main.prefab", R"({"name": "Main", "components": [{"type": "X", "fields":
                                              {"img": {"$asset": "ui/atlas/a.png", "type": "Sprite"}}}]})");
    t.Write("assets/lazy/big.txt", "big");
    t.Write("src/main.lua", "print('main')");
    t.Write("src/game/logic.lua", "return {}");
}

std::string Args(const PackedTree& t, const std::string& extra = "") {
    return t.src().string() + " -q -o " + t.out().string() + " --package-dir " + t.pkg().string() +
           " --apk " + (t.dir / "game.apk").string() + extra;
}

}  // namespace

TEST(QelPack, SameInputSameBytesAndOneChangeTouchesOnlyItsBundle) {
    PackedTree t;
    WriteGame(t);
    std::string log;
    ASSERT_EQ(assetfix::RunPackCommand(Args(t), &log), 0) << log;
    auto first = Snapshot(t.dir.path());
    ASSERT_EQ(assetfix::RunPackCommand(Args(t), &log), 0) << log;
    EXPECT_TRUE(Changed(first, Snapshot(t.dir.path())).empty()) << "a rebuild must be byte-identical";

    // Only b.png changes. The prefab refers to a.png in the same bundle, yet its own bundle is
    // expected to keep its bytes.
    t.Write("assets/ui/atlas/b.png", assetfix::Png(2, 2, {3, 3, 3, 255}));
    ASSERT_EQ(assetfix::RunPackCommand(Args(t), &log), 0) << log;
    auto second = Snapshot(t.dir.path());
    std::vector<std::string> changed;
    for (auto& c : Changed(first, second))
        if (c.rfind("src/", 0) != 0) changed.push_back(c);  // the source edit itself
    std::string newCdn, oldCdn;
    // The name carries the md5 of the content, so an edit gives a new name. A changed path still
    // in the second snapshot is the new file; one that is gone is the old, since a rebuild drops
    // the superseded copy.
    for (auto& c : changed)
        if (c.rfind("out/cdn/atlas.bytes.", 0) == 0) (second.count(c) ? newCdn : oldCdn) = c;
    EXPECT_FALSE(newCdn.empty());
    EXPECT_FALSE(oldCdn.empty());
    std::sort(changed.begin(), changed.end());
    // Neither the panel bundle nor the Linux manifest bundle is listed, so new content in a
    // dependency must not leak into them.
    std::vector<std::string> expected = {"game.apk",
                                         oldCdn,
                                         newCdn,
                                         "out/Bundles/Linux/ui/atlas.bytes",
                                         "out/Bundles/Linux/version.json",
                                         "pkg/Bundles/Linux/ui/atlas.bytes",
                                         "pkg/Bundles/Linux/version.json"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(changed, expected);
}

TEST(QelPack, CatalogueScriptsPolicyAndPackageLayout) {
    PackedTree t;
    WriteGame(t);
    t.Pack();
    auto resDir = Snapshot(t.resDir());
    std::string catalogue = resDir.at("version.json");
    EXPECT_NE(catalogue.find("\"version\": \"2.0.1\""), std::string::npos);
    // Scripts: plain in the package, scrambled on the content server, md5 of what is served.
    std::string plain = "print('main')";
    // The scrambled form has to differ from the source, and applying the same function again has
    // to restore it, so one routine serves both directions.
    std::string scrambled = qelpack::ScrambleScript(plain, qelpack::BuildScrambleKey());
    EXPECT_NE(scrambled, plain);
    EXPECT_EQ(qelpack::ScrambleScript(scrambled, qelpack::BuildScrambleKey()), plain);
    EXPECT_EQ(qeltest::ReadFile(t.pkg() / "src/main.lua"), plain);
    auto cdn = Snapshot(t.out() / "cdn");
    bool servedScrambled = false;
    for (auto& [name, bytes] : cdn)
        if (name.rfind("main.lua.", 0) == 0) servedScrambled = bytes == scrambled;
    EXPECT_TRUE(servedScrambled);
    // Every catalogue entry is on the content server under resource.md5.
    struct Row {
        const char* path;
        int force;
        bool packaged;
    } rows[] = {
        {"ui/atlas.bytes", 1, true}, {"ui/panel.bytes", 1, true},      {"lazy/big.txt.bytes", 0, false},
        {"src/main.lua", 3, false},  {"src/game/logic.lua", 0, false}, {"Linux", 0, true},
        {"config.json", 0, true},
    };
    for (auto& r : rows) {
        std::string key = std::string("{\"path\": \"") + r.path + "\"";
        size_t at = catalogue.find(key);
        ASSERT_NE(at, std::string::npos) << r.path;
        // Cuts one entry out up to its closing brace, which relies on entries holding no nested
        // braces.
        std::string line = catalogue.substr(at, catalogue.find('}', at) - at);
        EXPECT_NE(line.find("\"force\": " + std::to_string(r.force)), std::string::npos) << line;
        // Skips the 8 characters of the key and opening quote to reach the 32 hex digits of the
        // md5.
        size_t md5At = line.find("\"md5\": \"") + 8;
        std::string md5 = line.substr(md5At, 32);
        // Last path component. Without a slash rfind gives npos, and npos + 1 wraps to 0, so
        // "Linux" is taken whole.
        std::string res = std::string(r.path).substr(std::string(r.path).rfind('/') + 1);
        EXPECT_TRUE(cdn.count(res + "." + md5)) << line;
        EXPECT_EQ(fs::exists(t.pkg() / "Bundles/Linux" / r.path), r.packaged) << r.path;
    }
    EXPECT_TRUE(fs::exists(t.pkg() / "Bundles/Linux/version.json"));
    // The prefab's sprite reference made the panel bundle depend on the atlas bundle.
    auto manifestBundle = engine::AssetBundle::LoadFromFile((t.resDir() / "Linux").string());
    auto manifest = manifestBundle->LoadAsset<engine::AssetBundleManifest>("AssetBundleManifest");
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->GetDirectDependencies("ui/panel.bytes"),
              (std::vector<std::string>{"ui/atlas.bytes"}));
}

TEST(QelPack, BadInputIsRefusedWithAClearMessage) {
    // The sprite rect starts at 1 and is 4 wide, so it ends at 5 in a 2 x 2 image. The name clash
    // needs a file system that keeps p.png and P.png apart.
    struct Case {
        const char* fault;
        const char* file;
        std::string content;
        const char* message;
    } cases[] = {
        {"missing_reference", "assets/m.mat", R"({"textures": {"_MainTex": {"$asset": "nope.png"}}})",
         "reference to a missing asset 'nope.png'"},
        {"malformed_json", "assets/m.anim", "{\"length\": ", "malformed JSON"},
        {"corrupt_png", "assets/p.png", "\x89PNG nope", "error: p.png: "},
        {"sprite_outside_image", "assets/p.png.atlas",
         R"({"sprites": [{"name": "s", "rect": [1, 1, 4, 4]}]})", "outside the image"},
        {"not_a_wav", "assets/s.wav", "RIFFxxxxWAVE", "not a PCM WAV file"},
        {"name_clash", "assets/P.png", assetfix::Png(1, 1, {}),
         "objects named 'p' (file names differing only in case"},
    };
    for (auto& c : cases) {
        PackedTree t;
        // These two faults lie in the relation to a valid p.png, which has to exist beside the
        // faulty file.
        if (std::string(c.fault) == "sprite_outside_image" || std::string(c.fault) == "name_clash")
            t.Write("assets/p.png", assetfix::Png(2, 2, {}));
        t.Write(c.file, c.content);
        std::string log;
        EXPECT_EQ(assetfix::RunPackCommand(t.src().string() + " -o " + t.out().string(), &log), 1) << c.fault;
        EXPECT_NE(log.find(c.message), std::string::npos) << c.fault << ": " << log;
        EXPECT_FALSE(fs::exists(t.out())) << c.fault << ": nothing is written on failure";
    }
}

TEST(QelPack, ScrambleKeyParsesSixteenHexDigits) {
    // Each pair of digits is one key byte: 51 is Q, 75 is u. The refusals cover a wrong length and
    // a right length with letters that are not hex.
    auto key = qelpack::ParseScrambleKey("5175656c6d6f7261");
    EXPECT_EQ(std::string(key.begin(), key.end()), "Quelmora");
    EXPECT_THROW(qelpack::ParseScrambleKey("123"), std::invalid_argument);
    EXPECT_THROW(qelpack::ParseScrambleKey("5175656c6d6f72zz"), std::invalid_argument);
    EXPECT_EQ(qelpack::ScrambleScript("", key), "");
    // The first six bytes stay as they are; from the seventh on the text is XORed with the key,
    // starting at its first byte. The space becomes 0x20 ^ 0x51 = 0x71 and the digit 0x31 ^ 0x75 =
    // 0x44. XOR undoes itself, which is why a second pass restores the text.
    EXPECT_EQ(qelpack::ScrambleScript("return 1", key),
              std::string("return") + char(0x20 ^ 0x51) + char(0x31 ^ 0x75));
    // Five bytes do not reach the scrambled part.
    EXPECT_EQ(qelpack::ScrambleScript("short", key), "short");
}
