/*
 * Checks the two drawn views of the scan screen, the frame overlay and the back arrow. The
 * geometry tests draw an overlay directly and then read the rectangle and the sublayers that the
 * draw left behind. The pixel tests render a view over a plain card and probe single points given
 * in view coordinates, and the last test compares whole pictures with golden images. F stands for
 * the framed rectangle without its stroke.
 */
#include <gtest/gtest.h>

#include <memory>

#include "Platform/UI/InterfaceLoader.h"
#include "Platform/UI/ShapeLayer.h"
#include "Platform/UI/Snapshot.h"
#include "Platform/UI/View.h"
#include "Textavia/Views/MVScanBackArrowView.h"
#include "Textavia/Views/MVScanFrameOverlay.h"
#include "tests/Support/ManualClockScope.h"
#include "tests/Support/PictureSupport.h"

using namespace textavia;
using platform::BezierPath;
using platform::Color;
using platform::GraphicsContext;
using platform::Point;
using platform::Rect;
using ScanFrameType = MVTessalOCRScanUICustomization::ScanFrameType;
using BackButtonShape = MVTessalOCRScanUICustomization::BackButtonShape;

namespace {

// Draws `view` once, as a display does.
void drawNow(platform::View& view) {
    GraphicsContext ctx(view.bounds().size);
    platform::CurrentContextScope scope(ctx);
    view.draw(view.bounds());
}

// The view alone over a grey card, `scale` pixels per point.
GraphicsContext renderOver(const std::shared_ptr<platform::View>& view, Color background, double scale = 1) {
    // The root has the view's size and starts at the origin, so the view fills the picture when
    // its own frame starts there too, as it does for the callers here.
    auto root = std::make_shared<platform::View>(Rect{0, 0, view->frame().width(), view->frame().height()});
    root->setBackgroundColor(background);
    root->addSubview(view);
    return platform::Snapshot::render(*root, scale);
}

// Takes points, not pixels, and truncates: at scale 2 the point (39.5, 150) reads pixel (79, 300).
Color at(const GraphicsContext& ctx, double x, double y) {
    return ctx.pixelAt(static_cast<int>(x * ctx.scale()), static_cast<int>(y * ctx.scale()));
}

// Mid grey dimmed by the 0.83 black surround: 0.5 × 0.17.
bool isDimmed(Color c) { return std::abs(c.red - 0.085f) < 0.02f; }
// The card's grey, untouched. With a margin of 0.02 this accepts 0.48 to 0.52 and the dimmed check
// 0.065 to 0.105, so no colour passes both. Red alone is enough because the card is grey.
bool isClearGrey(Color c) { return std::abs(c.red - 0.5f) < 0.02f; }

constexpr Color kGrey{0.5f, 0.5f, 0.5f, 1};

void expectRect(Rect actual, Rect expected, double tolerance = 1e-9) {
    EXPECT_NEAR(actual.x(), expected.x(), tolerance);
    EXPECT_NEAR(actual.y(), expected.y(), tolerance);
    EXPECT_NEAR(actual.width(), expected.width(), tolerance);
    EXPECT_NEAR(actual.height(), expected.height(), tolerance);
}

}  // namespace

// F is centred, 1.63 times as wide as high, and takes 79 % of whichever side runs out first. The
// published rectangle is F grown by half the line width on each side. For 812 × 375 the height
// gives 296.25 and so a width of 482.8875, which starts at x = 164.55625; a line of 2 moves that
// to 163.55625 and widens it to 484.8875. For 400 × 300 the height would ask for a width of
// 386.31, more than the 316 allowed, so the width binds.
TEST(ScanFrameOverlay, TargetRectTakesSeventyNinePercentOfTheBindingSide) {
    struct Case {
        double w, h, lineWidth;
        Rect expected;
    } cases[] = {
        // the height binds
        {812, 375, 2, {163.55625, 38.375, 484.8875, 298.25}},
        // the width binds
        {400, 300, 2, {41, 150 - (316 / 1.63) / 2 - 1, 318, 316 / 1.63 + 2}},
        // portrait: the width binds by far
        {375, 812, 4, {375 * 0.105 - 2, 406 - (296.25 / 1.63) / 2 - 2, 296.25 + 4, 296.25 / 1.63 + 4}},
        // nothing to frame: F is the zero rectangle at the origin
        {0, 0, 2, {-1, -1, 2, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        MVScanFrameOverlay overlay(Rect{0, 0, c.w, c.h});
        overlay.lineWidth = c.lineWidth;
        EXPECT_EQ(overlay.targetRect, Rect{});  // nothing published before the first draw
        // The draw computes the rectangle and publishes it, so the line width has to be set before
        // it.
        drawNow(overlay);
        expectRect(overlay.targetRect, c.expected, 1e-6);
    }
}

TEST(ScanFrameOverlay, WidthEqualToTheRatioLetsTheHeightBind) {
    // 489 × 300: 79 % of the width equals 79 % of the height × 1.63 exactly, where the width rule
    // would give 237.00000000000003 for the height.
    MVScanFrameOverlay overlay(Rect{0, 0, 489, 300});
    // Without a line the published rectangle is F itself.
    overlay.lineWidth = 0;
    drawNow(overlay);
    // Compared exactly, since a tolerance would accept the result of either rule. The height is
    // 300 × 0.79 = 237, which leaves (300 - 237) / 2 = 31.5 above it.
    EXPECT_EQ(overlay.targetRect.height(), 237.0);
    EXPECT_EQ(overlay.targetRect.y(), 31.5);
    EXPECT_EQ(overlay.targetRect.width(), 237.0 * 1.63);
}

TEST(ScanFrameOverlay, EachDrawLeavesTheSurroundBelowTheFrame) {
    platform::test::ManualClockScope clock;
    MVScanFrameOverlay overlay(Rect{0, 0, 400, 300});
    auto stray = std::make_shared<platform::Layer>();
    overlay.layer().addSublayer(stray);
    drawNow(overlay);
    drawNow(overlay);
    // The stray layer and the first draw's pair are gone: a draw replaces whatever sublayers it
    // finds instead of adding to them. The order matters too, because the later sublayer lies on
    // top and the frame must not be dimmed by the surround.
    ASSERT_EQ(overlay.layer().sublayers().size(), 2u);
    auto mask = std::dynamic_pointer_cast<platform::ShapeLayer>(overlay.layer().sublayers()[0]);
    auto frame = std::dynamic_pointer_cast<platform::ShapeLayer>(overlay.layer().sublayers()[1]);
    ASSERT_TRUE(mask && frame);
    // With the even-odd rule an area enclosed by two nested outlines stays unfilled, which is how
    // one filled layer can leave a hole.
    EXPECT_EQ(mask->fillRule, platform::FillRule::evenOdd);
    EXPECT_EQ(mask->fillColor, Color::black());
    EXPECT_FLOAT_EQ(mask->opacity, 0.83f);
    EXPECT_EQ(frame->fillColor, Color::clear());
    EXPECT_EQ(frame->strokeColor, Color::white());
    EXPECT_DOUBLE_EQ(frame->lineWidth, 2);
    // The rectangle keeps the shape layer's own join and cap whatever the fields say.
    overlay.lineJoin = platform::LineJoin::bevel;
    overlay.lineCap = platform::LineCap::square;
    drawNow(overlay);
    // Fetched again, because the redraw may have put a new layer in place of the one held so far.
    frame = std::dynamic_pointer_cast<platform::ShapeLayer>(overlay.layer().sublayers()[1]);
    EXPECT_EQ(frame->lineJoin, platform::LineJoin::miter);
    EXPECT_EQ(frame->lineCap, platform::LineCap::butt);
}

// Each mark is one stroke from the end of an arm through the corner to the end of the other arm.
// Its line runs half a line width outside F, but the arm length is measured from F's own corner.
// With x = 42, a line of 4 and a length of 30 the first mark goes from (40, y + 30) up to (40, y -
// 2) and across to (72, y - 2).
TEST(ScanFrameOverlay, CornerMarksRunHalfALineOutsideTheFrame) {
    MVScanFrameOverlay overlay(Rect{0, 0, 400, 300});
    overlay.framingType = ScanFrameType::corners;
    overlay.lineWidth = 4;
    overlay.lineLength = 30;
    overlay.lineJoin = platform::LineJoin::bevel;
    drawNow(overlay);
    auto frame = std::dynamic_pointer_cast<platform::ShapeLayer>(overlay.layer().sublayers()[1]);
    ASSERT_TRUE(frame && frame->path);
    EXPECT_EQ(frame->lineJoin, platform::LineJoin::bevel);
    // The cap was not set here, so this is the overlay's default. Unlike the rectangle, the corner
    // marks take the join and cap from the fields.
    EXPECT_EQ(frame->lineCap, platform::LineCap::round);
    const auto& e = frame->path->elements();
    ASSERT_EQ(e.size(), 12u);  // four marks of a move and two lines
    const double x = 42, fw = 316, fh = 316 / 1.63, y = 150 - fh / 2, h = 2, L = 30;
    // The marks follow in the order top left, top right, bottom right, bottom left, three points
    // to a mark.
    const Point expected[12] = {{x - h, y + L},           {x - h, y - h},           {x + L, y - h},
                                {x + fw - L, y - h},      {x + fw + h, y - h},      {x + fw + h, y + L},
                                {x + fw + h, y + fh - L}, {x + fw + h, y + fh + h}, {x + fw - L, y + fh + h},
                                {x + L, y + fh + h},      {x - h, y + fh + h},      {x - h, y + fh - L}};
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(e[i].kind, i % 3 == 0 ? BezierPath::ElementKind::move : BezierPath::ElementKind::line);
        EXPECT_NEAR(e[i].points[0].x, expected[i].x, 1e-9);
        EXPECT_NEAR(e[i].points[0].y, expected[i].y, 1e-9);
    }
}

// Pixel probes of the hole at the frame's top-left corner (400 × 300: F = (42, 53.07, 316, 193.87)).
TEST(ScanFrameOverlay, HoleFollowsTheFrameTypeAndCornerRadius) {
    platform::test::ManualClockScope clock;
    struct Case {
        const char* name;
        ScanFrameType type;
        double radius;
        bool cornerDimmed;  // a point inside F near its corner, outside a rounded hole
    } cases[] = {
        {"rectangle, radius 20", ScanFrameType::rectangle, 20, true},
        {"rectangle, radius 0", ScanFrameType::rectangle, 0, false},
        {"rectangle, negative radius", ScanFrameType::rectangle, -5, false},
        {"corners ignore the radius", ScanFrameType::corners, 20, false},
        {"rectangle, radius beyond the frame", ScanFrameType::rectangle, 1e6, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto overlay = std::make_shared<MVScanFrameOverlay>(Rect{0, 0, 400, 300});
        overlay->framingType = c.type;
        overlay->cornerRadius = c.radius;
        // Matters only to the case with corner marks that needs arms; the rectangle cases do not
        // depend on it.
        overlay->lineLength = 40;
        auto img = renderOver(overlay, kGrey, 2);
        EXPECT_TRUE(isDimmed(at(img, 10, 10)));       // the surround
        EXPECT_TRUE(isClearGrey(at(img, 200, 150)));  // the middle of the hole
        // The probe lies 2 points right of F's corner and about 2.9 below it, clear of the stroke.
        // A rounding of radius 20 has its centre at (62, 73.07), 24.8 points away, so the probe
        // falls outside the hole and is dimmed. The huge radius must be cut down to what the frame
        // can hold, or the middle would not stay open.
        EXPECT_EQ(isDimmed(at(img, 44, 56)), c.cornerDimmed);
    }
}

TEST(ScanFrameOverlay, PlainHoleEdgeRunsAlongTheMiddleOfTheStroke) {
    platform::test::ManualClockScope clock;
    auto overlay = std::make_shared<MVScanFrameOverlay>(Rect{0, 0, 400, 300});
    overlay->cornerRadius = 0;
    overlay->lineWidth = 8;
    overlay->frameColor = Color{1, 0, 0, 1};
    auto img = renderOver(overlay, kGrey, 1);
    // The left edge of F is x = 42; the stroke covers 38...46.
    Color outerHalf = at(img, 39.5, 150), innerHalf = at(img, 44.5, 150);
    // The outer half lies over the dimmed surround and the inner half over the clear card. Both
    // read as full red, which shows that the stroke is drawn above the surround.
    EXPECT_GT(outerHalf.red, 0.9f);
    EXPECT_GT(innerHalf.red, 0.9f);
    EXPECT_TRUE(isDimmed(at(img, 36.5, 150)));
    EXPECT_TRUE(isClearGrey(at(img, 47.5, 150)));
}

TEST(ScanFrameOverlay, InterfaceFileViewHasAClearBackground) {
    // The loader creates views by class name, so both classes are registered before the
    // description is read.
    platform::InterfaceLoader::registerClass<MVScanFrameOverlay>("MVScanFrameOverlay");
    platform::InterfaceLoader::registerClass<MVScanBackArrowView>("MVScanBackArrowView");
    auto loaded = platform::InterfaceLoader::loadFromJSON(
        R"({"view": {"id": "root", "subviews": [
             {"id": "o", "class": "MVScanFrameOverlay", "properties": {"backgroundColor": [1, 0, 0, 1]}},
             {"id": "a", "class": "MVScanBackArrowView", "properties": {"backgroundColor": [1, 0, 0, 1]}}]}})",
        nullptr);
    ASSERT_TRUE(loaded.issues.empty());
    auto overlay = std::dynamic_pointer_cast<MVScanFrameOverlay>(loaded.objects.at("o"));
    auto arrow = std::dynamic_pointer_cast<MVScanBackArrowView>(loaded.objects.at("a"));
    ASSERT_TRUE(overlay && arrow);
    // The description asks for opaque red, and both views must end up clear all the same, or they
    // would cover what lies behind them. The remaining checks read properties the description
    // leaves out, so they see the defaults.
    EXPECT_EQ(overlay->backgroundColor(), Color::clear());
    EXPECT_EQ(arrow->backgroundColor(), Color::clear());
    EXPECT_EQ(overlay->framingType, ScanFrameType::rectangle);
    EXPECT_DOUBLE_EQ(overlay->cornerRadius, 10.8);
    EXPECT_EQ(arrow->arrowShape, BackButtonShape::arrowHead);
    EXPECT_FALSE(arrow->isRevers);
}

// 30 × 20 points at 10 pixels per point: the strokes' end points and corners are lit, the mirror
// image's are not.
TEST(ScanBackArrowView, ThreeShapesInBothDirections) {
    platform::test::ManualClockScope clock;
    struct Case {
        const char* name;
        BackButtonShape shape;
        bool revers;
        // Probe points in view coordinates. Reversing an arrow mirrors x to 30 - x, so 17.7
        // becomes 12.3 and 28.65 becomes 1.35; a point lit in one direction is therefore probed as
        // dark in the other. The x is its own mirror image and lights the same points both ways.
        std::vector<Point> lit, dark;
    } cases[] = {
        {"head right",
         BackButtonShape::arrowHead,
         false,
         {{17.7, 1.35}, {28.65, 10}, {17.7, 18.65}},
         {{12.3, 1.35}, {1.35, 10}, {15, 10}}},
        {"head left",
         BackButtonShape::arrowHead,
         true,
         {{12.3, 1.35}, {1.35, 10}, {12.3, 18.65}},
         {{17.7, 1.35}, {28.65, 10}, {15, 10}}},
        {"head and tail right",
         BackButtonShape::arrowHeadAndTail,
         false,
         {{28.65, 10}, {15, 10}, {1.35, 10}},
         {{12.3, 1.35}, {12.3, 18.65}}},
        {"head and tail left",
         BackButtonShape::arrowHeadAndTail,
         true,
         {{1.35, 10}, {15, 10}, {28.65, 10}},
         {{17.7, 1.35}, {17.7, 18.65}}},
        {"x",
         BackButtonShape::x,
         false,
         {{6.35, 1.35}, {23.65, 18.65}, {23.65, 1.35}, {6.35, 18.65}, {15, 10}},
         {{1.35, 10}, {28.65, 10}}},
        {"x reversed",
         BackButtonShape::x,
         true,
         {{6.35, 1.35}, {23.65, 18.65}, {23.65, 1.35}, {6.35, 18.65}},
         {{1.35, 10}, {28.65, 10}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto arrow = std::make_shared<MVScanBackArrowView>(Rect{0, 0, 30, 20});
        arrow->arrowShape = c.shape;
        arrow->isRevers = c.revers;
        // Green on black: the green channel then tells directly how much of the line covers a
        // pixel.
        arrow->lineColor = Color{0, 1, 0, 1};
        auto img = renderOver(arrow, Color::black(), 10);
        for (Point p : c.lit) EXPECT_GT(at(img, p.x, p.y).green, 0.5f) << p.x << "," << p.y;
        for (Point p : c.dark) EXPECT_LT(at(img, p.x, p.y).green, 0.1f) << p.x << "," << p.y;
        // Nothing is drawn outside the 1.35-point inset but the round caps' half width.
        EXPECT_LT(at(img, 0.1, 0.1).green, 0.1f);
        EXPECT_LT(at(img, 29.9, 19.9).green, 0.1f);
    }
}

TEST(ScanViewsGolden, OverlayInBothFrameTypesAndTheThreeArrows) {
    platform::test::ManualClockScope clock;
    for (ScanFrameType type : {ScanFrameType::rectangle, ScanFrameType::corners}) {
        auto overlay = std::make_shared<MVScanFrameOverlay>(Rect{0, 0, 406, 188});
        overlay->framingType = type;
        overlay->lineLength = 30;
        platform::test::expectMatchesGolden(
            renderOver(overlay, Color{0.2f, 0.45f, 0.6f, 1}, 2),
            type == ScanFrameType::rectangle ? "Scan/overlay-rectangle.png" : "Scan/overlay-corners.png");
    }
    auto root = std::make_shared<platform::View>(Rect{0, 0, 150, 40});
    root->setBackgroundColor(Color{0.15f, 0.15f, 0.15f, 1});
    double x = 10;
    for (BackButtonShape shape : {BackButtonShape::arrowHead, BackButtonShape::arrowHeadAndTail, BackButtonShape::x}) {
        auto arrow = std::make_shared<MVScanBackArrowView>(Rect{x, 10, 30, 20});
        arrow->arrowShape = shape;
        // Only the middle arrow is reversed, so one picture shows both directions.
        arrow->isRevers = shape == BackButtonShape::arrowHeadAndTail;
        root->addSubview(arrow);
        // Each arrow is 30 wide, so a step of 45 leaves a gap of 15. The last one ends at 130,
        // inside the root's 150.
        x += 45;
    }
    platform::test::expectMatchesGolden(platform::Snapshot::render(*root, 2), "Scan/back-arrows.png");
}
