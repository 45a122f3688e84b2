/*
 * Checks images made from BGRA frames, drawing into bitmap contexts, and JPEG and PNG coding, by
 * looking at single pixels. Frames are mostly generated by formula, so expected colours can be
 * worked out; they pass through a BitmapContext over the frame's memory, become an Image, and are
 * then drawn, encoded or decoded. PNG results are compared exactly and JPEG colours within a
 * tolerance. An image either copies the pixels or shares the frame, and the tests overwrite or
 * release the source to tell which.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <tuple>
#include <vector>

#include "Platform/Capture/PixelBuffer.h"
#include "Platform/Graphics/BitmapContext.h"
#include "Platform/Graphics/Image.h"

using namespace platform;

namespace {

// BGRA word 0xAARRGGBB as it lies in memory (little-endian).
void putPixel(std::uint8_t* row, int x, std::uint32_t argb) { std::memcpy(row + x * 4, &argb, 4); }

// Each channel mixes x and y differently, so swapped rows, columns or channels show up. Pixel (2,
// 1) gives red 80, green 70 and blue 33, which is 0xFF504621. Red and green are not masked, so x
// may go up to 6 and y up to 3 before a value spills into the next channel; the largest case here
// is 5x3.
std::uint32_t patternPixel(int x, int y) {
    // Colours are premultiplied by alpha, so a fully transparent pixel has to be zero in the
    // colour channels too.
    if (x == 0 && y == 0) return 0x00000000;  // one fully transparent pixel
    return 0xFF000000u | (static_cast<std::uint32_t>(x * 40) << 16) | (static_cast<std::uint32_t>(y * 70) << 8) |
           static_cast<std::uint32_t>((x * 13 + y * 7) & 0xFF);
}

// A camera-like frame: its pixels through the same bitmap context over locked memory as the engines use.
std::optional<Image> imageFromPixelBuffer(PixelBuffer& buffer) {
    buffer.lockBaseAddress(PixelBuffer::LockFlags::readOnly);
    auto ctx = BitmapContext::create(buffer.baseAddress(), buffer.width(), buffer.height(), 8, buffer.bytesPerRow(),
                                     ColorSpace::deviceRGB, kBitmapByteOrder32Little | kImageAlphaPremultipliedFirst);
    std::optional<Image> image;
    // The image is made before the unlock, while the context's pointer is still good. A failed
    // context just leaves the result empty, without an early return, so the unlock below is always
    // reached.
    if (ctx) image = ctx->makeImage();
    buffer.unlockBaseAddress(PixelBuffer::LockFlags::readOnly);
    return image;
}

// Solid quadrants (red, green, blue, white) with a black 2-pixel column at x 100..101 and a 1-pixel
// black/white checker in the rectangle x 300..339, y 500..539.
std::shared_ptr<PixelBuffer> testFrame(int width = 480, int height = 640) {
    auto buffer = PixelBuffer::create(width, height);
    for (int y = 0; y < height; ++y) {
        // Rows are stepped by bytesPerRow and not by width * 4, because a buffer may pad its rows.
        std::uint8_t* row = buffer->mutableData() + y * buffer->bytesPerRow();
        for (int x = 0; x < width; ++x) {
            const bool right = x >= width / 2, bottom = y >= height / 2;
            std::uint32_t c = !bottom ? (right ? 0xFF00FF00u : 0xFFFF0000u) : (right ? 0xFFFFFFFFu : 0xFF0000FFu);
            // The later assignments win: the column is laid over the red and blue quadrants, then
            // the checker over the white one. A 64x48 frame reaches neither and has plain
            // quadrants only.
            if (x == 100 || x == 101) c = 0xFF000000u;
            if (x >= 300 && x < 340 && y >= 500 && y < 540) c = ((x + y) % 2) ? 0xFF000000u : 0xFFFFFFFFu;
            putPixel(row, x, c);
        }
    }
    return buffer;
}

// Shift 0 is blue, 8 green, 16 red and 24 alpha. The result is a signed int so that near can
// subtract two channels without wrapping around.
int channel(std::uint32_t argb, int shift) { return static_cast<int>((argb >> shift) & 0xFF); }

// Each channel within `tolerance` of the expected one.
::testing::AssertionResult near(std::uint32_t actual, std::uint32_t expected, int tolerance) {
    for (int shift : {0, 8, 16, 24}) {
        if (std::abs(channel(actual, shift) - channel(expected, shift)) > tolerance) {
            return ::testing::AssertionFailure() << std::hex << "0x" << actual << " is not near 0x" << expected;
        }
    }
    return ::testing::AssertionSuccess();
}

// A file that cannot be opened gives empty bytes and no error, so callers notice it only through a
// failed decode or their own check for emptiness.
Bytes readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(ImageFromPixelBuffer, ExactPixelsWithAndWithoutRowPadding) {
    struct Case {
        int width, height;
        std::size_t bytesPerRow;
    };
    // Three pixels need 12 bytes and five need 20, so the cases cover rows without padding, with 8
    // bytes of it and with 2. Rows of 22 bytes also put every second row off a four-byte boundary.
    for (const Case& c : {Case{3, 2, 12}, Case{3, 2, 20}, Case{5, 3, 22}, Case{1, 1, 4}}) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " rows " << c.bytesPerRow);
        auto buffer = PixelBuffer::create(c.width, c.height, c.bytesPerRow);
        ASSERT_EQ(buffer->bytesPerRow(), c.bytesPerRow);
        std::memset(buffer->mutableData(), 0xAB, c.bytesPerRow * c.height);  // padding that must not leak
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                putPixel(buffer->mutableData() + y * c.bytesPerRow, x, patternPixel(x, y));

        auto image = imageFromPixelBuffer(*buffer);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->width(), c.width);
        EXPECT_EQ(image->height(), c.height);
        // The copy packs its rows: a frame 5 pixels wide with rows of 22 bytes becomes an image
        // with rows of 20.
        EXPECT_EQ(image->bytesPerRow(), static_cast<std::size_t>(c.width) * 4);
        EXPECT_EQ(image->scale(), 1.0);
        std::memset(buffer->mutableData(), 0, c.bytesPerRow * c.height);  // the image holds its own copy
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) EXPECT_EQ(image->pixelAt(x, y), patternPixel(x, y)) << x << "," << y;

        // A delivered frame is never written again: the image may share its memory, padding included.
        std::memset(buffer->mutableData(), 0xAB, c.bytesPerRow * c.height);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                putPixel(buffer->mutableData() + y * c.bytesPerRow, x, patternPixel(x, y));
        buffer->lockBaseAddress(PixelBuffer::LockFlags::readOnly);
        // The extra last argument gives the context an owner for the memory. With it makeImage
        // shares the frame, as the pointer comparison below shows; the helper passes none and gets
        // a copy.
        auto readOnly =
            BitmapContext::create(buffer->baseAddress(), c.width, c.height, 8, c.bytesPerRow, ColorSpace::deviceRGB,
                                  kBitmapByteOrder32Little | kImageAlphaPremultipliedFirst, buffer);
        buffer->unlockBaseAddress(PixelBuffer::LockFlags::readOnly);
        ASSERT_TRUE(readOnly);
        // The pixel checks further down would find a changed pixel if this call drew anything.
        readOnly->drawImage(*image, 0, 0, 1, 1);  // read-only: ignored
        auto shared = readOnly->makeImage();
        readOnly.reset();
        // Noted before the reset, since the buffer variable can't be asked afterwards.
        const std::uint8_t* memory = buffer->data();
        buffer.reset();  // the image keeps the frame
        EXPECT_EQ(shared->data(), memory);
        // A shared image keeps the frame's row length, so pixelAt has to step over the padding.
        EXPECT_EQ(shared->bytesPerRow(), c.bytesPerRow);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) EXPECT_EQ(shared->pixelAt(x, y), patternPixel(x, y)) << x << "," << y;
        EXPECT_EQ(shared->jpegData(0.68).has_value(), true);

        // Back to bytes and in again, losslessly.
        auto png = image->pngData();
        // PNG is lossless, so the pixels are compared exactly, the transparent one included.
        ASSERT_TRUE(png);
        auto again = Image::decode(*png);
        ASSERT_TRUE(again);
        ASSERT_EQ(again->width(), c.width);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) EXPECT_EQ(again->pixelAt(x, y), patternPixel(x, y)) << x << "," << y;
    }
}

TEST(ImageFromPixelBuffer, UnsupportedLayoutsGiveNoContext) {
    std::uint8_t memory[64] = {};
    const auto bgra = kBitmapByteOrder32Little | kImageAlphaPremultipliedFirst;
    // The accepted call is the baseline: 4 rows of 16 bytes fill the 64 exactly. Each refused call
    // below changes one argument of it, so the refusal can be traced to that argument.
    EXPECT_TRUE(BitmapContext::create(memory, 4, 4, 8, 16, ColorSpace::deviceRGB, bgra));
    EXPECT_FALSE(BitmapContext::create(nullptr, 4, 4, 8, 16, ColorSpace::deviceRGB, bgra));
    EXPECT_FALSE(BitmapContext::create(memory, 4, 4, 16, 16, ColorSpace::deviceRGB, bgra));
    EXPECT_FALSE(BitmapContext::create(memory, 4, 4, 8, 16, ColorSpace::deviceRGB, kImageAlphaPremultipliedFirst));
    // Four pixels of 4 bytes need 16 bytes a row.
    EXPECT_FALSE(BitmapContext::create(memory, 4, 4, 8, 12, ColorSpace::deviceRGB, bgra));  // rows too short
    EXPECT_FALSE(BitmapContext::create(memory, 0, 4, 8, 16, ColorSpace::deviceRGB, bgra));
    // The base address is only there while locked.
    auto buffer = PixelBuffer::create(2, 2);
    EXPECT_EQ(buffer->baseAddress(), nullptr);
    buffer->lockBaseAddress(PixelBuffer::LockFlags::readOnly);
    EXPECT_NE(buffer->baseAddress(), nullptr);
    buffer->unlockBaseAddress(PixelBuffer::LockFlags::readOnly);
    EXPECT_EQ(buffer->baseAddress(), nullptr);
}

TEST(Jpeg, FrameAtQuality068DecodesToItsSizeAndColours) {
    auto image = imageFromPixelBuffer(*testFrame());
    ASSERT_TRUE(image);
    auto jpeg = image->jpegData(0.68);
    ASSERT_TRUE(jpeg);
    // The bound is one byte per pixel, a quarter of the 4 bytes a raw pixel takes.
    EXPECT_LT(jpeg->size(), 480u * 640u);  // compressed
    auto decoded = Image::decode(*jpeg);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width(), 480);
    EXPECT_EQ(decoded->height(), 640);
    // The sample points keep well away from the quadrant borders, the black column and the
    // checker, because JPEG smears colours around sharp edges. A small tolerance is then enough.
    EXPECT_TRUE(near(decoded->pixelAt(120, 160), 0xFFFF0000u, 6));
    EXPECT_TRUE(near(decoded->pixelAt(360, 160), 0xFF00FF00u, 6));
    EXPECT_TRUE(near(decoded->pixelAt(120, 480), 0xFF0000FFu, 6));
    EXPECT_TRUE(near(decoded->pixelAt(420, 600), 0xFFFFFFFFu, 6));
    // Lower quality, fewer bytes; out-of-range qualities are clamped, not refused.
    EXPECT_LT(image->jpegData(0.1)->size(), jpeg->size());
    EXPECT_TRUE(image->jpegData(-3.0));
    EXPECT_TRUE(image->jpegData(7.0));
}

TEST(StretchedCopy, FrameDrawnInto240x320IsSharpAndFillsTheContext) {
    auto frame = imageFromPixelBuffer(*testFrame());
    ASSERT_TRUE(frame);
    auto ctx = BitmapContext::imageContext(240, 320, false, 1.0);
    ASSERT_TRUE(ctx);
    // Both sides are halved, so each target pixel covers a 2x2 block of the frame. Source columns
    // 100 and 101 fall together into column 50, and each checker block holds two black and two
    // white pixels, which average to about 0x80.
    ctx->drawImage(*frame, 0, 0, 240, 320);
    auto copy = ctx->makeImage();
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->width(), 240);
    EXPECT_EQ(copy->height(), 320);
    // Quadrants up to the very edges (edge pixels are not faded into transparency).
    EXPECT_EQ(copy->pixelAt(0, 0), 0xFFFF0000u);
    EXPECT_EQ(copy->pixelAt(239, 0), 0xFF00FF00u);
    EXPECT_EQ(copy->pixelAt(0, 319), 0xFF0000FFu);
    EXPECT_EQ(copy->pixelAt(239, 319), 0xFFFFFFFFu);
    // The 2-pixel black column stays one black pixel wide, its neighbours untouched (sharp).
    EXPECT_TRUE(near(copy->pixelAt(50, 100), 0xFF000000u, 2));
    EXPECT_TRUE(near(copy->pixelAt(49, 100), 0xFFFF0000u, 2));
    EXPECT_TRUE(near(copy->pixelAt(51, 100), 0xFFFF0000u, 2));
    // The 1-pixel checker averages to grey instead of aliasing to black or white.
    for (auto [x, y] : {std::pair{155, 255}, std::pair{160, 260}, std::pair{165, 265}})
        EXPECT_TRUE(near(copy->pixelAt(x, y), 0xFF808080u, 2)) << x << "," << y;

    // The same through JPEG at 0.68.
    auto decoded = Image::decode(*copy->jpegData(0.68));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width(), 240);
    EXPECT_TRUE(near(decoded->pixelAt(200, 300), 0xFFFFFFFFu, 8));
}

TEST(ImageContext, SizeScaleOpacityAndSnapshotsThatLaterDrawingDoesNotChange) {
    // The size is given in points and the last argument is pixels per point: 10x5 points at scale
    // 2 make 20x10 pixels, and 20 pixels read back as 10 points.
    auto clear = BitmapContext::imageContext(10, 5, false, 2.0);
    ASSERT_TRUE(clear);
    EXPECT_EQ(clear->pixelWidth(), 20);
    EXPECT_EQ(clear->pixelHeight(), 10);
    auto empty = clear->makeImage();
    EXPECT_EQ(empty->pixelAt(3, 3), 0u);
    EXPECT_DOUBLE_EQ(empty->pointWidth(), 10.0);

    auto opaque = BitmapContext::imageContext(4, 4, true, 0);  // scale 0 means 1
    ASSERT_TRUE(opaque);
    EXPECT_EQ(opaque->pixelWidth(), 4);
    EXPECT_EQ(opaque->makeImage()->pixelAt(1, 1), 0xFF000000u);

    // The four bytes lie in memory as blue, green, red, alpha, so they read as 0xFFFF0000, opaque
    // red.
    auto red = Image::copyOf(reinterpret_cast<const std::uint8_t*>("\x00\x00\xFF\xFF"), 1, 1, 4);
    // Five points are ten pixels at scale 2, so pixel 9 is the last one painted and pixel 10 the
    // first left clear.
    clear->drawImage(red, 0, 0, 5, 5);  // left half, in points
    auto first = clear->makeImage();
    EXPECT_EQ(first->pixelAt(9, 9), 0xFFFF0000u);
    EXPECT_EQ(first->pixelAt(10, 9), 0u);
    clear->drawImage(red, 5, 0, 5, 5);
    EXPECT_EQ(first->pixelAt(10, 9), 0u);  // the first snapshot keeps its pixels
    EXPECT_EQ(clear->makeImage()->pixelAt(10, 9), 0xFFFF0000u);

    EXPECT_FALSE(BitmapContext::imageContext(0, 10, false, 1));
    // Four bytes for each of 1e12 pixels would be 4 TB; such a size has to be refused, not
    // attempted.
    EXPECT_FALSE(BitmapContext::imageContext(1e6, 1e6, false, 1));
}

TEST(Decode, FixturesAndOpaquePngs) {
    auto face = Image::decode(readFile(MV_TEST_FIXTURES_DIR "/Faces/face-0.jpg"));
    ASSERT_TRUE(face);
    EXPECT_EQ(face->width(), 480);
    EXPECT_EQ(face->height(), 640);
    auto card = Image::decode(readFile(MV_TEST_FIXTURES_DIR "/Cards/card-0.jpg"));
    ASSERT_TRUE(card);
    EXPECT_EQ(card->width(), 960);
    EXPECT_EQ(card->height(), 540);
    // An opaque picture through PNG keeps full alpha (Cairo reads such files as RGB24).
    auto png = card->pngData();
    ASSERT_TRUE(png);
    // The scale changes only the size in points, 960 / 2 = 480. pixelAt still counts pixels, so
    // the same coordinates can be compared in both images.
    auto again = Image::decode(*png, 2.0);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->pixelAt(480, 270), card->pixelAt(480, 270));
    // The shift leaves only the alpha byte.
    EXPECT_EQ(again->pixelAt(5, 5) >> 24, 0xFFu);
    EXPECT_DOUBLE_EQ(again->pointWidth(), 480.0);
}

TEST(Decode, CorruptTruncatedHugeAndEmptyInputsGiveNoImage) {
    auto frame = imageFromPixelBuffer(*testFrame(64, 48));
    const Bytes jpeg = *frame->jpegData(0.68);
    const Bytes png = *frame->pngData();

    // Takes the bytes by value, so the intact originals stay usable for the other cases.
    auto truncated = [](Bytes b, std::size_t n) {
        b.resize(n);
        return b;
    };
    auto withJpegSize = [&](std::uint16_t w, std::uint16_t h) {
        Bytes b = jpeg;
        // The search starts behind the two-byte start-of-image marker, and its bound keeps b[i +
        // 8] inside the data.
        for (std::size_t i = 2; i + 9 < b.size(); ++i) {
            if (b[i] == 0xFF && (b[i + 1] == 0xC0 || b[i + 1] == 0xC2)) {  // start of frame: height, width
                // Two marker bytes, a two-byte length and one byte of precision come first, so the
                // height starts at offset 5 and the width at 7, high byte first. 60000 is written
                // as 0xEA, 0x60.
                b[i + 5] = h >> 8, b[i + 6] = h & 0xFF, b[i + 7] = w >> 8, b[i + 8] = w & 0xFF;
                break;
            }
        }
        return b;
    };
    auto withPngSize = [&](std::uint32_t w, std::uint32_t h) {
        Bytes b = png;
        // The 8-byte signature, the chunk length and the chunk type take 16 bytes, so the width
        // lies at 16 and the height at 20, each with its high byte first. 100000 is written as 00
        // 01 86 A0.
        for (int k = 0; k < 4; ++k) b[16 + k] = (w >> (24 - 8 * k)) & 0xFF, b[20 + k] = (h >> (24 - 8 * k)) & 0xFF;
        return b;
    };
    Bytes garbage(5000);
    // A fixed formula instead of random numbers, so a failure can be repeated.
    for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<std::uint8_t>(i * 2654435761u >> 13);
    Bytes jpegGarbage = garbage;
    // With a valid opening, this input has to be refused because of what follows it.
    jpegGarbage[0] = 0xFF, jpegGarbage[1] = 0xD8, jpegGarbage[2] = 0xFF;
    Bytes corruptJpeg = jpeg;
    for (std::size_t i = jpeg.size() / 2; i < jpeg.size() / 2 + 64; ++i) corruptJpeg[i] = 0xFF;
    Bytes oversize = jpeg;
    // The whole JPEG is still at the front and only the total is one byte over the limit, so it is
    // the length that must cause the refusal.
    oversize.resize(Image::kMaxDecodeBytes + 1);

    // The name is printed when an entry fails. JPEG stores sizes in 16 bits and PNG in 32, so only
    // the PNG can claim 100000. The GIF entry must stay last, because the headerSize check further
    // down picks it up through cases.back().
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"empty", {}},
        {"three bytes of JPEG", {0xFF, 0xD8, 0xFF}},
        {"garbage", garbage},
        {"garbage behind a JPEG signature", jpegGarbage},
        {"JPEG cut in half", truncated(jpeg, jpeg.size() / 2)},
        {"JPEG without its end", truncated(jpeg, jpeg.size() - 2)},
        {"JPEG with a corrupt scan", corruptJpeg},
        {"JPEG of 60000x60000", withJpegSize(60000, 60000)},
        {"JPEG of 8193x1", withJpegSize(8193, 1)},
        {"PNG cut in half", truncated(png, png.size() / 2)},
        {"PNG signature only", truncated(png, 8)},
        {"PNG of 100000x100000", withPngSize(100000, 100000)},
        {"PNG of 0x0", withPngSize(0, 0)},
        {"more bytes than the limit", oversize},
        {"GIF", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0}},
    };
    for (const auto& [name, bytes] : cases) EXPECT_FALSE(Image::decode(bytes)) << name;
    // The intact ones do decode.
    EXPECT_TRUE(Image::decode(jpeg));
    EXPECT_TRUE(Image::decode(png));

    // The header tells the size of a picture whether or not it decodes; bytes that are no picture
    // have none.
    const std::vector<std::tuple<const char*, Bytes, std::int64_t, std::int64_t>> sized = {
        {"JPEG", jpeg, 64, 48},
        {"JPEG without its end", truncated(jpeg, jpeg.size() - 2), 64, 48},
        {"JPEG of 60000x60000", withJpegSize(60000, 60000), 60000, 60000},
        {"PNG", png, 64, 48},
        {"PNG of 100000x100000", withPngSize(100000, 100000), 100000, 100000},
    };
    for (const auto& [name, bytes, width, height] : sized) {
        // No pixels are needed for this, so even sizes that decode refuses are reported as the
        // header states them.
        const auto size = Image::headerSize(bytes);
        ASSERT_TRUE(size) << name;
        EXPECT_EQ(size->width, width) << name;
        EXPECT_EQ(size->height, height) << name;
    }
    for (const auto& bytes : {Bytes{}, garbage, jpegGarbage, truncated(png, 8), cases.back().second}) {
        EXPECT_FALSE(Image::headerSize(bytes));
    }
}

// A picture decodes the same whatever was decoded before it. The first file has a header too tall to
// decode and a bad table; a decoder kept from it used to refuse the second, which decodes on its own.
TEST(Decode, TheResultDoesNotDependOnWhatWasDecodedBefore) {
    const Bytes tooTall = readFile(MV_TEST_FIXTURES_DIR "/Decode/too-tall-with-a-bad-table.jpg");
    const Bytes damaged = readFile(MV_TEST_FIXTURES_DIR "/Decode/damaged-tables-that-decode.jpg");
    const Bytes face = readFile(MV_TEST_FIXTURES_DIR "/Faces/face-0.jpg");
    // A missing fixture reads as empty bytes, which decode refuses as well; without this check the
    // expected refusal of tooTall would pass for the wrong reason.
    ASSERT_FALSE(tooTall.empty());
    ASSERT_FALSE(damaged.empty());

    // Decoded before this test touches the too-tall file, as the reference for the later rounds.
    const auto alone = Image::decode(damaged);
    ASSERT_TRUE(alone);
    // Each round decodes the too-tall file and then one more before the damaged one: the too-tall
    // file again, the damaged one itself, or a good one. The reference size must come out each
    // time.
    for (const Bytes* before : {&tooTall, &damaged, &face}) {
        EXPECT_FALSE(Image::decode(tooTall));
        (void)Image::decode(*before);
        const auto again = Image::decode(damaged);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->width(), alone->width());
        EXPECT_EQ(again->height(), alone->height());
        // A good picture must also decode right after the damaged one.
        EXPECT_TRUE(Image::decode(face));
    }
}
