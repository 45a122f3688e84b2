#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "Platform/Graphics/BitmapContext.h"
#include "Platform/Graphics/Image.h"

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

}  // namespace platform::test
