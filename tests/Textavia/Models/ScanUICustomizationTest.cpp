/*
 * Pins down how the scan screen's option record behaves: what an option reads when nobody has set
 * it, when its default comes into being, and what a copy shares. Options with a default are read
 * by a call and written by assignment, and the default is stored on the first read. The image
 * options are plain optionals that stay absent until set. Each test builds its own record, so the
 * tests depend on no order.
 */
#include <gtest/gtest.h>

#include "Platform/Graphics/Image.h"
#include "Textavia/Models/MVTessalOCRScanUICustomization.h"

using namespace textavia;
using platform::Color;
using C = MVTessalOCRScanUICustomization;

namespace {

// Makes an opaque white picture, with 0xff in all four channels. The buffer dies on return, so the
// image must hold its own copy of the pixels.
platform::Image solid(int w, int h) {
    std::vector<std::uint8_t> px(static_cast<size_t>(w) * h * 4, 0xff);
    return platform::Image::copyOf(px.data(), w, h, static_cast<size_t>(w) * 4);
}

}  // namespace

TEST(ScanUICustomization, FreshRecordReadsEveryDefault) {
    C c;
    const Color white{1, 1, 1, 1};
    EXPECT_EQ(c.backButtonShape(), C::BackButtonShape::arrowHead);
    EXPECT_EQ(c.backButtonSide(), C::Side::right);
    EXPECT_EQ(c.backButtonColor(), white);
    EXPECT_TRUE(c.showLineAnimation());
    EXPECT_EQ(c.lineAnimationColor(), white);
    EXPECT_FALSE(c.lineAnimationImage.has_value());
    EXPECT_DOUBLE_EQ(c.lineAnimationDuration(), 1.25);
    EXPECT_EQ(c.scanFrameType(), C::ScanFrameType::rectangle);
    EXPECT_DOUBLE_EQ(c.scanFrameLineWidth(), 2);
    EXPECT_DOUBLE_EQ(c.scanFrameLineLength(), 75);
    EXPECT_EQ(c.scanFrameColor(), white);
    EXPECT_EQ(c.scanFrameLineJoin(), platform::LineJoin::round);
    EXPECT_EQ(c.scanFrameLineCap(), platform::LineCap::round);
    EXPECT_DOUBLE_EQ(c.scanFrameCornerRadius(), 10.8);
    EXPECT_EQ(c.scanInstructionText(), "מקם את התעודה והמתן לסיום הסריקה");
    // The size counts UTF-8 bytes: 27 Hebrew letters at two bytes and five spaces at one make 59.
    EXPECT_EQ(c.scanInstructionText().size(), 59u);
    EXPECT_EQ(c.scanInstructionText().find('\n'), std::string::npos);
    EXPECT_EQ(c.scanInstructionFadeTime(), 4);
    EXPECT_EQ(c.scanInstructionFont(), platform::Font::systemFont(17));
    EXPECT_EQ(c.nativeLoaderColor(), white);
    EXPECT_DOUBLE_EQ(c.nativeLoaderTransformScale(), 1.0);
    EXPECT_FALSE(c.customLoaderImages.has_value());
    EXPECT_DOUBLE_EQ(c.customLoaderDurationPerImage(), 0.03);
    EXPECT_DOUBLE_EQ(c.customLoaderImagesHeight(), 60);
}

TEST(ScanUICustomization, LazyOptionsAreAbsentUntilReadOrWritten) {
    C c;
    EXPECT_FALSE(c.scanFrameLineWidth.hasValue());
    EXPECT_FALSE(c.scanInstructionFont.hasValue());
    (void)c.scanInstructionFont();
    // The discarded read above was enough to store the default font.
    EXPECT_TRUE(c.scanInstructionFont.hasValue());

    // A write before any read is what later reads return; the default never comes back.
    c.scanFrameLineWidth = 0;
    // False, zero and a negative time are ordinary values: none of them counts as unset and none
    // is clamped.
    c.showLineAnimation = false;
    c.scanInstructionFadeTime = -3;
    c.lineAnimationDuration = 0;
    EXPECT_DOUBLE_EQ(c.scanFrameLineWidth(), 0);
    EXPECT_FALSE(c.showLineAnimation());
    EXPECT_EQ(c.scanInstructionFadeTime(), -3);
    EXPECT_DOUBLE_EQ(c.lineAnimationDuration(), 0);

    // An in-place change starts from the default.
    c.scanFrameCornerRadius() += 1;
    EXPECT_DOUBLE_EQ(c.scanFrameCornerRadius(), 11.8);
}

TEST(ScanUICustomization, CopiesAreIndependent) {
    C a;
    // Copied while both are unset, so reading `a` afterwards must fill in `a` alone.
    C b = a;
    EXPECT_EQ(a.backButtonSide(), C::Side::right);
    EXPECT_TRUE(a.backButtonSide.hasValue());
    EXPECT_FALSE(b.backButtonSide.hasValue());

    b.backButtonSide = C::Side::left;
    EXPECT_EQ(a.backButtonSide(), C::Side::right);
    EXPECT_EQ(b.backButtonSide(), C::Side::left);
}

TEST(ScanUICustomization, ImageOptionsAreStoredAsGivenAndCanBeCleared) {
    C c;
    c.lineAnimationImage = solid(30, 600);
    ASSERT_TRUE(c.lineAnimationImage);
    EXPECT_EQ(c.lineAnimationImage->width(), 30);
    c.lineAnimationImage.reset();
    EXPECT_FALSE(c.lineAnimationImage);

    // An empty list is not the same as no list: the option is present and holds nothing.
    c.customLoaderImages = std::vector<platform::Image>{};
    ASSERT_TRUE(c.customLoaderImages);
    EXPECT_TRUE(c.customLoaderImages->empty());
}
