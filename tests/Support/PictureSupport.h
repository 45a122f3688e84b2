#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "Platform/Graphics/BitmapContext.h"
#include "Platform/Graphics/Image.h"
#include "Platform/UI/GraphicsContext.h"

namespace platform::test {

inline Bytes readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// The picture tests/Fixtures/`file` stretched to a camera frame's size.
inline Image fixtureFrame(const std::string& file, int width, int height) {
    const auto picture = Image::decode(readFile(MV_TEST_FIXTURES_DIR "/" + file));
    EXPECT_TRUE(picture) << file;
    auto ctx = BitmapContext::imageContext(width, height, true, 1.0);
    ctx->drawImage(*picture, 0, 0, width, height);
    return *ctx->makeImage();
}

// How far two pictures of one size lie apart, over their colour channels.
struct Difference {
    double mean = 0;  // per colour channel
    int max = 0;
};

inline Difference difference(const Image& a, const Image& b) {
    Difference d;
    double sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            for (int shift : {0, 8, 16}) {
                const int delta = std::abs(static_cast<int>((a.pixelAt(x, y) >> shift) & 0xFF) -
                                           static_cast<int>((b.pixelAt(x, y) >> shift) & 0xFF));
                sum += delta;
                d.max = std::max(d.max, delta);
            }
        }
    }
    d.mean = sum / (3.0 * a.width() * a.height());
    return d;
}

// A folder of the build tree for pictures a person may look at: build/test-output/`suite`.
inline std::filesystem::path outputDir(const std::string& suite) {
    auto dir = std::filesystem::path(MV_BINARY_DIR) / "test-output" / suite;
    std::filesystem::create_directories(dir);
    return dir;
}

// Compares `actual` with the golden PNG tests/Fixtures/`golden` (such as "Scan/overlay-corners.png").
// The one tolerance of every golden image: the pictures match when at most 1 pixel in 500 differs,
// and a pixel differs when one of its premultiplied channels is more than 48/255 away (anti-aliasing
// and font hinting move edges, never shapes). `actual` is written to build/test-output/golden/ for a
// person to look at, beside a diff (differing pixels red over a faint copy) when they do not match.
// With MV_UPDATE_GOLDEN set the golden image is written instead: look at it before committing it.
inline void expectMatchesGolden(const GraphicsContext& actual, const std::string& golden) {
    namespace fs = std::filesystem;
    const fs::path goldenPath = fs::path(MV_TEST_FIXTURES_DIR) / golden;
    const fs::path out = outputDir("golden") / golden;
    fs::create_directories(out.parent_path());
    ASSERT_TRUE(actual.writePNG(out.string()));
    if (std::getenv("MV_UPDATE_GOLDEN")) {
        fs::create_directories(goldenPath.parent_path());
        ASSERT_TRUE(actual.writePNG(goldenPath.string()));
        GTEST_SKIP() << "golden image written to " << goldenPath;
    }
    auto expected = GraphicsContext::fromPNG(goldenPath.string());
    ASSERT_TRUE(expected) << "no golden image " << goldenPath << "; run with MV_UPDATE_GOLDEN=1 to make it";
    ASSERT_EQ(expected->pixelWidth(), actual.pixelWidth()) << goldenPath;
    ASSERT_EQ(expected->pixelHeight(), actual.pixelHeight()) << goldenPath;
    auto differs = [&](int x, int y) {
        const Color a = actual.pixelAt(x, y), g = expected->pixelAt(x, y);
        const float d =
            std::max({std::abs(a.red * a.alpha - g.red * g.alpha), std::abs(a.green * a.alpha - g.green * g.alpha),
                      std::abs(a.blue * a.alpha - g.blue * g.alpha), std::abs(a.alpha - g.alpha)});
        return d > 48.0f / 255;
    };
    int differing = 0;
    for (int y = 0; y < actual.pixelHeight(); ++y) {
        for (int x = 0; x < actual.pixelWidth(); ++x) differing += differs(x, y);
    }
    const int allowed = actual.pixelWidth() * actual.pixelHeight() / 500;
    if (differing <= allowed) return;
    GraphicsContext diff(Size{static_cast<double>(actual.pixelWidth()), static_cast<double>(actual.pixelHeight())});
    for (int y = 0; y < actual.pixelHeight(); ++y) {
        for (int x = 0; x < actual.pixelWidth(); ++x) {
            const Color a = actual.pixelAt(x, y);
            diff.setFillColor(differs(x, y) ? Color{1, 0, 0, 1} : a.withAlpha(a.alpha * 0.3f));
            diff.fillRect({static_cast<double>(x), static_cast<double>(y), 1, 1});
        }
    }
    const fs::path diffPath = fs::path(out).replace_extension(".diff.png");
    diff.writePNG(diffPath.string());
    ADD_FAILURE() << differing << " pixels differ (at most " << allowed << "): see " << out << " and " << diffPath
                  << " against " << goldenPath;
}

}  // namespace platform::test
