/*
 * Makes the input of the asset tests and runs the pack tool on it. Png and Wav build media bytes
 * in memory, PackedTree puts them under its source folder and packs in-process, and RunPackCommand
 * starts the built binary through a shell instead, so tests can check its exit status and
 * messages. Snapshot turns a folder into a path-to-bytes map, so two states compare with ==.
 */
#include "fixtures.h"

#include <cstdio>
#include <cstdlib>

#include "apps/qel-pack/Pack.h"
#include "engine/assets/png.h"

namespace assetfix {

std::string Png(int w, int h, engine::Color32 c) {
    std::vector<uint8_t> px;
    for (int i = 0; i < w * h; ++i) px.insert(px.end(), {c.r, c.g, c.b, c.a});
    return engine::EncodePng(w, h, px);
}

std::string Wav(int channels, int frequency, int frames) {
    auto le = [](std::string& s, uint32_t v, int n) {
        for (int i = 0; i < n; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    };
    uint32_t data = static_cast<uint32_t>(frames * channels * 2);
    std::string s = "RIFF";
    // The RIFF size leaves out its own first 8 bytes: 44 header bytes minus 8 gives 36, plus the
    // samples. Wav(2, 22050, 11025) has 44100 data bytes.
    le(s, 36 + data, 4);
    s += "WAVEfmt ";
    le(s, 16, 4);
    le(s, 1, 2);
    le(s, channels, 2);
    le(s, frequency, 4);
    le(s, frequency * channels * 2, 4);
    le(s, channels * 2, 2);
    le(s, 16, 2);
    s += "data";
    le(s, data, 4);
    s.append(data, '\0');
    return s;
}

void PackedTree::Write(const std::string& rel, const std::string& content) const {
    qeltest::WriteFile(src() / rel, content);
}

void PackedTree::Pack() const {
    qelpack::PackOptions o;
    o.source = src();
    o.out = out();
    o.packageDir = pkg();
    qelpack::Pack(o);
}

std::map<std::string, std::string> Snapshot(const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> out;
    if (!fs::exists(root)) return out;
    for (auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file())
            out[fs::relative(e.path(), root).generic_string()] = qeltest::ReadFile(e.path());
    return out;
}

int RunPackCommand(const std::string& args, std::string* output, const std::string& shellPrefix) {
    const char* bin = std::getenv("QEL_BINARY_DIR");
    std::string cmd =
        shellPrefix + std::string(bin ? bin : ".") + "/apps/qel-pack/qel-pack " + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int status = pclose(p);
    if (output) *output = out;
    // -1 stands for a shell that did not start or did not exit normally.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace assetfix
