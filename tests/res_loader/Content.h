// A small game built by qel-pack for the loader tests. Bundles (ab_dirs
// "g" and "lazy", one bundle per directory):
//   g/base      a texture
//   g/mid       depends on g/base
//   g/top       depends on g/base and g/mid
//   g/ca, g/cb  depend on each other (cycle_in_manifest)
//   g/fx        depends on g/base, then g/broken, whose file is corrupted
//               after packing (failing_second_dependency)
//   g/many      depends on g/d0 ... g/d49
//   lazy/l      only in the catalogue and on the content server; depends
//               on g/base (catalogue_only)
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "apps/qel-pack/Pack.h"
#include "common/TempDir.h"
#include "engine/assets/png.h"

namespace loadertest {

inline std::string Png(int w, int h, uint8_t v) {
    std::vector<uint8_t> px(static_cast<size_t>(w * h * 4), v);
    return engine::EncodePng(w, h, px);
}

inline std::string MatOf(const std::vector<std::string>& textures) {
    std::string s = R"({"shader": "UI/Default", "textures": {)";
    for (size_t i = 0; i < textures.size(); ++i)
        s += std::string(i ? ", " : "") + "\"_T" + std::to_string(i) + "\": {\"$asset\": \"" + textures[i] +
             "\"}";
    return s + "}}";
}

inline std::string Mat(std::initializer_list<std::string> textures) {
    return MatOf(std::vector<std::string>(textures));
}

struct Content {
    std::filesystem::path root, src, out, pkg, apk;
    Content(const std::filesystem::path& dir)
        : root(dir), src(dir / "src"), out(dir / "out"), pkg(dir / "pkg"), apk(dir / "game.apk") {}

    void WriteGame() const {
        auto w = [&](const std::string& rel, const std::string& c) { qeltest::WriteFile(src / rel, c); };
        w("config.json", R"({"ab_dirs": ["g", "lazy"], "version": "1.0.0"})");
        w("policy.json", R"({"default_force": 0, "package_exclude": ["lazy/**"]})");
        w("assets/g/base/t.png", Png(2, 2, 10));
        w("assets/g/mid/m.mat", Mat({"g/base/t.png"}));
        w("assets/g/mid/tm.png", Png(2, 2, 20));
        w("assets/g/top/top.mat", Mat({"g/base/t.png", "g/mid/tm.png"}));
        w("assets/g/ca/ta.png", Png(2, 2, 30));
        w("assets/g/ca/a.mat", Mat({"g/cb/tb.png"}));
        w("assets/g/cb/tb.png", Png(2, 2, 40));
        w("assets/g/cb/b.mat", Mat({"g/ca/ta.png"}));
        w("assets/g/broken/tx.png", Png(2, 2, 50));
        w("assets/g/fx/f.mat", Mat({"g/base/t.png", "g/broken/tx.png"}));
        w("assets/lazy/l/l.mat", Mat({"g/base/t.png"}));
        w("assets/lazy/l/note.txt", "downloaded on demand");
        std::vector<std::string> many;
        for (int i = 0; i < 50; ++i) {
            std::string t = "g/d" + std::to_string(i) + "/t.png";
            w("assets/" + t, Png(1, 1, static_cast<uint8_t>(i)));
            many.push_back(t);
        }
        w("assets/g/many/many.mat", MatOf(many));
        w("src/main.lua", "print('main')");
    }

    // Packs into out/ and the package (a directory, or a zip for `platform`
    // "Android"); corrupts g/broken.bytes in the package.
    void Pack(const std::string& platform = "Linux") const {
        qelpack::PackOptions o;
        o.source = src;
        o.out = out;
        o.platform = platform;
        if (platform == "Android")
            o.apk = apk;
        else
            o.packageDir = pkg;
        qelpack::Pack(o);
        if (platform != "Android")
            qeltest::WriteFile(pkg / "Bundles" / platform / "g/broken.bytes", "not a bundle");
    }
};

}  // namespace loadertest
