// Helpers of the asset tests: small media files, a console recorder, and a
// game source tree packed with qel-pack.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "common/ConsoleCapture.h"
#include "common/TempDir.h"
#include "engine/console.h"
#include "engine/math.h"

namespace assetfix {

// PNG of a w x h image filled with one colour.
std::string Png(int w, int h, engine::Color32 c);
// 16-bit PCM WAV with `frames` frames of silence.
std::string Wav(int channels, int frequency, int frames);

class ConsoleRecorder : public qeltest::ConsoleCapture {
  public:
    // Number of errors (and exceptions) whose text contains `part`.
    int Errors(const std::string& part = "") const {
        return CountOf({engine::LogType::Error, engine::LogType::Exception}, part);
    }
};

// Output of one qel-pack run of a tree under `root`/src.
struct PackedTree {
    qeltest::TempDir dir{"qelpack"};
    std::filesystem::path src() const { return dir / "src"; }
    std::filesystem::path out() const { return dir / "out"; }
    std::filesystem::path pkg() const { return dir / "pkg"; }
    std::filesystem::path resDir() const { return out() / "Bundles" / "Linux"; }
    void Write(const std::string& rel, const std::string& content) const;
    // Packs in-process into out() and pkg(); throws qelpack::PackError.
    void Pack() const;
};

// Every regular file under `root` (relative '/' path -> bytes); empty when
// there is no such directory.
std::map<std::string, std::string> Snapshot(const std::filesystem::path& root);

// Runs the qel-pack command; returns its exit status, output in *output.
// `shellPrefix` runs in the same shell first (e.g. "ulimit -v N;").
int RunPackCommand(const std::string& args, std::string* output, const std::string& shellPrefix = "");

}  // namespace assetfix
