/*
 * Renders a small view tree to pixels and checks the result. smallScreen builds the tree that both
 * tests share, with labels, a button, a picture and two views that draw themselves, placed by
 * constraints alone. One test compares the whole picture with a stored golden image; the other
 * checks the pixel size at scale 2 and samples two points of the progress circle. Changes to the
 * tree, its order or its numbers can therefore affect both tests.
 */
#include <gtest/gtest.h>

#include <numbers>

#include "Platform/UI/ActivityIndicatorView.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/LayoutConstraint.h"
#include "Platform/UI/ShapeLayer.h"
#include "Platform/UI/Snapshot.h"
#include "Platform/UI/View.h"
#include "tests/Support/PictureSupport.h"

using namespace platform;
using A = LayoutAttribute;

namespace {

// Shared by the pie slice and the pixel check, which compares for equality. The green part is a
// whole step of 1/255, so it survives storage in eight bits.
constexpr Color kBlue{0, 80.0f / 255, 1, 1};

// A progress circle as the liveness screen draws it: a disc layer and a pie layer from twelve o'clock.
class ProgressCircle : public View {
  public:
    using View::View;
    // Share of a full turn, from 0 to 1: 0.7 sweeps 252 degrees.
    float percentage = 0.7f;
    // Drawing again first removes the layers of the previous call; otherwise translucent discs
    // would pile up and grow more opaque.
    void draw(Rect) override {
        while (!layer().sublayers().empty()) layer().sublayers().back()->removeFromSuperlayer();
        // The radius comes from the width alone, so the circle is right only in a square frame,
        // which smallScreen ensures with a height = width constraint.
        double w = frame().width(), h = frame().height(), r = w / 2;
        auto disc = std::make_shared<ShapeLayer>();
        disc->path = BezierPath::ovalIn({0, 0, w, h});
        disc->fillColor = Color{1, 1, 1, 0.25f};
        layer().addSublayer(disc);
        BezierPath pie;
        pie.moveTo({w / 2, h / 2});
        // Twelve o'clock is straight up from the centre, because y grows downwards. The arc starts
        // at the same point, at -90 degrees, and ends at -90 + 252 = 162, just short of nine
        // o'clock.
        pie.addLineTo({w / 2, h / 2 - r});
        pie.addArc({w / 2, h / 2}, r, -std::numbers::pi / 2, -std::numbers::pi / 2 + percentage * 6.283185f, true);
        pie.addLineTo({w / 2, h / 2});
        auto slice = std::make_shared<ShapeLayer>();
        slice->path = pie;
        slice->fillColor = kBlue;
        // Added after the disc so that the slice lies on top of it.
        layer().addSublayer(slice);
    }
};

// A check mark stroked in draw(rect).
class CheckMark : public View {
  public:
    using View::View;
    void draw(Rect r) override {
        // The points are shares of the rect's size, so the mark scales with the view: at 96 by 96
        // the corner falls near (43, 65). The line width stays 3 at any size.
        BezierPath p;
        p.moveTo({0.27 * r.width(), 0.49 * r.height()});
        p.addLineTo({0.45 * r.width(), 0.68 * r.height()});
        p.addLineTo({0.73 * r.width(), 0.31 * r.height()});
        p.lineWidth = 3;
        p.lineCapStyle = LineCap::round;
        p.lineJoinStyle = LineJoin::round;
        Color::white().setStroke();
        p.stroke();
    }
};

// A 48 by 48 picture: a warm gradient with a pale disc, as a face thumbnail would sit in a corner.
Image thumbnail() {
    constexpr int n = 48;
    std::vector<uint8_t> px(n * n * 4);
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            // The disc's centre is midway across, as columns run from 0 to 47, and three pixels
            // above the middle.
            double dx = x - 23.5, dy = y - 20.5;
            bool disc = dx * dx + dy * dy < 14 * 14;
            uint8_t* p = &px[(y * n + x) * 4];
            // The gradients stay within a byte: at x or y = 47, blue reaches 154 and green 137,
            // while red falls to 153.
            p[0] = disc ? 190 : static_cast<uint8_t>(60 + y * 2);  // blue
            p[1] = disc ? 215 : static_cast<uint8_t>(90 + x);      // green
            p[2] = disc ? 240 : static_cast<uint8_t>(200 - y);     // red
            p[3] = 255;
        }
    }
    return Image::copyOf(px.data(), n, n, n * 4);
}

std::shared_ptr<View> smallScreen() {
    // Must come before the lookup by name. The result is ignored because both tests call this
    // function in one process and the font needs registering only once.
    Font::registerFontFile(std::string(MV_SOURCE_DIR) + "/Vivacore/Resources/Assistant-SemiBold.ttf");
    auto font = Font::named("Assistant-SemiBold", 16);
    auto root = std::make_shared<View>(Rect{0, 0, 240, 200});
    root->setBackgroundColor(Color{0.1f, 0.12f, 0.16f, 1});

    auto banner = std::make_shared<View>();
    banner->setBackgroundColor(Color{0, 0, 0, 0.5f});
    auto title = std::make_shared<Label>();
    title->setText("יש לכוון את המכשיר מול הפנים");
    title->setFont(font);
    title->setTextColor(Color::white());
    title->setTextAlignment(TextAlignment::center);
    auto underline = std::make_shared<View>();
    underline->setBackgroundColor(Color::white());
    auto circle = std::make_shared<ProgressCircle>();
    auto check = std::make_shared<CheckMark>();
    auto done = std::make_shared<Label>();
    done->setText("מעולה! סיימנו");
    done->setFont(font);
    done->setTextColor(Color{0.6f, 0.9f, 0.6f, 1});
    auto back = std::make_shared<Button>();
    back->setTitle("X");
    back->setTitleColor(Color::white());
    back->setAlpha(0.6);

    // The order counts: circle is root's second subview, and the pixel test finds it by that
    // index.
    root->addSubview(banner);
    banner->addSubview(title);
    banner->addSubview(underline);
    root->addSubview(circle);
    circle->addSubview(check);
    auto photo = std::make_shared<ImageView>(thumbnail());
    photo->setContentMode(ContentMode::scaleAspectFit);
    photo->layer().cornerRadius = 6;
    photo->setClipsToBounds(true);
    root->addSubview(done);
    root->addSubview(back);
    root->addSubview(photo);

    // Adds v.a = to.b * m + c to holder, which has to be v's superview for the constraint to place
    // v.
    auto pin = [](const std::shared_ptr<View>& holder, const std::shared_ptr<View>& v, A a,
                  const std::shared_ptr<View>& to, A b, double m = 1,
                  double c = 0) { holder->addConstraint(LayoutConstraint::make(v, a, to, b, m, c)); };
    pin(root, banner, A::top, root, A::top);
    pin(root, banner, A::leading, root, A::leading);
    pin(root, banner, A::trailing, root, A::trailing);
    root->addConstraint(LayoutConstraint::make(banner, A::height, 40));
    pin(banner, title, A::left, banner, A::left, 1, 4);
    pin(banner, title, A::right, banner, A::right, 1, -4);
    pin(banner, title, A::centerY, banner, A::centerY, 1, -1);
    pin(banner, underline, A::bottom, banner, A::bottom);
    pin(banner, underline, A::width, banner, A::width, 0.5);
    pin(banner, underline, A::centerX, banner, A::centerX);
    banner->addConstraint(LayoutConstraint::make(underline, A::height, 2));
    pin(root, circle, A::centerX, root, A::centerX);
    // The banner ends at 40, so the circle starts at 56. Its width is 0.4 * 240 = 96, which puts
    // its centre at (120, 104).
    pin(root, circle, A::top, banner, A::bottom, 1, 16);
    pin(root, circle, A::width, root, A::width, 0.4);
    pin(root, circle, A::height, circle, A::width);
    pin(circle, check, A::left, circle, A::left);
    pin(circle, check, A::top, circle, A::top);
    pin(circle, check, A::width, circle, A::width);
    pin(circle, check, A::height, circle, A::height);
    pin(root, done, A::top, circle, A::bottom, 1, 10);
    pin(root, done, A::centerX, root, A::centerX);
    pin(root, back, A::right, root, A::right, 1, -6);
    pin(root, back, A::bottom, root, A::bottom, 1, -6);
    pin(root, photo, A::left, root, A::left, 1, 8);
    pin(root, photo, A::bottom, root, A::bottom, 1, -8);
    root->addConstraint(LayoutConstraint::make(photo, A::width, 36));
    pin(root, photo, A::height, photo, A::width);
    return root;
}

}  // namespace

TEST(Snapshot, SmallScreenMatchesTheGoldenImage) {
    auto root = smallScreen();
    test::expectMatchesGolden(Snapshot::render(*root), "UI/small-screen.png");
}

TEST(Snapshot, ShowsRunningFadesAndTheScaleAsked) {
    auto root = smallScreen();
    auto a = Snapshot::render(*root, 2);
    // Root measures 240 by 200 points, doubled by the scale.
    EXPECT_EQ(a.pixelWidth(), 480);
    EXPECT_EQ(a.pixelHeight(), 400);
    // The blue pie slice in the circle's upper right, the translucent disc elsewhere.
    auto b = Snapshot::render(*root);
    const View& circle = *root->subviews()[1];
    // In root's coordinates, as circle is a direct subview; at the default scale these serve as
    // pixel positions.
    Point c = circle.frame().center();
    // This point, (135, 89), lies in the slice's first quarter turn and misses the check mark's
    // stroke. The next, (95, 89), is inside the disc but in the part the slice leaves open.
    EXPECT_EQ(b.pixelAt(static_cast<int>(c.x + 15), static_cast<int>(c.y - 15)), kBlue);
    EXPECT_NE(b.pixelAt(static_cast<int>(c.x - 25), static_cast<int>(c.y - 15)), kBlue);
}
