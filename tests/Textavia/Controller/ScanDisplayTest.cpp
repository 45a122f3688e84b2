/*
 * Drives the scan screen through a FakeEngine and checks what it shows: frame overlay, back
 * arrows, instruction, loader and the moving scan line. Tests set the customization, present the
 * screen in the shared window, let the clock run idle, report the server ready and then advance
 * time to the moment of interest. Customization is set before presenting, because the screen
 * applies it to its views then; the leg duration of the sweep is read again later.
 * MVOCRScanViewControllerInternals wraps a screen to reach its views and constraints. The last
 * tests compare whole window snapshots with golden images.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>

#include "Platform/UI/ActivityIndicatorView.h"
#include "tests/Support/PictureSupport.h"
#include "tests/Textavia/Controller/ScreenFixture.h"

using namespace textavia;
using namespace textavia::test;
using platform::Color;
using platform::Rect;
using C = MVTessalOCRScanUICustomization;

namespace {

// The overlay's frame on a 667 × 375 screen: the height binds.
const Rect kTarget{333.5 - 484.8875 / 2, 187.5 - 298.25 / 2, 484.8875, 298.25};

}  // namespace

// Uses a value for every customized property that can be told from its neighbours, such as line
// width 3, line length 40 and corner radius 5, so a mix-up between two properties fails. Each case
// pairs one back button side with one frame type, which covers both values of each in two runs.
TEST_F(ScreenTest, ResetAppliesTheCustomizationToOverlayArrowsAndInstruction) {
    struct Case {
        C::Side side;
        C::ScanFrameType type;
    } cases[] = {{C::Side::left, C::ScanFrameType::corners}, {C::Side::right, C::ScanFrameType::rectangle}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.side == C::Side::left ? "left" : "right");
        auto screen = MVOCRScanViewControllerInternals::make(std::make_shared<FakeEngine>(), MVOCRService::mrz);
        screen->customization.backButtonSide = c.side;
        screen->customization.backButtonShape = C::BackButtonShape::x;
        screen->customization.backButtonColor = Color{1, 0, 0, 1};
        screen->customization.scanFrameType = c.type;
        screen->customization.scanFrameLineWidth = 3;
        screen->customization.scanFrameLineLength = 40;
        screen->customization.scanFrameColor = Color{0, 1, 0, 1};
        screen->customization.scanFrameLineJoin = platform::LineJoin::bevel;
        screen->customization.scanFrameLineCap = platform::LineCap::square;
        screen->customization.scanFrameCornerRadius = 5;
        screen->customization.scanInstructionText = "Hold the card still";
        screen->customization.scanInstructionFont = platform::Font::systemFont(22);
        window->present(screen);
        MVOCRScanViewControllerInternals s(*screen);
        auto overlay = s.scanFrameOverlay();
        EXPECT_EQ(overlay->framingType, c.type);
        EXPECT_DOUBLE_EQ(overlay->lineWidth, 3);
        EXPECT_DOUBLE_EQ(overlay->lineLength, 40);
        EXPECT_EQ(overlay->frameColor, (Color{0, 1, 0, 1}));
        EXPECT_EQ(overlay->lineJoin, platform::LineJoin::bevel);
        EXPECT_EQ(overlay->lineCap, platform::LineCap::square);
        EXPECT_DOUBLE_EQ(overlay->cornerRadius, 5);
        EXPECT_EQ(s.lblScanInstruction()->text(), "Hold the card still");
        EXPECT_EQ(s.lblScanInstruction()->font(), platform::Font::systemFont(22));
        // The instruction is already prepared with its text and font but stays transparent, since
        // it fades in only once the server is ready.
        EXPECT_DOUBLE_EQ(s.scanInstructionView()->alpha(), 0);

        // Exactly one side is shown: a button and its arrow are hidden or visible together, and
        // the other side has the opposite state.
        const bool left = c.side == C::Side::left;
        EXPECT_EQ(s.btnBackLeft()->isHidden(), !left);
        EXPECT_EQ(s.leftBackArrowView()->isHidden(), !left);
        EXPECT_EQ(s.btnBackRight()->isHidden(), left);
        EXPECT_EQ(s.rightBackArrowView()->isHidden(), left);
        auto arrow = left ? s.leftBackArrowView() : s.rightBackArrowView();
        // Only the left arrow is reversed, so the flag equals the side test itself.
        EXPECT_EQ(arrow->isRevers, left);
        EXPECT_EQ(arrow->arrowShape, C::BackButtonShape::x);
        EXPECT_EQ(arrow->lineColor, (Color{1, 0, 0, 1}));

        clock.runUntilIdle();  // drawn, then visible: the arrow sits at the top of the frame
        auto top = left ? s.clLeftArrowFromTop() : s.clRightArrowFromTop();
        // Comes to 187.5 - 148.125 - 1.5 = 37.875 points. The next check compares the arrow's real
        // frame with the constraint, which shows that the new constant has also been laid out.
        EXPECT_DOUBLE_EQ(top->constant(), 187.5 - 296.25 / 2 - 1.5);
        EXPECT_DOUBLE_EQ(arrow->frame().y(), top->constant());
        // Only the visible arrow's constraint is moved; the one on the hidden side keeps 0.
        EXPECT_DOUBLE_EQ((left ? s.clRightArrowFromTop() : s.clLeftArrowFromTop())->constant(), 0);
    }
}

// With the rectangle frame the radius is held between 0 and half the instruction's height. At 30
// high a radius of 20 becomes 15; at 50 high the limit is 25, so 20 stays; at 44 high a radius of
// 1e6 becomes 22. The corner frame does not touch the radius at all.
TEST_F(ScreenTest, InstructionIsRoundedOnlyWithTheRectangleFrame) {
    struct Case {
        double height, radius;
        C::ScanFrameType type;
        double expected;
    } cases[] = {
        {30, 20, C::ScanFrameType::rectangle, 15},
        {50, 20, C::ScanFrameType::rectangle, 20},
        {44, 1e6, C::ScanFrameType::rectangle, 22},
        {44, -4, C::ScanFrameType::rectangle, 0},  // a negative radius rounds nothing
        {30, 20, C::ScanFrameType::corners, 7},    // left as it was
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.height << " high, radius " << c.radius);
        auto screen = MVOCRScanViewControllerInternals::make(std::make_shared<FakeEngine>(), MVOCRService::mrz);
        screen->customization.scanFrameCornerRadius = c.radius;
        screen->customization.scanFrameType = c.type;
        MVOCRScanViewControllerInternals s(*screen);
        // Loads the view early, so that the height and the starting radius below are in place
        // before presenting applies the customization.
        screen->view();
        s.scanInstructionView()->setFrame(Rect{0, 0, 340, c.height});
        // 7 differs from every result expected of the rectangle cases (15, 20, 22 and 0), so
        // finding it afterwards proves that the radius was not written.
        s.scanInstructionView()->layer().cornerRadius = 7;
        window->present(screen);
        EXPECT_DOUBLE_EQ(s.scanInstructionView()->layer().cornerRadius, c.expected);
    }
}

TEST_F(ScreenTest, ScanLineSitsInsideTheFrameAtTheLeftEnd) {
    struct Case {
        const char* name;
        C::ScanFrameType type;
        std::optional<platform::Image> image;
        double width, left, right, alpha;
    } cases[] = {
        {"rectangle", C::ScanFrameType::rectangle, std::nullopt, 294.25 / 60, kTarget.x() + 7.2,
         kTarget.maxX() - 294.25 / 60 - 7.2, 0.4},
        {"corners", C::ScanFrameType::corners, std::nullopt, 294.25 / 60, kTarget.x(), kTarget.maxX() - 294.25 / 60,
         0.4},
        {"image 30 x 600", C::ScanFrameType::rectangle, solidImage(30, 600, 0, 0, 255), 14.7125, kTarget.x() + 7.2,
         kTarget.maxX() - 14.7125 - 7.2, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto engine = std::make_shared<FakeEngine>();
        auto screen = MVOCRScanViewControllerInternals::make(engine, MVOCRService::mrz);
        screen->customization.scanFrameType = c.type;
        screen->customization.lineAnimationImage = c.image;
        screen->customization.lineAnimationColor = Color{0, 1, 1, 1};
        window->present(screen);
        clock.runUntilIdle();
        MVOCRScanViewControllerInternals s(*screen);
        // The overlay computes the target and the screen must use the same one, or the line would
        // sweep beside the drawn frame.
        EXPECT_EQ(s.targetRect(), s.scanFrameOverlay()->targetRect);
        EXPECT_NEAR(s.targetRect().x(), kTarget.x(), 1e-9);
        auto line = s.movingLineImageView();
        EXPECT_EQ(line->superview(), s.cameraView().get());
        // Last among the subviews means drawn above its siblings, so nothing in the camera view
        // covers the line.
        EXPECT_EQ(s.cameraView()->subviews().back(), line);
        EXPECT_TRUE(s.needAnimation());
        // The line is in place but invisible until the server is ready; the case's alpha is
        // checked after that, 0.4 for the plain line and 1 for an image.
        EXPECT_DOUBLE_EQ(line->alpha(), 0);
        EXPECT_NEAR(s.rectLeftSide(), c.left, 1e-9);
        // The right side is the line's x at the end of its way, not its right edge, so the line's
        // own width is taken off too. For the plain line in the rectangle that is 575.94375 -
        // 4.904 - 7.2, about 563.84.
        EXPECT_NEAR(s.rectRightSide(), c.right, 1e-9);
        EXPECT_NEAR(line->frame().x(), c.left, 1e-9);
        // Two points are left free above and below: the target's 298.25 less 4 gives the line's
        // 294.25.
        EXPECT_NEAR(line->frame().y(), kTarget.y() + 2, 1e-9);
        EXPECT_NEAR(line->frame().width(), c.width, 1e-9);
        EXPECT_NEAR(line->frame().height(), 294.25, 1e-9);
        // An image replaces the colour: the background is clear and the picture is stretched to
        // the line's frame. Without one the view has no image and shows the customized colour as
        // its background.
        if (c.image) {
            ASSERT_TRUE(line->image());
            EXPECT_EQ(line->image()->width(), 30);
            EXPECT_EQ(line->contentMode(), platform::ContentMode::scaleToFill);
            EXPECT_EQ(line->backgroundColor(), Color::clear());
        } else {
            EXPECT_FALSE(line->image());
            EXPECT_EQ(line->backgroundColor(), (Color{0, 1, 1, 1}));
        }
        serverReady(*engine);
        EXPECT_DOUBLE_EQ(line->alpha(), c.alpha);
    }
}

// The view object can still be asked for, but it is in no superview, and the camera view stays
// empty even after the server is ready.
TEST_F(ScreenTest, WithoutTheLineNoLineViewIsBuilt) {
    screen->customization.showLineAnimation = false;
    present();
    serverReady();
    EXPECT_FALSE(in().movingLineImageView()->superview());
    EXPECT_FALSE(in().needAnimation());
    EXPECT_TRUE(in().cameraView()->subviews().empty());
}

// A leg takes 1.25 s by default, so the checks at 0.625 s steps fall on the middle and the end of
// each leg. When a leg ends, the next begins in the same instant.
TEST_F(ScreenTest, ScanLineSweepsBothWaysWithoutEndUntilAnOutcome) {
    present();
    serverReady();
    auto line = in().movingLineImageView();
    const double left = in().rectLeftSide(), right = in().rectRightSide();
    // The presentation frame is where the line appears at the clock's present time; the model
    // frame jumps to the leg's destination as soon as the leg starts. Together they tell position
    // and direction.
    auto xNow = [&] { return line->presentationFrame().x(); };
    EXPECT_NEAR(xNow(), left, 1e-9);
    EXPECT_DOUBLE_EQ(line->frame().x(), right);  // the model is at the leg's end at once
    advance(0.625);
    EXPECT_NEAR(xNow(), (left + right) / 2, 1e-6);
    advance(0.625);
    EXPECT_NEAR(xNow(), right, 1e-6);
    EXPECT_DOUBLE_EQ(line->frame().x(), left);  // the leg back has begun
    advance(0.625);
    EXPECT_NEAR(xNow(), (left + right) / 2, 1e-6);
    advance(0.625);
    EXPECT_DOUBLE_EQ(line->frame().x(), right);  // and right again: the chain restarts
    // Four more legs are an even number, so the line is again at the left and setting off to the
    // right, now 7.5 s after the start.
    advance(1.25 * 4);
    EXPECT_DOUBLE_EQ(line->frame().x(), right);
    EXPECT_NEAR(xNow(), left, 1e-6);

    // Each leg reads the duration anew.
    screen->customization.lineAnimationDuration = 0.5;
    advance(1.25);  // this leg was begun at 1.25 s
    // The running leg kept its 1.25 s; the leg back that starts now is the first to take 0.5 s,
    // hence the middle after 0.25 s.
    EXPECT_DOUBLE_EQ(line->frame().x(), left);
    advance(0.25);
    EXPECT_NEAR(xNow(), (left + right) / 2, 1e-6);
    advance(0.25);
    EXPECT_DOUBLE_EQ(line->frame().x(), right);

    // An outcome: the running leg ends where it was going, and no leg follows.
    advance(0.2);
    // The outcome arrives 0.2 s into a leg of 0.5 s, so the line needs the 0.3 s below to reach
    // the right side.
    engine->screen().ocrScanCompleted();
    advance(0.3);
    EXPECT_NEAR(xNow(), right, 1e-6);
    // Far longer than a leg: a chain still alive would have turned the model frame back to the
    // left.
    advance(10);
    EXPECT_NEAR(xNow(), right, 1e-6);
    EXPECT_DOUBLE_EQ(line->frame().x(), right);
    // A second outcome restarts nothing.
    engine->screen().ocrScanCanceled();
    advance(5);
    EXPECT_DOUBLE_EQ(line->frame().x(), right);
    // The host hears of the first outcome only, although the engine reported two.
    EXPECT_EQ(host->calls.size(), 1u);
}

// A leg shorter than one display frame (1/60 s) never starts, so no chain of invisible legs spins
// the main queue; from one frame on the line sweeps. A started leg moves the line's model frame at
// once, so the first leg shows right after the start reaction.
TEST_F(ScreenTest, ScanLineLegsShorterThanOneDisplayFrameDoNotStart) {
    const double frame = 1.0 / 60;
    // The double just below 1/60 and 1/60 itself pin the limit, which belongs to the sweeping
    // side. NaN needs its own case because each ordered comparison with it is false, so a test for
    // "too short" alone would let it through.
    struct Case {
        double duration;
        bool sweeps;
    } cases[] = {{0.0, false},  {-1.0, false},      {std::nan(""), false},
                 {1e-6, false}, {frame / 2, false}, {std::nextafter(frame, 0.0), false},
                 {frame, true}, {0.02, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.duration);
        auto engine = std::make_shared<FakeEngine>();
        auto screen = MVOCRScanViewControllerInternals::make(engine, MVOCRService::mrz);
        screen->customization.lineAnimationDuration = c.duration;
        window->present(screen);
        clock.runUntilIdle();
        serverReady(*engine);
        MVOCRScanViewControllerInternals s(*screen);
        const auto& line = s.movingLineImageView();
        EXPECT_DOUBLE_EQ(line->frame().x(), c.sweeps ? s.rectRightSide() : s.rectLeftSide());
        // A sweeping line is given exactly one leg, after which its model frame points left again.
        // The others get 3 s in which any leg would have shown.
        advance(c.sweeps ? c.duration : 3);
        EXPECT_DOUBLE_EQ(line->frame().x(), s.rectLeftSide()) << "the leg back has begun, or none ever did";
    }
}

// After 1000 s the share of the leg covered is about 1e-297, so the line still appears at the left
// while its model frame is at the right. No overflow in the time arithmetic may end the leg early.
TEST_F(ScreenTest, ScanLineWithAHugeDurationStaysOnItsFirstLeg) {
    screen->customization.lineAnimationDuration = 1e300;
    present();
    serverReady();
    advance(1000);
    auto line = in().movingLineImageView();
    EXPECT_DOUBLE_EQ(line->frame().x(), in().rectRightSide());
    EXPECT_NEAR(line->presentationFrame().x(), in().rectLeftSide(), 1e-6);
}

TEST_F(ScreenTest, InstructionFadesInAtReadinessAndOutAfterTheFadeTime) {
    // Only a positive time leads to a fade-out; zero and negative values keep the instruction on
    // show. The largest long must behave as a very long wait and not wrap into a short or negative
    // one.
    struct Case {
        long fadeTime;
        bool fadesOut;
    } cases[] = {{4, true}, {1, true}, {0, false}, {-2, false}, {std::numeric_limits<long>::max(), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fadeTime);
        auto engine = std::make_shared<FakeEngine>();
        auto screen = MVOCRScanViewControllerInternals::make(engine, MVOCRService::mrz);
        screen->customization.scanInstructionFadeTime = c.fadeTime;
        window->present(screen);
        clock.runUntilIdle();
        MVOCRScanViewControllerInternals s(*screen);
        auto instruction = s.scanInstructionView();
        auto loader = s.nativeLoader();
        EXPECT_DOUBLE_EQ(instruction->presentationAlpha(), 0);
        serverReady(*engine);
        EXPECT_DOUBLE_EQ(instruction->presentationAlpha(), 0);
        advance(0.25);
        // Half-way through the 0.5 s fade the bounds are loose, so the test depends on the fade
        // being under way and not on its exact curve.
        EXPECT_GT(instruction->presentationAlpha(), 0.2);
        EXPECT_LT(loader->presentationAlpha(), 0.8);
        EXPECT_TRUE(loader->isAnimating());
        advance(0.25);
        EXPECT_DOUBLE_EQ(instruction->presentationAlpha(), 1);
        EXPECT_FALSE(loader->isAnimating());  // stopped when the fade ended
        EXPECT_DOUBLE_EQ(loader->alpha(), 0);
        engine->screen().ocrScanCompleted();  // the fade-out runs all the same
        if (c.fadesOut) {
            // The fade time counts from the end of the fade-in. For 4 the instruction is still
            // full at 4.49 s after readiness, about half gone at 4.75 s and invisible at 5 s.
            advance(c.fadeTime - 0.01);
            EXPECT_DOUBLE_EQ(instruction->presentationAlpha(), 1);
            advance(0.01 + 0.25);
            EXPECT_NEAR(instruction->presentationAlpha(), 0.5, 0.2);
            advance(0.25);
            EXPECT_DOUBLE_EQ(instruction->presentationAlpha(), 0);
        } else {
            advance(100);
            EXPECT_DOUBLE_EQ(instruction->presentationAlpha(), 1);
        }
    }
}

TEST_F(ScreenTest, LoaderIsChosenFromTheLoaderImages) {
    // No list and an empty list differ: without a list the activity indicator turns, while an
    // empty one still selects the image loader, which then has nothing to animate and keeps its 60
    // x 60 size. Three 40 x 20 images at height 50 give a width of 50 * 40 / 20 = 100 and a
    // duration of 3 * 0.1 = 0.3 s.
    struct Case {
        const char* name;
        std::optional<std::vector<platform::Image>> images;
        bool custom, customAnimating;
        double height, width, duration;
    } cases[] = {
        {"no images: the activity indicator", std::nullopt, false, false, 60, 60, 0},
        {"three images",
         std::vector{solidImage(40, 20, 255, 0, 0), solidImage(40, 20, 0, 255, 0), solidImage(40, 20, 0, 0, 255)}, true,
         true, 50, 100, 0.3},
        {"an empty list", std::vector<platform::Image>{}, true, false, 60, 60, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto screen = MVOCRScanViewControllerInternals::make(std::make_shared<FakeEngine>(), MVOCRService::mrz);
        screen->customization.customLoaderImages = c.images;
        screen->customization.customLoaderImagesHeight = 50;
        screen->customization.customLoaderDurationPerImage = 0.1;
        screen->customization.nativeLoaderTransformScale = 1.5;
        screen->customization.nativeLoaderColor = Color{1, 0.5f, 0, 1};
        screen->view();  // loaded: the loader turns
        MVOCRScanViewControllerInternals s(*screen);
        auto native = s.nativeLoader();
        auto custom = s.customLoaderImageView();
        EXPECT_DOUBLE_EQ(native->alpha(), c.custom ? 0 : 1);
        EXPECT_DOUBLE_EQ(custom->alpha(), c.custom ? 1 : 0);
        EXPECT_DOUBLE_EQ(s.lcCustomLoaderImageViewHeight()->constant(), c.height);
        EXPECT_DOUBLE_EQ(s.lcCustomLoaderImageViewWidth()->constant(), c.width);
        if (c.custom) {
            EXPECT_FALSE(native->isAnimating());
            EXPECT_EQ(custom->isAnimating(), c.customAnimating);
            // The images may be dereferenced here because the cases marked custom are exactly
            // those that carry a list.
            EXPECT_EQ(custom->animationImages().size(), c.images->size());
            EXPECT_NEAR(custom->animationDuration(), c.duration, 1e-12);
        } else {
            EXPECT_TRUE(native->isAnimating());
            EXPECT_EQ(native->transform(), platform::AffineTransform::scale(1.5, 1.5));
            EXPECT_EQ(native->color(), (Color{1, 0.5f, 0, 1}));
            EXPECT_FALSE(custom->isAnimating());
        }
    }
}

// Snapshots at a phone's landscape size, scale 2, over a card in the camera picture.
class ScreenSnapshotTest : public ScreenTest {
  protected:
    // The frame has to be set before the screen is presented: the fake engine hands it to the
    // preview layer while creating the session, and only if there is one.
    ScreenSnapshotTest() { engine->frame = cardFrame(); }
    void expectGolden(const std::string& name) {
        // A failed or skipped comparison returns from the helper, not from the test, so the test
        // goes on to its later pictures. With MV_UPDATE_GOLDEN set, one run therefore writes them
        // all.
        platform::test::expectMatchesGolden(window->snapshot(2), "Scan/" + name + ".png");
    }
};

TEST_F(ScreenSnapshotTest, LoaderThenSweepThenResult) {
    // Without a frame the engine would pass nothing to the preview, and the pictures would lack
    // the card.
    ASSERT_TRUE(engine->frame);
    present();
    advance(0.6);  // the camera has faded in; the server is not ready yet
    expectGolden("screen-loader");
    serverReady();
    // The first leg ends at 1.25 s, so at 1.875 s the second is half done.
    advance(0.625 + 1.25);  // the instruction is shown, the line half-way back
    expectGolden("screen-rectangle-sweep");
    engine->screen().ocrScanSucceeded({{"ok", true}});
    advance(6);
    expectGolden("screen-after-result");
}

TEST_F(ScreenSnapshotTest, CornersWithTheLeftBackButtonAndImageLoader) {
    screen->customization.scanFrameType = C::ScanFrameType::corners;
    screen->customization.backButtonSide = C::Side::left;
    screen->customization.backButtonShape = C::BackButtonShape::arrowHeadAndTail;
    screen->customization.customLoaderImages =
        std::vector{solidImage(40, 20, 60, 60, 230), solidImage(40, 20, 60, 230, 60), solidImage(40, 20, 230, 60, 60)};
    screen->customization.customLoaderImagesHeight = 30;
    present();
    advance(0.6);
    expectGolden("screen-image-loader");
    serverReady();
    // Half of the first leg, and past the 0.5 s fades, so the loader is gone and the instruction
    // fully shown.
    advance(0.625);
    expectGolden("screen-corners-sweep");
}

namespace {

// The height of one line of `label`'s text, and how many lines the text takes at the label's width
// however many it has.
std::pair<double, int> linesOf(const platform::Label& label) {
    // Measures with a label of its own, so the one under test keeps its line limit and layout.
    platform::Label probe;
    probe.setFont(label.font());
    probe.setText(label.text());
    probe.setNumberOfLines(1);
    // The height of 1e9 is as good as unlimited, which leaves the label's width as the only bound
    // on the text.
    const double line = probe.sizeThatFits({label.frame().width(), 1e9}).height;
    probe.setNumberOfLines(0);
    // Dividing the unlimited height by that of one line gives a count that may be slightly off a
    // whole number, hence the rounding.
    return {line, static_cast<int>(std::lround(probe.sizeThatFits({label.frame().width(), 1e9}).height / line))};
}

}  // namespace

// The instruction's backdrop grows with its label up to the label's four lines, so a long host text
// is not cut; beyond four the last line ends in an ellipsis. The default instruction keeps the
// backdrop's 340 x 44 points.
TEST_F(ScreenSnapshotTest, ALongInstructionGrowsItsBackdropUpToFourLines) {
    const std::string twoLines = "Place the card inside the frame and hold it still";
    const std::string fourLines = twoLines + " until the scan ends and the result shows";
    const auto bold = platform::Font::boldSystemFont(22);
    struct Case {
        std::string text;  // empty: the default
        std::optional<platform::Font> font;
        int lines;           // the text needs
        const char* golden;  // or none
    } cases[] = {
        {"", std::nullopt, 1, nullptr},
        {twoLines, bold, 2, "screen-long-instruction"},
        {"Place the card inside the frame, hold it still and keep your fingers off the card", std::nullopt, 3, nullptr},
        {"Hold the card flat inside the frame, in good light, and keep it still until the scan ends.", std::nullopt, 3,
         nullptr},
        {"Place the card inside the frame, hold it still in good light and keep your fingers off the card until "
         "the scan ends",
         std::nullopt, 4, nullptr},
        {fourLines, bold, 4, "screen-four-line-instruction"},
        {fourLines + ", and keep your fingers off the card", bold, 6, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto engine = std::make_shared<FakeEngine>();
        // This engine hides the fixture's engine of the same name, so the frame set by the
        // constructor does not reach it.
        engine->frame = cardFrame();
        auto screen = MVOCRScanViewControllerInternals::make(engine, MVOCRService::mrz);
        if (!c.text.empty()) screen->customization.scanInstructionText = c.text;
        if (c.font) screen->customization.scanInstructionFont = *c.font;
        window->present(screen);
        clock.runUntilIdle();
        serverReady(*engine);
        // Just past the 0.5 s fade-in, so the instruction is opaque in the pictures.
        advance(0.6);
        window->updateIfNeeded();
        MVOCRScanViewControllerInternals s(*screen);
        auto backdrop = s.scanInstructionView();
        auto label = s.lblScanInstruction();
        const auto [line, needed] = linesOf(*label);
        // Checks the case itself first: if the text wrapped into another number of lines than the
        // case states, the checks below would test something else.
        ASSERT_EQ(needed, c.lines);
        EXPECT_DOUBLE_EQ(backdrop->frame().width(), 340);
        if (c.text.empty()) {
            EXPECT_DOUBLE_EQ(backdrop->frame().height(), 44);
        } else {
            // The text of six lines must show four, the shorter ones all of theirs.
            EXPECT_EQ(std::lround(label->frame().height() / line), std::min(c.lines, 4)) << "lines shown";
            EXPECT_GE(label->frame().height(), label->sizeThatFits({label->frame().width(), 1e9}).height);
            // The backdrop is always 8 points higher than its label, however many lines that has.
            EXPECT_DOUBLE_EQ(backdrop->frame().height(), label->frame().height() + 8);
        }
        // An unmoved centre means the backdrop grows equally upwards and downwards.
        EXPECT_DOUBLE_EQ(backdrop->frame().midY(), screen->view()->bounds().midY()) << "centred as before";
        // Every case leaves a picture, also those without a golden image. The name is the case's
        // index, 0.png to 6.png, found by pointer difference, which works only while c is a
        // reference into the array.
        window->writeSnapshot(
            (platform::test::outputDir("ScanInstruction") / (std::to_string(&c - cases) + ".png")).string(), 2);
        if (c.golden) expectGolden(c.golden);
        window->dismiss();
        // Lets work queued by the dismissal run while this case's engine and screen still exist,
        // before the next case presents its own.
        clock.runUntilIdle();
    }
}
