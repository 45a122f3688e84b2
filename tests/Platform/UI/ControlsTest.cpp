/*
 * Checks when a tap counts, how the activity indicator turns and hides, and that views, layers and
 * labels refuse use off the main queue. The tap test changes one condition at a time and restores
 * it before the next, so each refusal has a single cause. The indicator test reads the spoke for a
 * given time and also compares two renderings taken a quarter of a second apart. The queue checks
 * exist only where NDEBUG is not defined.
 */
#include <gtest/gtest.h>

#include <thread>

#include "Platform/UI/ActivityIndicatorView.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/Layer.h"
#include "Platform/UI/Snapshot.h"
#include "Platform/UI/TapGestureRecognizer.h"
#include "Platform/UI/View.h"
#include "tests/Support/ManualClockScope.h"

using namespace platform;
using platform::test::ManualClockScope;

TEST(TapGestureRecognizer, FiresOnlyForAVisibleInteractiveViewAndALiveTarget) {
    auto root = std::make_shared<View>(Rect{0, 0, 100, 100});
    auto camera = std::make_shared<View>(Rect{0, 0, 100, 100});
    root->addSubview(camera);
    // The recognizer must not keep its target alive: resetting this pointer further down is enough
    // to make the next tap fail.
    auto target = std::make_shared<int>(0);
    int taps = 0;
    auto tap = std::make_shared<TapGestureRecognizer>(target, [&](TapGestureRecognizer& r) {
        EXPECT_EQ(r.view(), camera);
        ++taps;
    });
    camera->addGestureRecognizer(tap);
    EXPECT_TRUE(tap->recognizeTap());
    camera->setAlpha(0);  // as a camera view before it fades in
    EXPECT_FALSE(tap->recognizeTap());
    camera->setAlpha(1);
    root->setUserInteractionEnabled(false);
    EXPECT_FALSE(tap->recognizeTap()) << "an ancestor that takes no touches";
    root->setUserInteractionEnabled(true);
    tap->isEnabled = false;
    EXPECT_FALSE(tap->recognizeTap());
    tap->isEnabled = true;
    target.reset();
    EXPECT_FALSE(tap->recognizeTap());
    // Only the first tap got through; the refused ones must not have run the action either.
    EXPECT_EQ(taps, 1);
}

TEST(ActivityIndicatorView, TurnsOnTheClockWhileAnimatingAndHidesWhenStopped) {
    ManualClockScope time;
    auto loader = std::make_shared<ActivityIndicatorView>(ActivityIndicatorStyle::whiteLarge);
    EXPECT_EQ(loader->frame().size, (Size{37, 37}));
    EXPECT_TRUE(loader->isHidden());
    loader->setColor({1, 0, 0, 1});
    loader->startAnimating();
    EXPECT_FALSE(loader->isHidden());
    TimePoint t0 = time.clock().now();
    EXPECT_EQ(loader->leadingSpoke(t0), 0);
    // At one turn a second, 0.25 s is a quarter turn, and a quarter of twelve spokes is 3.
    EXPECT_EQ(loader->leadingSpoke(t0 + seconds(0.25)), 3);
    EXPECT_EQ(loader->leadingSpoke(t0 + seconds(1.0)), 0) << "one turn a second";

    auto before = Snapshot::render(*loader);
    time.advance(seconds(0.25));
    auto after = Snapshot::render(*loader);
    // Twelve o'clock spoke: brightest first, fainter a quarter turn later.
    EXPECT_GT(before.pixelAt(18, 7).alpha, after.pixelAt(18, 7).alpha);

    loader->stopAnimating();
    EXPECT_TRUE(loader->isHidden());
    EXPECT_FALSE(loader->isAnimating());
    // The indicator is already stopped and hidden at this point, so the setter itself has to bring
    // it back into view.
    loader->setHidesWhenStopped(false);
    EXPECT_FALSE(loader->isHidden());
}

#ifndef NDEBUG
TEST(MainQueueChecks, ViewsLayersAndControlsTouchedOffTheMainQueueFailInDebugBuilds) {
    // The threadsafe style runs the test program again for each death test instead of going on in
    // a forked copy, which matters because the statements start threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto view = std::make_shared<View>();
    auto label = std::make_shared<Label>();
    auto layer = std::make_shared<Layer>();
    // The join keeps the captured references valid and makes the failure happen inside the
    // statement that EXPECT_DEATH watches. The text "isCurrent" is looked for in the error output.
    auto offMain = [](auto f) { std::thread(f).join(); };
    EXPECT_DEATH(offMain([&] { view->setAlpha(0.5); }), "isCurrent");
    EXPECT_DEATH(offMain([&] { view->addSubview(std::make_shared<View>()); }), "isCurrent");
    EXPECT_DEATH(offMain([&] { label->setText("x"); }), "isCurrent");
    EXPECT_DEATH(offMain([&] { layer->addSublayer(std::make_shared<Layer>()); }), "isCurrent");
    view->setAlpha(0.5);  // on the main queue: fine
    EXPECT_EQ(view->alpha(), 0.5);
}
#endif
