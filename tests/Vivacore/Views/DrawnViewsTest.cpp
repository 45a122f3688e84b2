/*
 * Checks the drawn views at several depths: the static path functions point by point, pixels
 * sampled from off-screen renders, the layers a progress circle builds, and whole pictures against
 * golden images. expectPoints() compares paths, while render() and Rendered::at() turn a view into
 * pixels addressed in points. The tests set a view's plain fields first and then draw; when a view
 * that has already drawn is changed, setNeedsDisplay() comes before the next render.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "Platform/UI/InterfaceLoader.h"
#include "Platform/UI/ShapeLayer.h"
#include "Platform/UI/Snapshot.h"
#include "Vivacore/Views/MVBackArrowView.h"
#include "Vivacore/Views/MVDirectionSignView.h"
#include "Vivacore/Views/MVLivenessProgressCircleView.h"
#include "Vivacore/Views/MVLivenessSuccessSign.h"
#include "tests/Support/PictureSupport.h"

namespace vivacore {
namespace {

using platform::BezierPath;
using platform::Color;
using platform::Point;
using platform::Rect;
using Kind = BezierPath::ElementKind;

constexpr Color kRed{1, 0, 0, 1};
// 80/255 is a whole step of an 8-bit channel, which matters because pixels are compared with this
// colour by EXPECT_EQ, without a tolerance.
constexpr Color kBlue{0, 80.0f / 255, 1, 1};
constexpr Color kGreen{0, 1, 0, 1};

// The move and line points of a path, "M" or "L" first, and whether it closes.
std::vector<std::pair<char, Point>> points(const BezierPath& path) {
    std::vector<std::pair<char, Point>> out;
    for (const auto& e : path.elements()) {
        if (e.kind == Kind::move) out.emplace_back('M', e.points[0]);
        if (e.kind == Kind::line) out.emplace_back('L', e.points[0]);
        // A close has no point of its own, so it gets a default one. The expected tables write it
        // as {'Z', {}}, which lets expectPoints() run the same coordinate checks on every entry.
        // Elements of other kinds add nothing to the list.
        if (e.kind == Kind::close) out.emplace_back('Z', Point{});
    }
    return out;
}

// Renders a view alone on a transparent image at scale 2; pixel (x, y) in points.
// The path's elements are `expected`: the same kinds, the points within 1e-9.
void expectPoints(const BezierPath& path, const std::vector<std::pair<char, Point>>& expected) {
    const auto got = points(path);
    // The loop indexes both lists by the same i, so unequal sizes must stop here. A fatal failure
    // only leaves this helper, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE to end the
    // test as well.
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].first, expected[i].first);
        EXPECT_NEAR(got[i].second.x, expected[i].second.x, 1e-9);
        EXPECT_NEAR(got[i].second.y, expected[i].second.y, 1e-9);
    }
}

struct Rendered {
    platform::GraphicsContext ctx;
    // The factor 2 must match the scale passed in render(). The cast truncates: at(1.6, 20) reads
    // pixel (3, 40), which covers x from 1.5 to 2 points.
    Color at(double x, double y) const { return ctx.pixelAt(static_cast<int>(x * 2), static_cast<int>(y * 2)); }
};
Rendered render(platform::View& view) { return {platform::Snapshot::render(view, 2)}; }

TEST(MVDirectionSignView, PathsForEachSideAndShape) {
    struct Case {
        MVSide side;
        MVDirectionSignShape shape;
        std::vector<std::pair<char, Point>> expected;
    };
    // For a 30 x 40 view the points lie 1.35 inside the edges: 30 - 1.35 = 28.65 and 40 - 1.35 =
    // 38.65, with the tip at half height, 20. Left is the mirror image, x becoming 30 - x. The
    // triangle has the chevron's three points plus a close.
    const Case cases[] = {
        {MVSide::right, MVDirectionSignShape::arrow, {{'M', {1.35, 1.35}}, {'L', {28.65, 20}}, {'L', {1.35, 38.65}}}},
        {MVSide::left, MVDirectionSignShape::arrow, {{'M', {28.65, 1.35}}, {'L', {1.35, 20}}, {'L', {28.65, 38.65}}}},
        {MVSide::right,
         MVDirectionSignShape::triangle,
         {{'M', {1.35, 1.35}}, {'L', {28.65, 20}}, {'L', {1.35, 38.65}}, {'Z', {}}}},
        {MVSide::left,
         MVDirectionSignShape::triangle,
         {{'M', {28.65, 1.35}}, {'L', {1.35, 20}}, {'L', {28.65, 38.65}}, {'Z', {}}}},
    };
    for (const auto& c : cases) {
        // Folds side and shape into one number that gtest prints with a failure, to tell which row
        // it came from.
        SCOPED_TRACE(rawValue(c.side) * 2 + rawValue(c.shape));
        const auto path = MVDirectionSignView::path({30, 40}, c.side, c.shape);
        ASSERT_NO_FATAL_FAILURE(expectPoints(path, c.expected));
        // Width, cap and join matter only for the stroked chevron; the triangle is filled, so its
        // stroke settings are not checked.
        if (c.shape == MVDirectionSignShape::arrow) {
            EXPECT_EQ(path.lineWidth, 3);
            EXPECT_EQ(path.lineCapStyle, platform::LineCap::round);
            EXPECT_EQ(path.lineJoinStyle, platform::LineJoin::round);
        }
    }
}

// The triangle is filled and has no outline; the chevron is only its outline.
TEST(MVDirectionSignView, TriangleFillsAndChevronStrokes) {
    auto sign = std::make_shared<MVDirectionSignView>(Rect{0, 0, 30, 40});
    sign->lineColor = kRed;
    sign->side = MVSide::left;
    sign->shape = MVDirectionSignShape::triangle;
    auto filled = render(*sign);
    EXPECT_EQ(filled.at(20, 20), kRed) << "inside the triangle";
    // At x = 2 the upper edge, running from (1.35, 20) to (28.65, 1.35), is at about y = 19.6, so
    // y = 4 is well clear of the fill.
    EXPECT_EQ(filled.at(2, 4).alpha, 0) << "outside it, above the upper edge";

    sign->shape = MVDirectionSignShape::arrow;
    // The view was already drawn as a triangle, so it has to be marked before the next render
    // shows the new shape.
    sign->setNeedsDisplay();
    auto chevron = render(*sign);
    // At x = 20 the two strokes run at about y = 7.3 and y = 32.7 and are 3 wide, so the middle
    // stays bare.
    EXPECT_EQ(chevron.at(20, 20).alpha, 0) << "the chevron's inside is empty";
    EXPECT_EQ(chevron.at(1.6, 20), kRed) << "its tip on the left edge";
    EXPECT_EQ(sign->backgroundColor(), Color::clear());
}

TEST(MVBackArrowView, PathsForEachSideAndShape) {
    // 40 x 20: W/2 = 20, H/2 = 10.
    struct Case {
        MVSide side;
        MVBackArrowShape shape;
        std::vector<std::pair<char, Point>> expected;
    };
    // The head's open ends are at W/2 plus or minus 2.7, twice the 1.35 inset: 22.7 pointing
    // right, 17.3 pointing left. The tail is a second subpath that starts again at the tip and
    // runs at half height to the opposite inset, so it shows up as another 'M' and 'L'.
    const Case cases[] = {
        {MVSide::right, MVBackArrowShape::head, {{'M', {22.7, 1.35}}, {'L', {38.65, 10}}, {'L', {22.7, 18.65}}}},
        {MVSide::right,
         MVBackArrowShape::headAndTail,
         {{'M', {22.7, 1.35}}, {'L', {38.65, 10}}, {'L', {22.7, 18.65}}, {'M', {38.65, 10}}, {'L', {1.35, 10}}}},
        {MVSide::left, MVBackArrowShape::head, {{'M', {17.3, 1.35}}, {'L', {1.35, 10}}, {'L', {17.3, 18.65}}}},
        {MVSide::left,
         MVBackArrowShape::headAndTail,
         {{'M', {17.3, 1.35}}, {'L', {1.35, 10}}, {'L', {17.3, 18.65}}, {'M', {1.35, 10}}, {'L', {38.65, 10}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(rawValue(c.side) * 2 + rawValue(c.shape));
        const auto path = MVBackArrowView::path({40, 20}, c.side, c.shape);
        ASSERT_NO_FATAL_FAILURE(expectPoints(path, c.expected));
        EXPECT_EQ(path.lineWidth, 2);
        EXPECT_EQ(path.lineCapStyle, platform::LineCap::round);
    }
    // Drawn: the left shaft crosses the middle; the head alone leaves it empty.
    auto arrow = std::make_shared<MVBackArrowView>(Rect{0, 0, 40, 20});
    arrow->side = MVSide::left;
    arrow->lineColor = kRed;
    // The left head spans x from 1.35 to 17.3, so x = 30 can only be painted by the shaft.
    // arrowShape is not set before this render, so the check also relies on the view starting
    // without a tail.
    EXPECT_EQ(render(*arrow).at(30, 10).alpha, 0);
    arrow->arrowShape = MVBackArrowShape::headAndTail;
    arrow->setNeedsDisplay();
    EXPECT_EQ(render(*arrow).at(30, 10), kRed);
}

TEST(MVLivenessSuccessSign, CheckMarkThroughItsThreePoints) {
    auto sign = std::make_shared<MVLivenessSuccessSign>(Rect{0, 0, 100, 100});
    sign->lineColor = kGreen;
    auto r = render(*sign);
    // The first three are the corners of the mark. The last two are the midpoints of its strokes:
    // (27 + 45) / 2 = 36 and (49 + 68) / 2 = 58.5, then 59 and 49.5. They prove that the corners
    // are joined by straight lines.
    for (Point p : {Point{27, 49}, Point{45, 68}, Point{73, 31}, Point{36, 58.5}, Point{59, 49.5}}) {
        EXPECT_EQ(r.at(p.x, p.y), kGreen) << p.x << "," << p.y;
    }
    EXPECT_EQ(r.at(50, 20).alpha, 0);
    // The strokes meet at (45, 68), so 18 points higher lies in the open part of the mark; a
    // filled path would paint it.
    EXPECT_EQ(r.at(45, 50).alpha, 0) << "above the corner";
}

// The disc's colour follows the fraction; the pie grows clockwise from twelve o'clock.
TEST(MVLivenessProgressCircleView, DiscAndPieByFraction) {
    auto circle = std::make_shared<MVLivenessProgressCircleView>(Rect{0, 0, 100, 100});
    circle->startCircleColor = kRed;
    circle->fillPercentageBBColor = kGreen;
    circle->fillPercentageColor = kBlue;
    struct Case {
        float p;
        Color upperRight, lowerRight, lowerLeft, upperLeft;
    };
    // The columns go clockwise from the upper right, the order in which the pie covers them. At 0
    // the disc has startCircleColor; above 0 it has fillPercentageBBColor, with the pie over it.
    // At 0.25 the pie is exactly the upper right quarter, so one sample is blue and three are
    // green.
    const Case cases[] = {
        {0, kRed, kRed, kRed, kRed},          {0.25f, kBlue, kGreen, kGreen, kGreen},
        {0.5f, kBlue, kBlue, kGreen, kGreen}, {0.75f, kBlue, kBlue, kBlue, kGreen},
        {1, kBlue, kBlue, kBlue, kBlue},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.p);
        circle->targetCirclePercentage = c.p;
        circle->setNeedsDisplay();
        auto r = render(*circle);
        // The four samples lie on the diagonals, about 28 from the centre at (50, 50): inside the
        // radius of 50 and as far as possible from the quarter boundaries where the pie's edges
        // fall.
        EXPECT_EQ(r.at(70, 30), c.upperRight);
        EXPECT_EQ(r.at(70, 70), c.lowerRight);
        EXPECT_EQ(r.at(30, 70), c.lowerLeft);
        EXPECT_EQ(r.at(30, 30), c.upperLeft);
        EXPECT_EQ(r.at(2, 2).alpha, 0) << "outside the disc";
    }
    EXPECT_EQ(circle->layer().cornerRadius, 50);
}

TEST(MVLivenessProgressCircleView, EachDrawLeavesOnlyItsDiscBelowItsPie) {
    auto circle = std::make_shared<MVLivenessProgressCircleView>(Rect{0, 0, 40, 40});
    circle->fillPercentageColor = kBlue;
    circle->targetCirclePercentage = 0.3f;
    // Draws must clear the layer before adding to it. If they only added, this sublayer and two
    // draws of two layers each would leave five instead of two.
    circle->layer().addSublayer(std::make_shared<platform::Layer>());  // something from before
    circle->displayIfNeeded();
    circle->setNeedsDisplay();
    circle->displayIfNeeded();
    ASSERT_EQ(circle->layer().sublayers().size(), 2u);
    auto disc = std::dynamic_pointer_cast<platform::ShapeLayer>(circle->layer().sublayers()[0]);
    auto pie = std::dynamic_pointer_cast<platform::ShapeLayer>(circle->layer().sublayers()[1]);
    // A cast gives null when the sublayer is not a ShapeLayer, so this must hold before the fill
    // colours are read.
    ASSERT_TRUE(disc && pie);
    EXPECT_EQ(disc->fillColor, Color::clear()) << "fillPercentageBBColor, clear since the frame initializer";
    EXPECT_EQ(pie->fillColor, kBlue);
    EXPECT_EQ(disc->strokeColor, Color::clear());
}

// Placed away from its superview's origin, the pie stays concentric with the disc.
TEST(MVLivenessProgressCircleView, PieConcentricWhenTheFrameIsNotAtTheOrigin) {
    auto root = std::make_shared<platform::View>(Rect{0, 0, 200, 200});
    auto circle = std::make_shared<MVLivenessProgressCircleView>(Rect{60, 80, 100, 100});
    circle->fillPercentageBBColor = kGreen;
    circle->fillPercentageColor = kBlue;
    circle->targetCirclePercentage = 0.5f;
    root->addSubview(circle);
    auto r = render(*root);
    // The centre is at (110, 130) in the root, and this sample is 45 to its right, within the
    // radius of 50. A pie placed by the frame's origin instead of the view's own coordinates would
    // be shifted by (60, 80) and miss both blue samples.
    EXPECT_EQ(r.at(60 + 95, 80 + 50), kBlue) << "right edge of the disc: pie";
    EXPECT_EQ(r.at(60 + 5, 80 + 50), kGreen) << "left edge: disc";
    EXPECT_EQ(r.at(60 + 50 + 2, 80 + 3), kBlue) << "just right of twelve o'clock";
    EXPECT_EQ(r.at(60 + 50 - 2, 80 + 3), kGreen) << "just left of it";
}

// From the interface file a circle starts at fraction 0 and all colours clear, whatever the file
// set; one made by the file constructor but never woken has no colours at all.
TEST(MVLivenessProgressCircleView, InterfaceFileAndCoderStarts) {
    // The JSON below names the class by this string, so it has to be registered before loading.
    platform::InterfaceLoader::registerClass<MVLivenessProgressCircleView>("MVLivenessProgressCircleView");
    auto loaded = platform::InterfaceLoader::loadFromJSON(
        R"({"view": {"id": "c", "class": "MVLivenessProgressCircleView", "properties": {
              "frame": [0, 0, 40, 40], "targetCirclePercentage": 0.5, "startCircleColor": [1, 0, 0, 1],
              "fillPercentageColor": [1, 0, 0, 1], "fillPercentageBBColor": [1, 0, 0, 1]}}})",
        nullptr);
    // gtest evaluates the streamed message only when the check fails, so front() is not called on
    // an empty list.
    EXPECT_TRUE(loaded.issues.empty()) << loaded.issues.front().message;
    auto fromFile = std::dynamic_pointer_cast<MVLivenessProgressCircleView>(loaded.root);
    ASSERT_TRUE(fromFile);
    // The file asks for 0.5 and red, so 0 and clear here show that the start values are applied
    // after the file's properties.
    EXPECT_EQ(fromFile->targetCirclePercentage, 0);
    EXPECT_EQ(fromFile->startCircleColor, Color::clear());
    EXPECT_EQ(fromFile->fillPercentageColor, Color::clear());
    EXPECT_EQ(fromFile->fillPercentageBBColor, Color::clear());
    EXPECT_EQ(fromFile->backgroundColor(), Color::clear());

    auto unwoken = std::make_shared<MVLivenessProgressCircleView>(platform::FromInterface{});
    unwoken->setFrame({0, 0, 40, 40});
    unwoken->targetCirclePercentage = 0.5f;
    // An unset colour tests as false, whereas Color::clear() is a value that is set. The loaded
    // circle above has the second, this one the first.
    EXPECT_FALSE(unwoken->startCircleColor || unwoken->fillPercentageColor || unwoken->fillPercentageBBColor);
    auto r = render(*unwoken);
    // At 0.5 one sample falls in the pie's half and the other in the bare disc's half, so drawing
    // with unset colours must leave both transparent.
    EXPECT_EQ(r.at(30, 20).alpha, 0);
    EXPECT_EQ(r.at(10, 20).alpha, 0);
}

// Fractions and sizes no screen should send: nothing crashes, nothing spills outside the view.
TEST(DrawnViews, NonFiniteNegativeAndHugeValuesDrawSafely) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float p;
        bool piePainted;
    };
    // Values above 1 count as a full circle and do not wrap: 7.5 taken as 0.5 would stop at six
    // o'clock and leave the lower left sample, at 0.625 of the turn, unpainted. Negative and
    // non-finite values, even positive infinity, draw no pie.
    for (const Case& c : {Case{nan, false}, Case{inf, false}, Case{-inf, false}, Case{-0.25f, false}, Case{7.5f, true},
                          Case{1e30f, true}}) {
        SCOPED_TRACE(c.p);
        auto circle = std::make_shared<MVLivenessProgressCircleView>(Rect{0, 0, 40, 40});
        circle->fillPercentageColor = kBlue;
        circle->targetCirclePercentage = c.p;
        auto r = render(*circle);
        EXPECT_EQ(r.at(10, 30) == kBlue, c.piePainted) << "lower left quarter: a whole disc or nothing";
        EXPECT_EQ(r.at(1, 1).alpha, 0);
    }
    const double big = 1e300;
    for (Rect frame : {Rect{0, 0, -40, 40}, Rect{0, 0, 40, -40}, Rect{0, 0, big, big},
                       Rect{0, 0, std::numeric_limits<double>::quiet_NaN(), 40}}) {
        auto circle = std::make_shared<MVLivenessProgressCircleView>(frame);
        circle->fillPercentageColor = kBlue;
        circle->targetCirclePercentage = 0.5f;
        // Calls draw() directly, so no image of the frame's impossible size has to be made.
        circle->draw(circle->bounds());
        EXPECT_TRUE(circle->layer().sublayers().empty());
        EXPECT_TRUE(MVLivenessProgressCircleView::piePath(frame.size, 0.5f).isEmpty());
        platform::GraphicsContext ctx({10, 10});
        // The other views draw into the current context, here a small one of fixed size. It is
        // declared before the scope and so outlives it.
        platform::CurrentContextScope scope(ctx);
        MVDirectionSignView(frame).draw(frame);
        MVBackArrowView(frame).draw(frame);
        MVLivenessSuccessSign(frame).draw(frame);
        EXPECT_EQ(ctx.pixelAt(5, 5).alpha, 0);
    }
}

// One picture per view kind at scale 2, each with its variants side by side, compared with its
// golden image.
struct GoldenCase {
    const char* kind;
    // A function rather than a list, so the views are built when the test body calls it and not
    // while gtest collects its parameters.
    std::function<std::vector<std::shared_ptr<platform::View>>()> views;
};

class Golden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(Golden, MatchesAtScaleTwo) {
    const auto& c = GetParam();
    // The views are placed by their own frames, so each variant has to fit within 140 x 80; at
    // scale 2 the picture is 280 x 160 pixels.
    auto root = std::make_shared<platform::View>(Rect{0, 0, 140, 80});
    root->setBackgroundColor(Color{0.1f, 0.1f, 0.12f, 1});
    for (const auto& v : c.views()) root->addSubview(v);
    platform::test::expectMatchesGolden(platform::Snapshot::render(*root, 2),
                                        "Vivacore/" + std::string(c.kind) + "@2x.png");
}

INSTANTIATE_TEST_SUITE_P(
    DrawnViews, Golden,
    ::testing::Values(GoldenCase{"direction-signs",
                                 [] {
                                     // Side and shape are left alone here, so the picture also
                                     // pins the values a new view starts with. The head arrow and
                                     // the first check mark below do the same, including their
                                     // line colour.
                                     auto chevron = std::make_shared<MVDirectionSignView>(Rect{20, 10, 30, 60});
                                     chevron->lineColor = kBlue;
                                     auto triangle = std::make_shared<MVDirectionSignView>(Rect{90, 10, 30, 60});
                                     triangle->side = MVSide::left;
                                     triangle->shape = MVDirectionSignShape::triangle;
                                     triangle->lineColor = kBlue;
                                     return std::vector<std::shared_ptr<platform::View>>{chevron, triangle};
                                 }},
                      GoldenCase{"back-arrows",
                                 [] {
                                     auto head = std::make_shared<MVBackArrowView>(Rect{20, 30, 30, 20});
                                     auto tail = std::make_shared<MVBackArrowView>(Rect{90, 30, 30, 20});
                                     tail->side = MVSide::left;
                                     tail->arrowShape = MVBackArrowShape::headAndTail;
                                     return std::vector<std::shared_ptr<platform::View>>{head, tail};
                                 }},
                      GoldenCase{"progress-circles",
                                 [] {
                                     auto part = std::make_shared<MVLivenessProgressCircleView>(Rect{10, 10, 60, 60});
                                     part->fillPercentageColor = kBlue;
                                     part->fillPercentageBBColor = Color{1, 1, 1, 0.2f};
                                     // 0.62 of a turn is about 223 degrees, so the pie ends within
                                     // the lower left quarter and the translucent disc stays
                                     // visible beyond it.
                                     part->targetCirclePercentage = 0.62f;
                                     auto full = std::make_shared<MVLivenessProgressCircleView>(Rect{80, 25, 30, 30});
                                     full->fillPercentageColor = kBlue;
                                     full->targetCirclePercentage = 1;
                                     return std::vector<std::shared_ptr<platform::View>>{part, full};
                                 }},
                      GoldenCase{"check-marks",
                                 [] {
                                     auto white = std::make_shared<MVLivenessSuccessSign>(Rect{10, 10, 60, 60});
                                     auto small = std::make_shared<MVLivenessSuccessSign>(Rect{90, 25, 30, 30});
                                     small->lineColor = kGreen;
                                     return std::vector<std::shared_ptr<platform::View>>{white, small};
                                 }}),
    [](const auto& info) {
        std::string n = info.param.kind;
        // gtest allows only letters, digits and underscores in a parameter name, so
        // "direction-signs" becomes "directionsigns". The names must still differ from each other
        // once the hyphens are gone.
        std::erase(n, '-');
        return n;
    });

}  // namespace
}  // namespace vivacore
