// qel-pack: builds bundles, the manifest, the catalogue, the content-server
// files and the game package from a game source tree.
#include <CLI/CLI.hpp>

#include <iostream>

#include "apps/qel-pack/Pack.h"

// Parses the options, runs one Pack and turns its outcome into the exit status: 0 when it returns,
// 1 when it throws.
int main(int argc, char** argv) {
    CLI::App app{"qel-pack: the content build tool"};
    qelpack::PackOptions o;
    // These are plain strings so that an option left out, or given as empty text, leaves the
    // optional in PackOptions unset.
    std::string policy, packageDir, apk;
    app.add_option("source", o.source, "game source tree (assets/, src/, Resources/, config.json)")
        ->required();
    app.add_option("-o,--out", o.out, "build output directory")->required();
    app.add_option("-p,--platform", o.platform, "build platform name (manifest bundle)")
        ->capture_default_str();
    app.add_option("--policy", policy, "download policy file (default: <source>/policy.json)");
    app.add_option("--package-dir", packageDir, "write the game package as a directory (its assets root)");
    app.add_option("--apk", apk, "write the game package as a zip with assets/");
    bool quiet = false;
    app.add_flag("-q,--quiet", quiet, "print nothing on success");
    // The macro returns from main on a parse error and also for --help, so Pack is not reached
    // then.
    CLI11_PARSE(app, argc, argv);
    if (!policy.empty()) o.policy = policy;
    if (!packageDir.empty()) o.packageDir = packageDir;
    if (!apk.empty()) o.apk = apk;
    try {
        qelpack::PackReport r = qelpack::Pack(o);
        // Warnings are printed even with --quiet and leave the exit status at 0.
        for (auto& w : r.warnings) std::cerr << "qel-pack: warning: " << w << "\n";
        if (!quiet)
            std::cout << "qel-pack: " << r.bundles << " bundles, " << r.assets << " assets, " << r.scripts
                      << " scripts, " << r.catalogueEntries << " catalogue entries\n";
        return 0;
    } catch (const qelpack::PackError& e) {
        std::cerr << "qel-pack: error: " << e.what() << "\n";
        return 1;
    } catch (const std::bad_alloc&) {
        // This handler must stay above the std::exception one, which would otherwise catch
        // bad_alloc first and print its uninformative text.
        std::cerr << "qel-pack: error: out of memory (an input file too large?)\n";
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "qel-pack: error: " << e.what() << "\n";
        return 1;
    } catch (...) {
        std::cerr << "qel-pack: error: unexpected failure\n";
        return 1;
    }
}
