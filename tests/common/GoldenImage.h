// Pixel tests: compare an RGBA image with a golden PNG within a tolerance.
//
// On a mismatch the actual image and a difference image (differing pixels
// red, scaled by the difference, over a dimmed grey copy) are written to
// $QEL_BINARY_DIR/golden-failures/ and named in the failure message. Goldens
// are regenerated only deliberately: QEL_UPDATE_GOLDEN=1 writes the actual
// image as the new golden.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qeltest {

::testing::AssertionResult MatchesGolden(const std::string& goldenDir, const std::string& name, int width,
                                         int height, const std::vector<uint8_t>& rgba, int tolerance = 2,
                                         int maxBadPixels = 0);

}  // namespace qeltest
