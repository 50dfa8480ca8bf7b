/*
 * Compares an image with its golden PNG pixel by pixel and builds the difference picture in the
 * same pass. Update mode, an unreadable golden and a size mismatch each return before that pass.
 * Pictures reach the failure directory only when the comparison fails.
 */
#include "common/GoldenImage.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/assets/png.h"

namespace qeltest {

namespace fs = std::filesystem;

namespace {
std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
bool WriteAll(const fs::path& p, const std::string& bytes) {
    std::error_code ec;
    // An error here is ignored on purpose: without the directory the stream fails to open and the
    // function returns false.
    fs::create_directories(p.parent_path(), ec);
    std::ofstream out(p, std::ios::binary);
    out << bytes;
    return static_cast<bool>(out);
}
fs::path FailureDir() {
    const char* b = std::getenv("QEL_BINARY_DIR");
    return fs::path(b && *b ? b : fs::temp_directory_path().string()) / "golden-failures";
}
}  // namespace

::testing::AssertionResult MatchesGolden(const std::string& goldenDir, const std::string& name, int w, int h,
                                         const std::vector<uint8_t>& rgba, int tolerance, int maxBadPixels) {
    fs::path golden = fs::path(goldenDir) / (name + ".png");
    // Only the exact value "1" rewrites goldens; "true" or an empty value compares as usual.
    if (const char* u = std::getenv("QEL_UPDATE_GOLDEN"); u && std::string(u) == "1") {
        if (!WriteAll(golden, engine::EncodePng(w, h, rgba)))
            return ::testing::AssertionFailure() << "cannot write golden " << golden;
        return ::testing::AssertionSuccess() << "golden " << golden << " rewritten";
    }
    fs::path actual = FailureDir() / (name + ".actual.png");
    fs::path diff = FailureDir() / (name + ".diff.png");
    int gw = 0, gh = 0;
    std::vector<uint8_t> g;
    if (!fs::exists(golden) || !engine::DecodePng(ReadAll(golden), &gw, &gh, &g)) {
        WriteAll(actual, engine::EncodePng(w, h, rgba));
        return ::testing::AssertionFailure()
               << "no readable golden " << golden << "; actual image at " << actual;
    }
    // This must precede the loop, which indexes the golden's bytes with offsets taken from `rgba`.
    if (gw != w || gh != h) {
        WriteAll(actual, engine::EncodePng(w, h, rgba));
        return ::testing::AssertionFailure()
               << "golden " << golden << " is " << gw << "x" << gh << ", image is " << w << "x" << h
               << "; actual image at " << actual;
    }
    std::vector<uint8_t> d(rgba.size());
    int bad = 0, worst = 0;
    for (size_t i = 0; i < rgba.size(); i += 4) {
        int m = 0;
        // The worst of the four channels, alpha included, decides for the pixel: differences 1, 0,
        // 3, 0 give m = 3, one bad pixel at tolerance 2.
        for (int c = 0; c < 4; ++c) m = std::max(m, std::abs(int(rgba[i + c]) - int(g[i + c])));
        worst = std::max(worst, m);
        if (m > tolerance) {
            ++bad;
            // Starting at 128 keeps small differences visible: m = 3 gives red 131, and from m =
            // 127 on it stays at 255.
            d[i] = static_cast<uint8_t>(std::min(255, 128 + m)), d[i + 1] = 0, d[i + 2] = 0;
        } else {
            // Dividing the sum by 12 is a quarter of the average, so white becomes 63 and the red
            // stands out.
            auto grey = static_cast<uint8_t>((rgba[i] + rgba[i + 1] + rgba[i + 2]) / 12);
            d[i] = d[i + 1] = d[i + 2] = grey;
        }
        d[i + 3] = 255;
    }
    if (bad <= maxBadPixels) return ::testing::AssertionSuccess();
    WriteAll(actual, engine::EncodePng(w, h, rgba));
    WriteAll(diff, engine::EncodePng(w, h, d));
    return ::testing::AssertionFailure()
           << name << ": " << bad << " pixels differ by more than " << tolerance << " (worst " << worst
           << "); actual " << actual << ", difference " << diff;
}

}  // namespace qeltest
