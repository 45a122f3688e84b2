/*
 * Checks how a view tree turns layout constraints into frames. The tests build a small tree, add
 * constraints to the view that holds them, call layoutIfNeeded on the root and compare the
 * resulting frames. Nothing moves until that call, so a test that changes a constant or a text has
 * to run a second pass before it looks again. The table test covers single-pass solving with two
 * plain subviews; the others cover repeated passes, text-driven sizes, views outside the tree and
 * least heights. Frames are relative to the superview throughout.
 */
#include <gtest/gtest.h>

#include "Platform/UI/Button.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/LayoutConstraint.h"
#include "Platform/UI/View.h"
#include "tests/Platform/UI/Printers.h"

using namespace platform;
using A = LayoutAttribute;

namespace {

// One constraint of a table row, read as first.attribute = second.secondAttribute * multiplier +
// constant. The two numbers index the array of views in runCase. When second is negative, only the
// attribute and the constant are used, so secondAttribute and multiplier are mere fillers.
struct Spec {
    int first;  // 0 = container, 1.. = subviews
    A attribute;
    int second;  // -1 = none
    A secondAttribute;
    double multiplier;
    double constant;
};

// Both frames are compared, so a row that constrains only a must still give b's starting frame,
// 0,0,5,5.
struct Case {
    const char* name;
    std::vector<Spec> constraints;
    Rect expectedA;
    Rect expectedB;
};

// A 400 by 300 container with two subviews, a (starting at 1,2,10,10) and b (at 0,0,5,5).
void runCase(const Case& c) {
    auto container = std::make_shared<View>(Rect{0, 0, 400, 300});
    // The odd starting position is deliberate test data: where a row says nothing about an axis,
    // the old value must survive, which is why some rows expect y to be 2.
    auto a = std::make_shared<View>(Rect{1, 2, 10, 10});
    auto b = std::make_shared<View>(Rect{0, 0, 5, 5});
    container->addSubview(a);
    container->addSubview(b);
    // The order has to match the indexes in Spec. They are not range checked.
    std::shared_ptr<View> views[] = {container, a, b};
    for (const auto& s : c.constraints) {
        auto constraint = s.second < 0 ? LayoutConstraint::make(views[s.first], s.attribute, s.constant)
                                       : LayoutConstraint::make(views[s.first], s.attribute, views[s.second],
                                                                s.secondAttribute, s.multiplier, s.constant);
        // The container holds them all, even one that relates a view only to itself, in the order
        // of the row.
        container->addConstraint(constraint);
    }
    // A single pass must settle the row, whatever the order its constraints were declared in.
    container->layoutIfNeeded();
    EXPECT_EQ(a->frame(), c.expectedA) << c.name;
    EXPECT_EQ(b->frame(), c.expectedB) << c.name;
}

}  // namespace

TEST(Layout, OnePassTable) {
    // Worked examples: insets of 10 and 20 put a's right at 400 - 10 = 390 and bottom at 300 - 20
    // = 280, hence 380 by 260. A left edge at 100 with the centre at 200 leaves 100 on each side,
    // hence width 200. In the ratio row, height 30 gives width 60 and x = 400 - 60 = 340. In the
    // cycle, b goes to a's old right edge, 1 + 10 = 11, and then a goes to b's new right edge, 11
    // + 5 = 16.
    const Case cases[] = {
        {"pinned to all edges with insets",
         {{1, A::left, 0, A::left, 1, 10},
          {1, A::right, 0, A::right, 1, -10},
          {1, A::top, 0, A::top, 1, 20},
          {1, A::bottom, 0, A::bottom, 1, -20}},
         {10, 20, 380, 260},
         {0, 0, 5, 5}},
        {"centred with fixed size",
         {{1, A::centerX, 0, A::centerX, 1, 0},
          {1, A::centerY, 0, A::centerY, 1, 0},
          {1, A::width, -1, A::notAnAttribute, 1, 100},
          {1, A::height, -1, A::notAnAttribute, 1, 50}},
         {150, 125, 100, 50},
         {0, 0, 5, 5}},
        {"width a share of the container, ratio to its own width",
         {{1, A::width, 0, A::width, 0.5, 0},
          {1, A::height, 1, A::width, 0.25, 0},
          {1, A::leading, 0, A::leading, 1, 0},
          {1, A::bottom, 0, A::bottom, 1, 0}},
         {0, 250, 200, 50},
         {0, 0, 5, 5}},
        {"ratio declared before the size it depends on",
         {{1, A::width, 1, A::height, 2, 0},
          {1, A::height, -1, A::notAnAttribute, 1, 30},
          {1, A::right, 0, A::right, 1, 0}},
         {340, 2, 60, 30},
         {0, 0, 5, 5}},
        {"sibling placed after the view it follows, declared first",
         {{2, A::left, 1, A::right, 1, 8},
          {2, A::top, 1, A::bottom, 1, 0},
          {2, A::width, 1, A::width, 1, 0},
          {2, A::height, -1, A::notAnAttribute, 1, 40},
          {1, A::top, 0, A::top, 1, 10},
          {1, A::left, 0, A::left, 1, 10},
          {1, A::width, -1, A::notAnAttribute, 1, 100},
          {1, A::height, -1, A::notAnAttribute, 1, 20}},
         {10, 10, 100, 20},
         {118, 30, 100, 40}},
        {"edge and centre give the size",
         {{1, A::left, 0, A::left, 1, 100}, {1, A::centerX, 0, A::centerX, 1, 0}, {1, A::top, 0, A::top, 1, 0}},
         {100, 0, 200, 10},
         {0, 0, 5, 5}},
        {"only a position: the current size stays",
         {{1, A::trailing, 0, A::trailing, 1, -4}},
         {386, 2, 10, 10},
         {0, 0, 5, 5}},
        {"cycle between siblings does not hang",
         {{1, A::left, 2, A::right, 1, 0}, {2, A::left, 1, A::right, 1, 0}},
         {16, 2, 10, 10},
         {11, 0, 5, 5}},  // b is placed first, from a's old frame
    };
    for (const auto& c : cases) runCase(c);
}

TEST(Layout, ConstantChangeRelaysOutAtTheNextPass) {
    auto root = std::make_shared<View>(Rect{0, 0, 320, 480});
    auto child = std::make_shared<View>();
    auto grandchild = std::make_shared<View>();
    root->addSubview(child);
    child->addSubview(grandchild);
    // These two are kept in variables because the test changes them after they have been added;
    // the rest can be temporaries.
    auto top = LayoutConstraint::make(child, A::top, root, A::top, 1, 0);
    auto height = LayoutConstraint::make(child, A::height, 60);
    root->addConstraint(top);
    root->addConstraint(height);
    root->addConstraint(LayoutConstraint::make(child, A::left, root, A::left));
    root->addConstraint(LayoutConstraint::make(child, A::right, root, A::right));
    // The grandchild's constraints sit on child, not on root, so they take effect only if laying
    // out root also reaches child.
    child->addConstraint(LayoutConstraint::make(grandchild, A::bottom, child, A::bottom));
    child->addConstraint(LayoutConstraint::make(grandchild, A::width, child, A::width, 0.5));
    child->addConstraint(LayoutConstraint::make(grandchild, A::height, 10));
    root->layoutIfNeeded();
    EXPECT_EQ(child->frame(), (Rect{0, 0, 320, 60}));
    // Bottom at 60 with height 10 gives y = 50, and half of 320 gives width 160. No constraint
    // fixes x, so it stays 0.
    EXPECT_EQ(grandchild->frame(), (Rect{0, 50, 160, 10}));

    top->setConstant(100);
    height->setConstant(80);
    EXPECT_EQ(child->frame(), (Rect{0, 0, 320, 60})) << "a constant change shows at the next layout, not before";
    root->layoutIfNeeded();
    EXPECT_EQ(child->frame(), (Rect{0, 100, 320, 80}));
    // The y of 70 is 80 - 10 in child's own coordinates. Moving child down to 100 does not enter
    // into it; only the new height does.
    EXPECT_EQ(grandchild->frame(), (Rect{0, 70, 160, 10})) << "the resized view lays out its own subviews";

    // An inactive constraint stops counting, but what it last produced remains: 80, not the 60 it
    // was created with.
    height->setActive(false);
    root->layoutIfNeeded();
    EXPECT_EQ(child->frame().height(), 80) << "without a height constraint the current height stays";
}

TEST(Layout, LabelWithoutSizeConstraintsTakesItsTextSize) {
    auto root = std::make_shared<View>(Rect{0, 0, 320, 100});
    auto label = std::make_shared<Label>();
    label->setText("Hello");
    root->addSubview(label);
    // Only the position is constrained. Width and height must come from the label's intrinsic
    // size.
    root->addConstraint(LayoutConstraint::make(label, A::centerX, root, A::centerX));
    root->addConstraint(LayoutConstraint::make(label, A::top, root, A::top, 1, 5));
    root->layoutIfNeeded();
    Size natural = label->intrinsicContentSize();
    EXPECT_GT(natural.width, 20);
    EXPECT_GT(natural.height, 10);
    // The x follows from the centre: half of root's 320 is 160, less half the text's width.
    EXPECT_EQ(label->frame(), (Rect{160 - natural.width / 2, 5, natural.width, natural.height}));

    label->setText("Hello, a much longer text");
    // There is no setNeedsLayout on root here, so the pass does something only if setText itself
    // asked the superview for layout.
    root->layoutIfNeeded();
    EXPECT_GT(label->frame().width(), natural.width) << "a text change lays the superview out again";
}

TEST(Layout, ConstraintToAViewOutsideTheSiblingsIsIgnored) {
    auto root = std::make_shared<View>(Rect{0, 0, 100, 100});
    auto a = std::make_shared<View>(Rect{1, 1, 10, 10});
    // Never added to root. Had the constraint been applied, a's left would have become 50 instead
    // of staying at 1.
    auto elsewhere = std::make_shared<View>(Rect{50, 50, 10, 10});
    root->addSubview(a);
    root->addConstraint(LayoutConstraint::make(a, A::left, elsewhere, A::left));
    root->layoutIfNeeded();
    EXPECT_EQ(a->frame(), (Rect{1, 1, 10, 10}));
}

TEST(Layout, ViewsPlacedByFrameKeepTheirFrameWhateverTheirNaturalSize) {
    auto root = std::make_shared<View>(Rect{0, 0, 320, 480});
    // Opaque pixels, 30 by 600 at four bytes each, so a row is 30 * 4 bytes long.
    const std::vector<std::uint8_t> pixels(30 * 600 * 4, 0xff);
    auto image = std::make_shared<ImageView>(Image::copyOf(pixels.data(), 30, 600, 30 * 4));
    image->setFrame({3, 4, 9.8, 196});
    auto button = std::make_shared<Button>(Rect{10, 220, 160, 50});
    button->setTitle("OK");
    auto label = std::make_shared<Label>(Rect{10, 300, 175, 20});
    label->setText("A text much wider than the label that holds it");
    // A constrained sibling, so the container does lay its subviews out.
    auto pinned = std::make_shared<View>();
    // The casts give the braced list a single element type, without which the loop could not
    // deduce one.
    for (const auto& v : {std::static_pointer_cast<View>(image), std::static_pointer_cast<View>(button),
                          std::static_pointer_cast<View>(label), pinned})
        root->addSubview(v);
    // Guards the premise: if natural size and frame were equal, the checks below would pass even
    // if layout had resized the views.
    ASSERT_NE(image->intrinsicContentSize(), (Size{9.8, 196}));
    ASSERT_NE(button->intrinsicContentSize(), (Size{160, 50}));
    root->addConstraint(LayoutConstraint::make(pinned, A::width, 20));
    root->setNeedsLayout();
    root->layoutIfNeeded();
    EXPECT_EQ(image->frame(), (Rect{3, 4, 9.8, 196}));
    EXPECT_EQ(button->frame(), (Rect{10, 220, 160, 50}));
    EXPECT_EQ(label->frame(), (Rect{10, 300, 175, 20}));
    EXPECT_EQ(pinned->frame().width(), 20);
}

// A least height that the content raises: a backdrop (width 200, at least 44) around a label pinned 4
// points inside its top and bottom, in a root that centres it. The backdrop is as tall as the label's
// lines need, up to the label's line limit, and a text change lays the root out again.
TEST(Layout, ALeastHeightGrowsWithALabelPinnedInsideItUpToItsLineLimit) {
    // Three levels take part: the label's text sets its height, the label's pins pass that height
    // to backdrop, and root's constraints centre backdrop by its new size.
    auto root = std::make_shared<View>(Rect{0, 0, 400, 300});
    auto backdrop = std::make_shared<View>();
    auto label = std::make_shared<Label>();
    label->setNumberOfLines(2);
    root->addSubview(backdrop);
    backdrop->addSubview(label);
    root->addConstraint(LayoutConstraint::make(backdrop, A::centerX, root, A::centerX));
    root->addConstraint(LayoutConstraint::make(backdrop, A::centerY, root, A::centerY));
    root->addConstraint(LayoutConstraint::make(backdrop, A::width, 200));
    root->addConstraint(LayoutConstraint::make(backdrop, A::height, 44, LayoutRelation::greaterThanOrEqual));
    // The order of these four matters: a later step removes the constraint at index 1, the bottom
    // pin.
    backdrop->addConstraint(LayoutConstraint::make(label, A::top, backdrop, A::top, 1, 4));
    backdrop->addConstraint(LayoutConstraint::make(label, A::bottom, backdrop, A::bottom, 1, -4));
    backdrop->addConstraint(LayoutConstraint::make(label, A::left, backdrop, A::left, 1, 10));
    backdrop->addConstraint(LayoutConstraint::make(label, A::right, backdrop, A::right, 1, -10));
    const std::string word = "word ";
    std::string twoLines, manyLines;
    for (int i = 0; i < 6; ++i) twoLines += word;
    for (int i = 0; i < 40; ++i) manyLines += word;

    label->setText("short");
    root->layoutIfNeeded();
    // Centred in 400 by 300: x = (400 - 200) / 2 = 100 and y = (300 - 44) / 2 = 128.
    EXPECT_EQ(backdrop->frame(), (Rect{100, 128, 200, 44})) << "the least height";
    // The pins leave 44 - 4 - 4 = 36 for the height and 200 - 10 - 10 = 180 for the width.
    EXPECT_EQ(label->frame(), (Rect{10, 4, 180, 36}));
    // Measured at the label's real width of 180 with practically unlimited height, so that only
    // the text and the line limit decide.
    const double oneLine = label->sizeThatFits({180, 1e9}).height;

    for (const std::string& text : {twoLines, manyLines}) {
        SCOPED_TRACE(text);
        label->setText(text);
        root->layoutIfNeeded();
        const double needed = label->sizeThatFits({180, 1e9}).height;
        // Above 36 the label no longer fits the least height, since 36 + 8 = 44. Otherwise the
        // growth checks below would prove nothing.
        ASSERT_GT(needed, 36) << "the text takes two lines";
        EXPECT_NEAR(needed, 2 * oneLine, 4) << "at most two lines count";
        EXPECT_EQ(label->frame().height(), needed);
        EXPECT_EQ(backdrop->frame().height(), needed + 8);
        // The height grows evenly up and down, so the middle stays at 300 / 2.
        EXPECT_EQ(backdrop->frame().midY(), 150) << "still centred";
    }
    label->setText("short");
    root->layoutIfNeeded();
    EXPECT_EQ(backdrop->frame().height(), 44) << "and back to the least height";

    // A subview that is not pinned to both edges does not raise the height; a label with a least height
    // of its own takes its lines.
    backdrop->removeConstraint(*backdrop->constraints()[1]);
    // With the bottom pin gone, even the long text must leave backdrop at its least height.
    label->setText(manyLines);
    root->layoutIfNeeded();
    EXPECT_EQ(backdrop->frame().height(), 44);
    auto own = std::make_shared<Label>();
    // Zero lifts the line limit, so the forty words may wrap as often as a width of 100 requires.
    own->setNumberOfLines(0);
    own->setText(manyLines);
    root->addSubview(own);
    root->addConstraint(LayoutConstraint::make(own, A::width, 100));
    root->addConstraint(LayoutConstraint::make(own, A::height, 20, LayoutRelation::greaterThanOrEqual));
    root->layoutIfNeeded();
    EXPECT_EQ(own->frame().height(), own->sizeThatFits({100, 1e9}).height);
    // More than five lines shows that the height follows the text, well past the least 20.
    EXPECT_GT(own->frame().height(), 5 * oneLine);
}
