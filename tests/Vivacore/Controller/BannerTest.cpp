// The instruction banner grows with its label up to the label's four lines, so a long host text is
// not cut; the default texts keep the banner's 92 points.
#include "Platform/UI/Snapshot.h"
#include "tests/Support/PictureSupport.h"
#include "tests/Vivacore/Controller/ScreenFixture.h"

namespace vivacore::test {
namespace {

// Needs more height than the 64 points the label has with a default text, which is what makes the
// banner grow.
const std::string kLongText =
    "יש לכוון את המכשיר מול הפנים, להחזיק אותו יציב ולהמתין בסבלנות עד שהבדיקה תסתיים בהצלחה ותוצג הודעה";

TEST_F(ScreenTest, ABannerGrowsWithALongHostText) {
    struct Case {
        MVInstructionsPosition position;
        std::optional<std::string> text;  // none: the default
        const char* golden;               // or none
    } cases[] = {{MVInstructionsPosition::top, std::nullopt, nullptr},
                 {MVInstructionsPosition::top, kLongText, "Vivacore/screen-long-banner@2x.png"},
                 {MVInstructionsPosition::bottom, kLongText, nullptr},
                 {MVInstructionsPosition::top, kLongText + " " + kLongText, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.value_or("default"));
        // The framework has already run SetUp once and will run TearDown after the body. The
        // explicit pair gives each case a fresh screen, so the fixture must bear being set up and
        // torn down repeatedly.
        SetUp();
        screen->customization.setInstructionsPosition(c.position);
        if (c.text) screen->customization.setInitialAlignFaceText(*c.text);
        present();
        window->updateIfNeeded();
        const bool top = c.position == MVInstructionsPosition::top;
        auto banner = top ? screen->toastViewTop() : screen->toastViewBottom();
        auto label = top ? screen->lblToastTop() : screen->lblToastBottom();
        auto underline = top ? screen->underlineViewToastTop() : screen->underlineViewToastBottom();
        // With a practically unlimited height only the label's width restricts the text, so this
        // is the height that all its lines take.
        const double needed = label->sizeThatFits({label->frame().width(), 1e9}).height;
        if (c.text) {
            EXPECT_GT(banner->frame().height(), 92);
            EXPECT_GE(label->frame().height(), needed) << "every line fits";
            // Four lines of 30 points make 120, so a banner is at most 120 + 28 = 148 points high.
            EXPECT_LE(label->frame().height(), 4 * 30) << "up to the label's four lines";
        } else {
            EXPECT_EQ(banner->frame().height(), 92);
            EXPECT_EQ(label->frame().height(), 64);
        }
        // The space around the label is fixed at 28 points, and only the label grows: 64 + 28
        // gives the default 92.
        EXPECT_EQ(banner->frame().height(), label->frame().height() + 28);
        EXPECT_EQ(underline->frame().maxY(), banner->frame().height() - 10) << "the underline stays at the bottom";
        if (top) {
            EXPECT_EQ(banner->frame().minY(), 104) << "a top banner grows downwards";
        } else {
            // The bottom edge stays at 756. A default banner starts at 664, and a higher one
            // starts further up.
            EXPECT_EQ(banner->frame().maxY(), 812 - 56) << "a bottom banner grows upwards";
        }
        auto name = std::string(top ? "top" : "bottom");
        // The byte count keeps the two long top texts from writing to the same picture.
        if (c.text) name.append("-").append(std::to_string(c.text->size()));
        window->writeSnapshot((platform::test::outputDir("LivenessBanner") / (name + ".png")).string(), 2);
        if (c.golden) platform::test::expectMatchesGolden(window->snapshot(2), c.golden);
        TearDown();
    }
}

// A hint that arrives while the screen shows resizes the banner at the next layout, and a short one
// brings it back to 92 points.
TEST_F(ScreenTest, TheBannerFollowsTheTextsThatArriveLater) {
    screen->customization.setComeCloserText(kLongText);
    present();
    // This status shows the text set above. The notice only posts the change: the clock has to run
    // it, and the layout after that resizes the banner.
    engineScreen()->MVLivenessManagerFaceStatusChanged(MVFaceStatus::faceTooSmall);
    clock.runUntilIdle();
    window->updateIfNeeded();
    EXPECT_GT(screen->toastViewTop()->frame().height(), 92);
    // Shows a text that was left at its default, short enough for the normal height.
    engineScreen()->MVLivenessManagerFaceStatusChanged(MVFaceStatus::faceTooLarge);
    clock.runUntilIdle();
    window->updateIfNeeded();
    EXPECT_EQ(screen->toastViewTop()->frame().height(), 92);
}

}  // namespace
}  // namespace vivacore::test
