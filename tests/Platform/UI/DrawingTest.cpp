/*
 * Draws paths, layers and views, renders them through Snapshot and judges the result by single
 * pixels. Most path tests go through drawn, which wraps a drawing body in a DrawnView and returns
 * the finished context; the layer and view tests build a small tree and render its root. Probe
 * points are chosen from the geometry so that they lie clearly inside or outside the shape. The
 * later tests look at state: when a drawing is recorded again, how a transform that cannot be
 * inverted is treated, and that a view and its layer hold one set of values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>

#include "Platform/UI/BezierPath.h"
#include "Platform/UI/GraphicsContext.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/ShapeLayer.h"
#include "Platform/UI/Snapshot.h"
#include "Platform/UI/View.h"
#include "tests/Platform/UI/Printers.h"

using namespace platform;

namespace {

constexpr double pi = std::numbers::pi;
constexpr Color kRed{1, 0, 0, 1};
constexpr Color kBlue{0, 0, 1, 1};
constexpr Color kGreen{0, 1, 0, 1};

// A view whose drawing is given by the test.
class DrawnView : public View {
  public:
    DrawnView(Rect frame, std::function<void(Rect)> body) : View(frame), body_(std::move(body)) {}
    void draw(Rect rect) override {
        ++draws;
        body_(rect);
    }
    // Counts real calls of draw, so a test can tell a new recording from the replay of an old one.
    int draws = 0;

  private:
    std::function<void(Rect)> body_;
};

// The view ends with this function; the context is returned by value and the pixels are read from
// it afterwards.
GraphicsContext drawn(std::function<void(Rect)> body, Size size = {100, 100}) {
    auto view = std::make_shared<DrawnView>(Rect{{0, 0}, size}, std::move(body));
    return Snapshot::render(*view);
}

// The two limits leave a gap on purpose. An edge pixel with alpha 0.5 is neither covered nor
// empty, so "not covered" does not mean "empty".
bool covered(const GraphicsContext& ctx, int x, int y) { return ctx.pixelAt(x, y).alpha > 0.9f; }
bool empty(const GraphicsContext& ctx, int x, int y) { return ctx.pixelAt(x, y).alpha < 0.1f; }

}  // namespace

// The stroke runs from x 20 to 80 and covers y 45 to 55. A butt cap ends at x 20, while square and
// round caps reach x 15. Pixel (15,45) lies more than 5 from the end point (20,50), outside the
// round cap's radius but inside the square one.
TEST(Drawing, LineCapsTable) {
    struct Case {
        LineCap cap;
        bool pastEnd, pastCorner;  // pixel (17,50) just beyond the end; (15,45) at the corner of a square cap
    };
    for (auto c :
         {Case{LineCap::butt, false, false}, Case{LineCap::square, true, true}, Case{LineCap::round, true, false}}) {
        auto ctx = drawn([&](Rect) {
            BezierPath p;
            p.moveTo({20, 50});
            p.addLineTo({80, 50});
            p.lineWidth = 10;
            p.lineCapStyle = c.cap;
            kRed.setStroke();
            p.stroke();
        });
        EXPECT_EQ(ctx.pixelAt(50, 50), kRed);
        // Row 44 is the first one above the stroke's upper edge at y 45, so a line even one pixel
        // too wide would show here.
        EXPECT_TRUE(empty(ctx, 50, 44)) << "half the width each side";
        EXPECT_EQ(covered(ctx, 17, 50), c.pastEnd) << static_cast<int>(c.cap);
        EXPECT_EQ(covered(ctx, 15, 45), c.pastCorner) << static_cast<int>(c.cap);
        // A butt or round cap has to leave the corner pixel really empty; the check above would
        // also accept a half covered one.
        EXPECT_TRUE(empty(ctx, 15, 45) || c.pastCorner);
    }
}

// Pixel (50,16) is 3 to 4 points above the peak and (50,12) 7 to 8. A miter of about 11 reaches
// both, a round join of 5 only the first, and a bevel of 2.2 neither.
TEST(Drawing, LineJoinsTable) {
    // A peak at (50, 20): the miter reaches about 11 points above it, the round join 5, the bevel 2.2.
    struct Case {
        LineJoin join;
        bool at16, at12;
    };
    for (auto c :
         {Case{LineJoin::miter, true, true}, Case{LineJoin::round, true, false}, Case{LineJoin::bevel, false, false}}) {
        auto ctx = drawn([&](Rect) {
            BezierPath p;
            p.moveTo({20, 80});
            p.addLineTo({50, 20});
            p.addLineTo({80, 80});
            p.lineWidth = 10;
            p.lineJoinStyle = c.join;
            kBlue.setStroke();
            p.stroke();
        });
        EXPECT_EQ(covered(ctx, 50, 16), c.at16) << static_cast<int>(c.join);
        EXPECT_EQ(covered(ctx, 50, 12), c.at12) << static_cast<int>(c.join);
        EXPECT_TRUE(empty(ctx, 50, 50)) << "a stroke, not a fill";
    }
}

TEST(Drawing, EvenOddLeavesTheHoleOpenNonZeroFillsIt) {
    BezierPath path = BezierPath::rect({0, 0, 100, 100});
    // Point (50,50) is enclosed twice in the same direction, a winding of 2. That is even, so
    // even-odd leaves it open, and not zero, so non-zero fills it.
    path.appendPath(BezierPath::rect({30, 30, 40, 40}));  // same winding as the outer rectangle
    for (bool evenOdd : {true, false}) {
        auto root = std::make_shared<View>(Rect{0, 0, 100, 100});
        auto mask = std::make_shared<ShapeLayer>();
        mask->path = path;
        mask->fillColor = Color::black();
        mask->opacity = 0.5f;
        mask->fillRule = evenOdd ? FillRule::evenOdd : FillRule::nonZero;
        root->layer().addSublayer(mask);
        auto ctx = Snapshot::render(*root);
        EXPECT_NEAR(ctx.pixelAt(10, 10).alpha, 0.5, 0.01) << "the surround at the layer's opacity";
        // The fill shows at alpha 0.5, which covered would reject, so the hole is judged by
        // whether the pixel is empty or not.
        EXPECT_EQ(empty(ctx, 50, 50), evenOdd);
    }
}

TEST(Drawing, ArcsGoClockwiseOnScreenFromTwelveOClock) {
    struct Case {
        double sweep;
        bool clockwise;
        bool upperRight, upperLeft, lowerRight;
    };
    // The arc starts at -pi/2, the top, and y grows downwards, so larger angles go clockwise on
    // screen. A sweep of pi/2 ends at angle 0, three o'clock. The probes sit 15 points from the
    // centre on each axis, about 21 away and well inside the radius of 40.
    const Case cases[] = {
        {pi / 2, true, true, false, false},    // a quarter: the upper right
        {pi, true, true, false, true},         // half: the right side
        {-pi / 2, false, false, true, false},  // anticlockwise quarter: the upper left
        {1e30, true, true, true, true},        // a huge sweep draws one full turn, quickly
    };
    for (const auto& c : cases) {
        auto ctx = drawn([&](Rect) {
            Point centre{50, 50};
            BezierPath pie;
            pie.moveTo(centre);
            pie.addLineTo({50, 10});
            // For the sweep of 1e30 the start angle is lost in rounding and the end is simply
            // 1e30. Stepping through that many turns would not finish, so the arc has to be
            // limited to one turn.
            pie.addArc(centre, 40, -pi / 2, -pi / 2 + c.sweep, c.clockwise);
            pie.addLineTo(centre);
            pie.closePath();
            kGreen.setFill();
            pie.fill();
        });
        EXPECT_EQ(covered(ctx, 65, 35), c.upperRight) << c.sweep;
        EXPECT_EQ(covered(ctx, 35, 35), c.upperLeft) << c.sweep;
        EXPECT_EQ(covered(ctx, 65, 65), c.lowerRight) << c.sweep;
        EXPECT_TRUE(empty(ctx, 5, 5)) << "nothing outside the circle";
    }
}

// Broken and oversized values go first and an ordinary rectangle last, in the same draw call, so
// the final pixel shows that the earlier calls did not stop or spoil the drawing that follows.
TEST(Drawing, UnsoundValuesDrawNothingAndLeaveTheContextUsable) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    auto ctx = drawn([&](Rect) {
        BezierPath bad;
        bad.moveTo({10, 10});
        bad.addLineTo({nan, 50});
        bad.addArc({50, 50}, inf, 0, 1, true);
        kRed.set();
        bad.fill();
        bad.stroke();
        // These coordinates are finite, so a check for NaN or infinity lets them pass, yet
        // squaring one for a length overflows a double.
        BezierPath huge;
        huge.moveTo({-1e300, -1e300});
        huge.addLineTo({1e300, 1e300});
        huge.addLineTo({-1e300, 1e300});
        huge.closePath();
        huge.lineWidth = 1e300;
        huge.stroke();
        // Then ordinary drawing still works.
        kBlue.setFill();
        BezierPath::rect({60, 60, 20, 20}).fill();
    });
    EXPECT_EQ(ctx.pixelAt(70, 70), kBlue);
}

TEST(Drawing, RoundedRectangleRadiusIsCappedAtHalfTheShorterSide) {
    // Half the shorter side is 20, so the first radius is exactly at the cap and 1000 must be cut
    // down to it. Both rounds therefore expect the same capsule. Pixel (1,1) is about 26 from the
    // corner's centre at (20,20) and stays empty.
    for (double radius : {20.0, 1000.0}) {
        auto ctx = drawn(
            [&](Rect) {
                kRed.setFill();
                BezierPath::roundedRect({0, 0, 100, 40}, radius).fill();
            },
            {100, 40});
        EXPECT_TRUE(covered(ctx, 2, 20)) << radius;  // the round end of a capsule
        EXPECT_TRUE(covered(ctx, 50, 1)) << radius;
        EXPECT_TRUE(empty(ctx, 1, 1)) << radius;
        EXPECT_TRUE(empty(ctx, 98, 38)) << radius;
    }
}

TEST(Drawing, LayerTreeOrderInsertAndRemove) {
    auto root = std::make_shared<View>(Rect{0, 0, 20, 20});
    auto square = [](Color c) {
        auto l = std::make_shared<ShapeLayer>();
        l->path = BezierPath::rect({0, 0, 20, 20});
        l->fillColor = c;
        return l;
    };
    auto red = square(kRed), blue = square(kBlue), green = square(kGreen);
    root->layer().addSublayer(red);
    root->layer().addSublayer(blue);
    // The order is now green, red, blue from bottom to top. Blue was added last and still covers
    // the others.
    root->layer().insertSublayer(green, 0);  // below every other layer
    EXPECT_EQ(Snapshot::render(*root).pixelAt(10, 10), kBlue);
    ASSERT_EQ(root->layer().sublayers().size(), 3u);
    EXPECT_EQ(root->layer().sublayers()[0], green);

    // The local pointer keeps blue alive after the removal, so its superlayer can still be asked
    // for.
    blue->removeFromSuperlayer();
    EXPECT_EQ(blue->superlayer(), nullptr);
    EXPECT_EQ(Snapshot::render(*root).pixelAt(10, 10), kRed);

    red->addSublayer(red);  // refused: a layer cannot hold itself
    // Red moves from the root into green, which leaves green as the root's only sublayer. A
    // sublayer is drawn over its superlayer's own shape, so the picture stays red.
    green->addSublayer(red);
    green->addSublayer(nullptr);  // ignored
    EXPECT_EQ(root->layer().sublayers().size(), 1u) << "moving a layer takes it out of its old superlayer";
    EXPECT_EQ(red->superlayer(), green.get());
    EXPECT_EQ(Snapshot::render(*root).pixelAt(10, 10), kRed);
}

TEST(Drawing, ViewAlphaTransformHiddenAndBackground) {
    auto root = std::make_shared<View>(Rect{0, 0, 100, 100});
    root->setBackgroundColor(Color::white());
    auto faded = std::make_shared<View>(Rect{0, 0, 20, 20});
    faded->setBackgroundColor(kRed);
    faded->setAlpha(0.5);
    auto scaled = std::make_shared<View>(Rect{45, 45, 10, 10});
    scaled->setBackgroundColor(kBlue);
    // Unscaled, the view covers 45 to 55. Pixel (41,41) is blue only if the scale is applied, and
    // applied about the centre at 50.
    scaled->setTransform(AffineTransform::scale(2, 2));  // about its centre: 40...60
    auto hidden = std::make_shared<View>(Rect{80, 80, 20, 20});
    hidden->setBackgroundColor(kGreen);
    hidden->setHidden(true);
    auto rounded = std::make_shared<View>(Rect{0, 60, 40, 40});
    rounded->setBackgroundColor(kGreen);
    // A radius of 20 on a 40 point square makes a full circle around (20,80). Pixel (1,61), near
    // the corner, shows the white behind it.
    rounded->layer().cornerRadius = 20;
    for (auto& v : {faded, scaled, hidden, rounded}) root->addSubview(v);

    auto ctx = Snapshot::render(*root);
    Color pink = ctx.pixelAt(10, 10);
    // Half red over white gives red 1 and green 0.5.
    EXPECT_NEAR(pink.red, 1, 0.01);
    EXPECT_NEAR(pink.green, 0.5, 0.01);
    EXPECT_EQ(ctx.pixelAt(41, 41), kBlue);
    EXPECT_EQ(ctx.pixelAt(90, 90), Color::white());
    EXPECT_EQ(ctx.pixelAt(20, 80), kGreen);
    EXPECT_EQ(ctx.pixelAt(1, 61), Color::white()) << "the corner radius rounds the background";

    auto scaledUp = Snapshot::render(*root, 2);
    EXPECT_EQ(scaledUp.pixelWidth(), 200);
    // pixelAt counts pixels, not points: at scale 2, pixel 82 is point 41, the place checked above
    // at scale 1.
    EXPECT_EQ(scaledUp.pixelAt(82, 82), kBlue);
}

// The count goes 1 for two renderings in a row, 2 after setNeedsDisplay, 3 after the resize, and
// stays at 3 once the width is 0.
TEST(Drawing, DrawRunsOnlyWhenMarkedOrResized) {
    auto view = std::make_shared<DrawnView>(Rect{0, 0, 10, 10}, [](Rect r) {
        kRed.setFill();
        BezierPath::rect(r).fill();
    });
    Snapshot::render(*view);
    Snapshot::render(*view);
    EXPECT_EQ(view->draws, 1);
    view->setNeedsDisplay();
    auto ctx = Snapshot::render(*view);
    EXPECT_EQ(view->draws, 2);
    EXPECT_EQ(ctx.pixelAt(5, 5), kRed) << "the recording replays into every rendering";
    view->setFrame({0, 0, 20, 20});
    // The old recording filled only 10 by 10, so red at (15,15) proves that the body ran again
    // with the new size.
    EXPECT_EQ(Snapshot::render(*view).pixelAt(15, 15), kRed);
    EXPECT_EQ(view->draws, 3);
    view->setFrame({0, 0, 0, 20});
    view->setNeedsDisplay();
    Snapshot::render(*view);
    EXPECT_EQ(view->draws, 3) << "a view without area is not drawn";
}

TEST(Drawing, SingularTransformsDrawNothingOfTheView) {
    // The fourth matrix has no zero among its first four numbers, yet its determinant is 1 * 1 - 1
    // * 1 = 0, so looking for zero scales is not enough. The NaN case needs care as well, since
    // NaN does not compare equal to zero.
    const AffineTransform cases[] = {AffineTransform::scale(0, 0),
                                     AffineTransform::scale(0, 1),
                                     AffineTransform::scale(1, 0),
                                     {1, 1, 1, 1, 0, 0},
                                     AffineTransform::scale(std::numeric_limits<double>::quiet_NaN(), 1)};
    for (const auto& t : cases) {
        auto root = std::make_shared<View>(Rect{0, 0, 40, 40});
        root->setBackgroundColor(Color::white());
        auto flat = std::make_shared<View>(Rect{10, 10, 20, 20});
        flat->setBackgroundColor(kBlue);
        // The child has no transform of its own; it has to vanish because its parent's transform
        // is singular.
        auto child = std::make_shared<View>(Rect{0, 0, 20, 20});
        child->setBackgroundColor(kRed);
        flat->addSubview(child);
        flat->setTransform(t);
        root->addSubview(flat);
        auto ctx = Snapshot::render(*root);
        // A view squeezed flat could leave a thin line at any place, so all 1600 pixels are
        // compared. ASSERT ends the test at the first wrong one instead of reporting hundreds.
        for (int y = 0; y < 40; ++y) {
            for (int x = 0; x < 40; ++x) ASSERT_EQ(ctx.pixelAt(x, y), Color::white()) << x << "," << y << " a=" << t.a;
        }
    }
}

TEST(Drawing, AViewAndItsLayerShareOpacityHiddenAndBackground) {
    auto root = std::make_shared<View>(Rect{0, 0, 20, 20});
    root->setBackgroundColor(Color::white());
    auto view = std::make_shared<View>(Rect{0, 0, 20, 20});
    root->addSubview(view);

    // Each value is written once through the layer and once through the view and read from the
    // other side, so a second copy kept by either would show.
    view->layer().backgroundColor = kBlue;
    EXPECT_EQ(view->backgroundColor(), kBlue);
    EXPECT_EQ(Snapshot::render(*root).pixelAt(10, 10), kBlue) << "drawn from the one state";
    view->setBackgroundColor(kRed);
    EXPECT_EQ(view->layer().backgroundColor, kRed);

    // 0.25 and 0.5 are exact in float and in double, which lets these checks use plain equality.
    view->layer().opacity = 0.25;
    EXPECT_EQ(view->alpha(), 0.25);
    view->setAlpha(0.5);
    EXPECT_EQ(view->layer().opacity, 0.5);

    view->layer().isHidden = true;
    EXPECT_TRUE(view->isHidden());
    EXPECT_EQ(Snapshot::render(*root).pixelAt(10, 10), Color::white());
    view->setHidden(false);
    EXPECT_FALSE(view->layer().isHidden);
    // The view reappears as half transparent red over white, so the check is only that the pixel
    // is no longer white.
    EXPECT_NE(Snapshot::render(*root).pixelAt(10, 10), Color::white());
}
