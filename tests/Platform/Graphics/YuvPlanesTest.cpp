/*
 * Checks plane halving, BGRA to 4:2:0 conversion and JPEG encoding from planes. The HalvePlane and
 * BgraToYuv420 tests hand raw buffers to the kernels and compare the samples with plain arithmetic
 * written out here or with fixed values, at sizes chosen around the SIMD steps. The YuvPlanes
 * tests take the longer path: a fixture image becomes planes, the planes become a JPEG, and the
 * decoded JPEG is compared with the source. The sampling layout is read from the JPEG's own bytes,
 * so that check does not depend on the decoder. Random input comes from fixed seeds, so a failure
 * repeats with the same bytes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "Platform/Graphics/YuvPlanes.h"
#include "tests/Support/PictureSupport.h"

using namespace platform;
using platform::test::difference;

namespace {

// The face fixture stretched to a camera frame's size.
Image faceFrame(int width, int height) { return test::fixtureFrame("Faces/face-0.jpg", width, height); }

// The frame header of a JPEG file: its marker (0xC0 baseline, 0xC2 progressive...) and each
// component's sampling factors (0x22 = 2x2).
struct FrameHeader {
    // Stays 0 when no frame header is found, which matches no real marker and so fails the
    // caller's comparison.
    int marker = 0;
    // One byte per component in file order, the horizontal factor in the high four bits and the
    // vertical one in the low four.
    std::vector<int> sampling;
};

// Walks the marker segments from just behind the two-byte start-of-image marker. The walk ends at
// the first frame header, at a byte that is not 0xFF, or when fewer than four bytes remain; in the
// last two cases the result is the default header.
FrameHeader frameHeader(const Bytes& jpeg) {
    FrameHeader header;
    for (std::size_t at = 2; at + 4 <= jpeg.size() && jpeg[at] == 0xFF;) {
        const int marker = jpeg[at + 1];
        // Big-endian, and it counts its own two bytes but not the marker, hence the step of 2 +
        // length below: FF E0 00 10 gives 16, and the next segment starts 18 bytes further on.
        const std::size_t length = (jpeg[at + 2] << 8) | jpeg[at + 3];
        // 0xC4, 0xC8 and 0xCC lie inside the range of frame markers but do not start a frame, so
        // they are skipped like other segments.
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            header.marker = marker;
            // Marker (2), length (2), precision (1), height (2) and width (2) come first, which
            // puts the component count at offset 9. Each component then takes three bytes from
            // offset 10: id, sampling factors, table number. The sampling byte of component 1 is
            // therefore at offset 14.
            const int components = jpeg[at + 9];
            for (int c = 0; c < components; ++c) header.sampling.push_back(jpeg[at + 10 + 3 * c + 1]);
            return header;
        }
        at += 2 + length;
    }
    return header;
}

}  // namespace

TEST(HalvePlane, MeanOfEachBlockRoundedAtEverySizeAndStride) {
    // Widths around the 16-sample SIMD step, odd sizes and padded rows.
    struct Case {
        // Both pads are extra bytes per row, so the strides differ from the widths and a kernel
        // that confuses the two reads or writes the wrong samples.
        int width, height;
        std::size_t srcPad, dstPad;
    };
    std::mt19937 random(7);
    for (const Case& c : {Case{1, 1, 0, 0}, Case{2, 2, 0, 0}, Case{3, 5, 1, 3}, Case{31, 2, 0, 0}, Case{32, 3, 5, 0},
                          Case{33, 4, 0, 1}, Case{65, 7, 3, 2}, Case{480, 640, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        const std::size_t srcStride = c.width + c.srcPad;
        // Rounds up, so an odd last column or row still gets an output sample: 33 wide gives 17,
        // 1x1 gives 1x1.
        const int outWidth = (c.width + 1) / 2, outHeight = (c.height + 1) / 2;
        const std::size_t dstStride = outWidth + c.dstPad;
        std::vector<std::uint8_t> src(srcStride * c.height);
        for (auto& v : src) v = static_cast<std::uint8_t>(random());
        // The fill value marks the padding, so that a store running past the row's end can be seen
        // below.
        std::vector<std::uint8_t> dst(dstStride * outHeight, 0xEE);
        halvePlane(src.data(), c.width, c.height, srcStride, dst.data(), dstStride);
        // The reference mean clamps coordinates to the last column and row, so an odd edge is
        // averaged with itself: for width 3, output column 1 takes source column 2 twice.
        for (int oy = 0; oy < outHeight; ++oy) {
            for (int ox = 0; ox < outWidth; ++ox) {
                double sum = 0;
                for (int dy = 0; dy < 2; ++dy)
                    for (int dx = 0; dx < 2; ++dx)
                        sum +=
                            src[std::min(2 * oy + dy, c.height - 1) * srcStride + std::min(2 * ox + dx, c.width - 1)];
                // Halves round up: a block sum of 2 gives 1, and a sum of 6 gives 2.
                ASSERT_EQ(dst[oy * dstStride + ox], static_cast<int>(std::floor(sum / 4 + 0.5))) << ox << "," << oy;
            }
            // SIMD code can easily store a whole register at the end of a row; the padding must
            // keep its fill.
            for (std::size_t pad = outWidth; pad < dstStride; ++pad) ASSERT_EQ(dst[oy * dstStride + pad], 0xEE);
        }
    }
}

TEST(HalvePlane, ExtremesNeitherOverflowNorDrift) {
    struct Case {
        std::uint8_t block[4];
        int expected;
    };
    // The sum must be rounded once, at the end. Averaging pairs and rounding up each time would
    // turn {0, 0, 0, 1} into 0 and 1 and then into 1, where the true mean of 0.25 gives 0. The
    // all-255 block would wrap if it were summed in 8 bits.
    for (const Case& c : {Case{{255, 255, 255, 255}, 255}, Case{{0, 0, 0, 1}, 0}, Case{{0, 0, 1, 1}, 1},
                          Case{{254, 255, 255, 255}, 255}, Case{{0, 255, 0, 255}, 128}}) {
        // Replicated to 64 columns so the SIMD path sees the same block.
        std::vector<std::uint8_t> src(2 * 64);
        // The block's first two values go to row 0 and the last two to row 1, which starts at
        // index 64.
        for (int x = 0; x < 64; x += 2) {
            src[x] = c.block[0], src[x + 1] = c.block[1], src[64 + x] = c.block[2], src[64 + x + 1] = c.block[3];
        }
        std::vector<std::uint8_t> dst(32);
        halvePlane(src.data(), 64, 2, 64, dst.data(), 32);
        for (int x = 0; x < 32; ++x) ASSERT_EQ(dst[x], c.expected) << x;
    }
}

TEST(BgraToYuv420, EverySampleWithinOneOfTheExactConversion) {
    // Widths around the 8- and 16-pixel SIMD steps, odd sizes, padded rows; random colours, alpha
    // ignored.
    struct Case {
        int width, height;
        // In bytes, not pixels: it is added to width * 4.
        std::size_t pad;
    };
    std::mt19937 random(11);
    for (const Case& c : {Case{1, 1, 0}, Case{2, 1, 4}, Case{3, 3, 0}, Case{8, 2, 0}, Case{15, 4, 7}, Case{16, 2, 0},
                          Case{24, 3, 4}, Case{33, 5, 12}, Case{480, 640, 0}}) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        const std::size_t bytesPerRow = c.width * 4 + c.pad;
        std::vector<std::uint8_t> bgra(bytesPerRow * c.height);
        // The alpha bytes are random too, so alpha leaking into a sum would push samples out of
        // tolerance.
        for (auto& v : bgra) v = static_cast<std::uint8_t>(random());
        const int cw = (c.width + 1) / 2, ch = (c.height + 1) / 2;
        std::vector<std::uint8_t> y(c.width * c.height), cb(cw * ch), cr(cw * ch);
        bgraToYuv420(bgra.data(), c.width, c.height, bytesPerRow, y.data(), cb.data(), cr.data());
        // k is the byte within a pixel: 0 blue, 1 green, 2 red. Coordinates past the edge repeat
        // the last pixel, which is what odd sizes rely on in the chroma loop.
        auto channel = [&](int x, int yy, int k) {
            return double(bgra[std::min(yy, c.height - 1) * bytesPerRow + std::min(x, c.width - 1) * 4 + k]);
        };
        for (int yy = 0; yy < c.height; ++yy) {
            for (int x = 0; x < c.width; ++x) {
                const double exact = 0.299 * channel(x, yy, 2) + 0.587 * channel(x, yy, 1) + 0.114 * channel(x, yy, 0);
                ASSERT_NEAR(y[yy * c.width + x], exact, 1.0) << x << "," << yy;
            }
        }
        for (int yy = 0; yy < ch; ++yy) {
            for (int x = 0; x < cw; ++x) {
                double b = 0, g = 0, r = 0;
                // d walks the 2x2 block, d % 2 giving the column and d / 2 the row. The colours
                // are averaged first and converted once, so chroma has one rounding step in the
                // reference.
                for (int d = 0; d < 4; ++d) {
                    b += channel(2 * x + d % 2, 2 * yy + d / 2, 0) / 4;
                    g += channel(2 * x + d % 2, 2 * yy + d / 2, 1) / 4;
                    r += channel(2 * x + d % 2, 2 * yy + d / 2, 2) / 4;
                }
                // Pure blue gives 128 + 127.5 = 255.5, which does not fit a byte, hence the cap.
                // No lower bound is needed, since the negative weights add up to 0.5 and the least
                // value is 0.5.
                const double exactCb = std::min(255.0, 128 - 0.168736 * r - 0.331264 * g + 0.5 * b);
                const double exactCr = std::min(255.0, 128 + 0.5 * r - 0.418688 * g - 0.081312 * b);
                ASSERT_NEAR(cb[yy * cw + x], exactCb, 1.0) << x << "," << yy;
                ASSERT_NEAR(cr[yy * cw + x], exactCr, 1.0) << x << "," << yy;
            }
        }
    }
}

TEST(BgraToYuv420, PrimariesGreysAndExtremes) {
    struct Case {
        std::uint32_t argb;
        int y, cb, cr;
    };
    // The last case has alpha 0 and must still give the values of opaque white. For red, luma is
    // 0.299 * 255 = 76.2, Cb is 128 - 0.168736 * 255 = 85.0, and Cr would be 255.5 but is capped
    // at 255.
    for (const Case& c :
         {Case{0xFF000000u, 0, 128, 128}, Case{0xFFFFFFFFu, 255, 128, 128}, Case{0xFF808080u, 128, 128, 128},
          Case{0xFFFF0000u, 76, 85, 255}, Case{0xFF0000FFu, 29, 255, 107}, Case{0xFF00FF00u, 150, 44, 21},
          Case{0x00FFFFFFu, 255, 128, 128}}) {
        SCOPED_TRACE(testing::Message() << std::hex << c.argb);
        std::vector<std::uint8_t> bgra(32 * 2 * 4);  // wide enough for every SIMD step
        // On a little-endian machine the 0xAARRGGBB word lands in memory as B, G, R, A, the order
        // the converter reads.
        for (std::size_t i = 0; i < bgra.size(); i += 4) std::memcpy(&bgra[i], &c.argb, 4);
        std::vector<std::uint8_t> y(64), cb(16), cr(16);
        bgraToYuv420(bgra.data(), 32, 2, 128, y.data(), cb.data(), cr.data());
        for (int i = 0; i < 64; ++i) ASSERT_NEAR(y[i], c.y, 1) << i;
        for (int i = 0; i < 16; ++i) {
            ASSERT_NEAR(cb[i], c.cb, 1) << i;
            ASSERT_NEAR(cr[i], c.cr, 1) << i;
        }
    }
}

TEST(YuvPlanes, JpegFromPlanesIsABaseline420PictureOfTheImage) {
    for (auto [width, height] : {std::pair{480, 640}, std::pair{1280, 720}, std::pair{5, 3}}) {
        SCOPED_TRACE(testing::Message() << width << "x" << height);
        const Image frame = faceFrame(width, height);
        const YuvPlanes planes = *YuvPlanes::fromImage(frame);
        EXPECT_EQ(planes.planeWidth(YuvPlanes::cb), (width + 1) / 2);
        EXPECT_EQ(planes.planeHeight(YuvPlanes::cr), (height + 1) / 2);
        const auto jpeg = planes.jpegData(0.68);
        ASSERT_TRUE(jpeg);
        const FrameHeader header = frameHeader(*jpeg);
        EXPECT_EQ(header.marker, 0xC0);
        // Luma sampled 2x2 against 1x1 for both chroma components is what makes the file 4:2:0.
        EXPECT_EQ(header.sampling, (std::vector<int>{0x22, 0x11, 0x11}));
        const auto decoded = Image::decode(*jpeg);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(std::make_pair(decoded->width(), decoded->height()), std::make_pair(width, height));
        // A camera frame's picture, within JPEG's loss at this quality (a 5x3 face is all edges).
        if (width > 16) {
            EXPECT_LE(difference(*decoded, frame).mean, 2.0);
        }
    }
}

TEST(YuvPlanes, HalvedPlanesEncodeTheHalfSizePicture) {
    for (auto [width, height] : {std::pair{480, 640}, std::pair{7, 5}, std::pair{2, 2}}) {
        SCOPED_TRACE(testing::Message() << width << "x" << height);
        const Image frame = faceFrame(width, height);
        const YuvPlanes half = *YuvPlanes::fromImage(frame)->halved();
        // Halving rounds up as the kernel does: 7x5 becomes 4x3, and 2x2 becomes 1x1.
        EXPECT_EQ(std::make_pair(half.width(), half.height()), std::make_pair((width + 1) / 2, (height + 1) / 2));
        const auto decoded = Image::decode(*half.jpegData(0.68));
        ASSERT_TRUE(decoded);
        EXPECT_EQ(std::make_pair(decoded->width(), decoded->height()), std::make_pair(half.width(), half.height()));
    }
}
