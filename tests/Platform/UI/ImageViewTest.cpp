/*
 * Shows small two-coloured images in an ImageView and a Button and reads pixels back to find where
 * each image landed. twoColours makes images with a sharp seam down the middle, so a probe on
 * either side tells scale and position apart. The animation test steps a manual clock and follows
 * the frame index as well as the picture. The button tests check centring, replacing and clearing
 * an image, and the layout of an image beside a title.
 */
#include <gtest/gtest.h>

#include "Platform/Graphics/Image.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Snapshot.h"
#include "tests/Platform/UI/Printers.h"
#include "tests/Support/ManualClockScope.h"

using namespace platform;
using platform::test::ManualClockScope;

namespace {

// A `width` by `height` image whose left half is `left` and right half `right` (opaque colours).
Image twoColours(int width, int height, Color left, Color right) {
    // Widening to size_t before multiplying keeps the byte count from overflowing int. The buffer
    // ends with the function, so the returned image has to own its pixels.
    std::vector<uint8_t> px(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // With an odd width the middle column goes to the right colour.
            Color c = x < width / 2 ? left : right;
            uint8_t* p = &px[(static_cast<size_t>(y) * width + x) * 4];
            // Bytes are stored blue, green, red, alpha. Alpha is always 255, so the colours need
            // no scaling by it.
            p[0] = static_cast<uint8_t>(c.blue * 255);
            p[1] = static_cast<uint8_t>(c.green * 255);
            p[2] = static_cast<uint8_t>(c.red * 255);
            p[3] = 255;
        }
    }
    return Image::copyOf(px.data(), width, height, static_cast<size_t>(width) * 4);
}

constexpr Color kRed{1, 0, 0, 1}, kBlue{0, 0, 1, 1}, kGreen{0, 1, 0, 1};

}  // namespace

TEST(ImageView, ContentModesTable) {
    // A 20 by 10 image (red | blue) in a 40 by 40 view.
    struct Case {
        ContentMode mode;
        Point probe;
        Color expected;
    };
    // Aspect fit scales by 2 to 40 by 20 at y 10 to 30, so (5,5) is above the image. Aspect fill
    // scales by 4 to 80 by 40, from x -20 to 60. Centre keeps 20 by 10 at (10,15), so x 5 lies
    // outside. In every mode the seam falls at x 20, with red to its left.
    const Case cases[] = {
        {ContentMode::scaleToFill, {5, 5}, kRed},
        {ContentMode::scaleToFill, {35, 35}, kBlue},
        {ContentMode::scaleAspectFit, {5, 5}, Color::clear()},  // letterboxed: 40 by 20 in the middle
        {ContentMode::scaleAspectFit, {5, 20}, kRed},
        {ContentMode::scaleAspectFit, {35, 20}, kBlue},
        {ContentMode::scaleAspectFill, {5, 5}, kRed},  // 80 by 40, cut at the sides: the centre line
        {ContentMode::scaleAspectFill, {14, 5}, kRed},
        {ContentMode::scaleAspectFill, {26, 35}, kBlue},
        {ContentMode::center, {5, 20}, Color::clear()},
        {ContentMode::center, {12, 20}, kRed},
    };
    auto image = twoColours(20, 10, kRed, kBlue);
    for (const auto& c : cases) {
        auto view = std::make_shared<ImageView>(image);
        EXPECT_EQ(view->frame(), (Rect{0, 0, 20, 10})) << "sized to its image";
        view->setFrame({0, 0, 40, 40});
        view->setContentMode(c.mode);
        auto ctx = Snapshot::render(*view);
        EXPECT_EQ(ctx.pixelAt(static_cast<int>(c.probe.x), static_cast<int>(c.probe.y)), c.expected)
            << static_cast<int>(c.mode) << " at " << c.probe.x << "," << c.probe.y;
    }
}

TEST(ImageView, AnimationImagesCycleOnTheClock) {
    ManualClockScope time;
    auto view = std::make_shared<ImageView>(Rect{0, 0, 10, 10});
    // The still image is green, the colour to return to when the animation ends.
    view->setImage(twoColours(2, 2, kGreen, kGreen));
    view->startAnimating();
    EXPECT_FALSE(view->isAnimating()) << "nothing to animate";
    view->setAnimationImages(
        {twoColours(2, 2, kRed, kRed), twoColours(2, 2, kBlue, kBlue), twoColours(2, 2, kGreen, kGreen)});
    view->setAnimationDuration(0.3);  // 0.1 s per image
    view->setAnimationRepeatCount(2);
    view->startAnimating();
    EXPECT_TRUE(view->isAnimating());
    std::vector<size_t> shown;
    for (int i = 0; i < 6; ++i) {
        // 99 stands for no frame, a value no index of three images can take. The index is read
        // before the clock moves, so the first sample belongs to time 0.
        shown.push_back(view->animationFrameIndex().value_or(99));
        time.advance(seconds(0.1));
    }
    // Six steps of 0.1 s make 0.6 s, two rounds of 0.3 s, so the last step also brings the
    // animation to its end.
    EXPECT_EQ(shown, (std::vector<size_t>{0, 1, 2, 0, 1, 2}));
    EXPECT_FALSE(view->isAnimating()) << "two rounds, then the still image";
    EXPECT_EQ(Snapshot::render(*view).pixelAt(5, 5), kGreen);

    view->setAnimationRepeatCount(0);
    view->setAnimationDuration(0);  // the platform's 1/30 s per image
    view->startAnimating();
    // The extra microsecond carries the clock past the border between two images, where rounding
    // could otherwise leave the first one showing.
    time.advance(seconds(1.0 / 30 + 1e-6));
    EXPECT_EQ(view->animationFrameIndex(), 1u);
    EXPECT_EQ(Snapshot::render(*view).pixelAt(5, 5), kBlue);
    view->stopAnimating();
    EXPECT_FALSE(view->animationFrameIndex().has_value());
}

TEST(ImageView, ButtonImageAndSnapshotImage) {
    auto button = std::make_shared<Button>(Rect{0, 0, 40, 40});
    // Centred at its own size the image covers points 15 to 25, which is pixels 30 to 50 at scale
    // 2 with the seam at 40. The probes at 36 and 44 lie on either side of it.
    button->setImage(twoColours(10, 10, kRed, kBlue));
    auto image = Snapshot::render(*button, 2).makeImage();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 80);
    EXPECT_EQ(image->scale(), 2);
    // The 32-bit value has alpha in the top byte, then red, green and blue.
    EXPECT_EQ(image->pixelAt(36, 40), 0xFFFF0000u) << "red, centred at its own size";
    EXPECT_EQ(image->pixelAt(44, 40), 0xFF0000FFu);
    EXPECT_EQ(image->pixelAt(10, 10), 0u);

    // The pixels outlive the image the button was given: the drawing is recorded, not referenced.
    button->setImage(twoColours(10, 10, kGreen, kGreen));
    // Rendering with the green image first makes sure there is a recording that clearing the image
    // has to discard.
    Snapshot::render(*button);
    button->setImage(std::nullopt);
    EXPECT_EQ(Snapshot::render(*button).pixelAt(20, 20), Color::clear());
}

TEST(ImageView, ButtonWithImageAndTitleSetsThemSideBySideCentredAsAGroup) {
    auto button = std::make_shared<Button>(Rect{0, 0, 200, 40});
    button->setImage(twoColours(20, 20, kRed, kRed));
    button->setTitle("Retry");
    button->setTitleColor(kBlue);
    auto ctx = Snapshot::render(*button);
    // Columns holding the image's red and the title's ink.
    int imageLeft = 999, imageRight = -1, textLeft = 999, textRight = -1;
    for (int x = 0; x < 200; ++x) {
        for (int y = 0; y < 40; ++y) {
            Color c = ctx.pixelAt(x, y);
            // The image is compared exactly, while the title's softened edges need limits instead:
            // mostly blue and hardly red counts as ink.
            if (c == kRed) imageLeft = std::min(imageLeft, x), imageRight = std::max(imageRight, x);
            if (c.alpha > 0 && c.blue > 0.5 && c.red < 0.5)
                textLeft = std::min(textLeft, x), textRight = std::max(textRight, x);
        }
    }
    ASSERT_GE(imageRight, 0);
    ASSERT_GE(textRight, 0);
    EXPECT_EQ(imageRight - imageLeft + 1, 20) << "the image at its own size";
    EXPECT_GT(textLeft, imageRight) << "the title follows the image, not over it";
    // The tolerance allows for a title whose ink does not fill the whole space set aside for it.
    EXPECT_NEAR((imageLeft + textRight) / 2.0, 100, 4) << "centred as a group";
    Size natural = button->intrinsicContentSize();
    EXPECT_GT(natural.width, 20 + (textRight - textLeft));
}
