/*
 * Support for picture tests: one helper prepares a folder per suite in the build tree, the other
 * checks a drawing against a stored PNG. The drawing is written out before the comparison, so it
 * can be looked at when the check fails. The ASSERT macros leave only the helper, so the calling
 * test carries on after a failure.
 */
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "Platform/UI/GraphicsContext.h"

namespace textavia::test {

inline std::filesystem::path outputDir(const std::string& suite) {
    auto dir = std::filesystem::path(MV_BINARY_DIR) / "test-output" / suite;
    std::filesystem::create_directories(dir);
    return dir;
}

// Compares `actual` with the golden PNG `tests/Fixtures/Scan/<name>.png` (0.5 % of the pixels may
// differ: anti-aliasing and hinting). Writes `actual` into the build tree for a person to look at,
// and the golden image itself when MV_UPDATE_GOLDEN is set.
inline void expectMatchesGolden(const platform::GraphicsContext& actual, const std::string& suite,
                                const std::string& name) {
    const auto out = outputDir(suite) / (name + ".png");
    ASSERT_TRUE(actual.writePNG(out.string()));
    const auto golden = std::filesystem::path(MV_TEST_FIXTURES_DIR) / "Scan" / (name + ".png");
    if (std::getenv("MV_UPDATE_GOLDEN")) {
        std::filesystem::create_directories(golden.parent_path());
        ASSERT_TRUE(actual.writePNG(golden.string()));
        return;
    }
    auto expected = platform::GraphicsContext::fromPNG(golden.string());
    ASSERT_TRUE(expected) << "no golden image " << golden << "; run with MV_UPDATE_GOLDEN=1 to make it";
    // Both sizes must agree before the loop, which reads the two images at the same coordinates.
    ASSERT_EQ(expected->pixelWidth(), actual.pixelWidth());
    ASSERT_EQ(expected->pixelHeight(), actual.pixelHeight());
    int differing = 0;
    for (int y = 0; y < actual.pixelHeight(); ++y) {
        for (int x = 0; x < actual.pixelWidth(); ++x) {
            platform::Color a = actual.pixelAt(x, y), g = expected->pixelAt(x, y);
            // Colours are weighted by alpha, so two fully transparent pixels count as equal
            // whatever colour they carry.
            float d =
                std::max({std::abs(a.red * a.alpha - g.red * g.alpha), std::abs(a.green * a.alpha - g.green * g.alpha),
                          std::abs(a.blue * a.alpha - g.blue * g.alpha), std::abs(a.alpha - g.alpha)});
            differing += d > 48.0f / 255;
        }
    }
    // Integer division: 100 × 50 pixels allow 25 differing ones, and a picture under 200 pixels
    // allows none.
    EXPECT_LE(differing, actual.pixelWidth() * actual.pixelHeight() / 200) << "see " << out << " against " << golden;
}

}  // namespace textavia::test
