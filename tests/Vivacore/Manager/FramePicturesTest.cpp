// The frame streams' pictures from YUV planes against the stretched BGRA drawing they replace.
#include <gtest/gtest.h>

#include <cstring>

#include "Vivacore/Manager/MVLivenessImages.h"
#include "tests/Support/PictureSupport.h"

using platform::Image;
using platform::test::Difference;
using platform::test::difference;
using platform::test::fixtureFrame;

namespace {

// Hard edges: one-pixel stripes and a one-pixel checker on grey, where a wrong shrink shows most.
Image edgesFrame(int width, int height) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint32_t c = 0xFF808080u;
            if (x % 8 == 0) c = 0xFFFF0000u;
            if (y > height / 2 && (x + y) % 2) c = 0xFFFFFFFFu;
            if (x > width / 2 && y < height / 4) c = 0xFF000000u | static_cast<std::uint32_t>(x * 255 / width) << 8;
            std::memcpy(&pixels[(static_cast<std::size_t>(y) * width + x) * 4], &c, 4);
        }
    }
    return Image::copyOf(pixels.data(), width, height, static_cast<std::size_t>(width) * 4);
}

}  // namespace

// The record copy of a 480x640 frame, halved in YUV, decodes to the same picture as the copy drawn
// stretched into 240x320 and encoded from BGRA, within JPEG's own noise.
TEST(FramePictures, RecordCopyFromHalvedPlanesLooksLikeTheStretchedCopy) {
    for (const auto& [name, frame] :
         {std::pair{"face", fixtureFrame("Faces/face-0.jpg", 480, 640)},
          std::pair{"card", fixtureFrame("Cards/card-0.jpg", 480, 640)}, std::pair{"edges", edgesFrame(480, 640)}}) {
        SCOPED_TRACE(name);
        vivacore::MVFramePictures pictures(frame);
        const auto copy = pictures.scaledCopy(240, 320);
        ASSERT_TRUE(copy);
        const auto jpeg = copy->jpegData(0.68);
        ASSERT_TRUE(jpeg);
        const auto ours = Image::decode(*jpeg);
        const auto before = Image::decode(*vivacore::scaledImage(frame, 240, 320)->jpegData(0.68));
        ASSERT_TRUE(ours && before);
        ASSERT_EQ(std::make_pair(ours->width(), ours->height()), std::make_pair(240, 320));
        const Difference d = difference(*ours, *before);
        EXPECT_LE(d.mean, 1.5);
        EXPECT_LE(d.max, 32);
        // Against the frame itself, the halved copy is no worse than the stretched one.
        const auto reference = vivacore::scaledImage(frame, 240, 320);
        EXPECT_LE(difference(*ours, *reference).mean, difference(*before, *reference).mean + 0.25);
    }
}

TEST(FramePictures, OtherFrameSizesAreStretchedAndTheFullFrameLooksAsEncodedFromBgra) {
    struct Case {
        int width, height;
    };
    for (const Case c : {Case{480, 640}, Case{640, 480}, Case{482, 640}, Case{240, 320}}) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        const Image frame = fixtureFrame("Faces/face-0.jpg", c.width, c.height);
        vivacore::MVFramePictures pictures(frame);
        const auto full = pictures.frameJPEG(0.68);
        ASSERT_TRUE(full);
        const auto decoded = Image::decode(*full);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(std::make_pair(decoded->width(), decoded->height()), std::make_pair(c.width, c.height));
        EXPECT_LE(difference(*decoded, *Image::decode(*frame.jpegData(0.68))).mean, 0.75);
        const auto copy = pictures.scaledCopy(240, 320);
        ASSERT_TRUE(copy);
        EXPECT_EQ(std::make_pair(copy->width(), copy->height()), std::make_pair(240, 320));
        if (c.width != 480 || c.height != 640) {
            // Not twice the size: the stretched drawing itself, encoded from its planes.
            const auto stretched = vivacore::scaledImage(frame, 240, 320);
            const auto ours = Image::decode(*copy->jpegData(0.68));
            EXPECT_LE(difference(*ours, *Image::decode(*stretched->jpegData(0.68))).mean, 0.75);
        }
    }
}
