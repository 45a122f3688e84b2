/*
 * Runs View::animate on a manual clock and compares two readings of one view: the model value,
 * which the changes block sets at once, and the presentation value, which follows the clock. Each
 * test opens a ManualClockScope first, then starts an animation, steps the time and looks at what
 * is shown and at what the completion recorded. The blocks capture locals by reference, so those
 * locals have to outlive the last advance that can run a completion. Delays, chained legs,
 * interrupted fades and durations that are zero, negative, huge or not finite are covered.
 */
#include <gtest/gtest.h>

#include <limits>

#include "Platform/Dispatch/TaskQueue.h"
#include "Platform/UI/View.h"
#include "tests/Support/ManualClockScope.h"

using namespace platform;
using platform::test::ManualClockScope;

namespace {
double elapsed(ManualClock& clock, TimePoint start) {
    return std::chrono::duration<double>(clock.now() - start).count();
}
}  // namespace

TEST(Animation, ChangesAtOnceCompletionAfterDelayAndDuration) {
    ManualClockScope time;
    auto view = std::make_shared<View>(Rect{0, 0, 10, 10});
    view->setAlpha(0);
    TimePoint start = time.clock().now();
    std::vector<double> completions;
    View::animate(
        0.5, 0.25, AnimationOptions::curveLinear, [&] { view->setAlpha(1); },
        [&](bool finished) {
            EXPECT_TRUE(finished);
            completions.push_back(elapsed(time.clock(), start));
        });
    EXPECT_EQ(view->alpha(), 1) << "the model value changes at once";
    EXPECT_EQ(view->presentationAlpha(), 0) << "shown unchanged during the delay";
    // The 0.25 s delay takes half of this step, so the fade has run 0.25 of its 0.5 s and alpha
    // stands at 0.5.
    time.advance(seconds(0.5));
    EXPECT_NEAR(view->presentationAlpha(), 0.5, 1e-9) << "halfway through a linear fade";
    EXPECT_TRUE(completions.empty());
    // The time is now 0.7499 s, just short of delay plus duration at 0.75 s; the next 0.0001 s
    // reaches it and the completion must run exactly once.
    time.advance(seconds(0.2499));
    EXPECT_TRUE(completions.empty());
    time.advance(seconds(0.0001));
    ASSERT_EQ(completions.size(), 1u);
    EXPECT_NEAR(completions[0], 0.75, 1e-6);
    EXPECT_EQ(view->presentationAlpha(), 1);
}

TEST(Animation, ChainedFromCompletionsAsTheScanLineSweeps) {
    ManualClockScope time;
    auto line = std::make_shared<View>(Rect{0, 0, 2, 100});
    bool keepGoing = true;
    std::vector<std::pair<double, double>> legEnds;  // (time, x)
    TimePoint start = time.clock().now();
    // A std::function held in a local lets the completion start the next leg by name. It is
    // captured by reference and must outlive every leg, while x is captured by value because the
    // parameter is gone when the blocks run.
    std::function<void(double)> leg = [&](double x) {
        View::animate(
            1.25, 0, AnimationOptions::none,
            [&, x] {
                line->setFrame({x, 0, 2, 100});
            },
            [&, x](bool) {
                legEnds.emplace_back(elapsed(time.clock(), start), line->frame().x());
                if (keepGoing) leg(x == 300 ? 0 : 300);
            });
    };
    leg(300);
    // Legs end at 1.25, 2.5 and 3.75 s. The third completion has already started a fourth leg when
    // keepGoing is cleared, hence four ends, at x 300, 0, 300 and 0.
    time.advance(seconds(1.25 * 3));
    keepGoing = false;  // the running leg finishes and no other starts
    time.advance(seconds(10));
    ASSERT_EQ(legEnds.size(), 4u);
    for (size_t i = 0; i < legEnds.size(); ++i) {
        EXPECT_NEAR(legEnds[i].first, 1.25 * (i + 1), 1e-6);
        EXPECT_EQ(legEnds[i].second, i % 2 == 0 ? 300 : 0);
    }
}

TEST(Animation, ZeroOrNegativeDurationCompletesOnALaterTurn) {
    ManualClockScope time;
    auto view = std::make_shared<View>();
    // NaN needs its own round: it compares false with everything, so a check for duration <= 0
    // alone would not catch it.
    for (double duration : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
        bool done = false;
        // Posting puts the animate call inside a turn of the queue, which lets the block see that
        // the completion has not run before animate returns.
        mainQueue()->post([&] {
            View::animate(
                duration, [&] { view->setAlpha(0.3); }, [&](bool) { done = true; });
            EXPECT_FALSE(done) << "never inside the caller's turn";
            EXPECT_EQ(view->presentationAlpha(), 0.3) << "nothing to show moving";
        });
        time.runUntilIdle();
        EXPECT_TRUE(done) << duration;
        view->setAlpha(1);
    }
}

TEST(Animation, InterruptingFadeStartsFromWhatIsShown) {
    ManualClockScope time;
    auto view = std::make_shared<View>();
    View::animate(1.0, 0, AnimationOptions::curveLinear, [&] { view->setAlpha(0); });
    time.advance(seconds(0.5));
    // The model alpha is already 0 here but 0.5 is shown. The new fade runs from 0.5 to 1, so half
    // its time gives 0.5 + 0.5 * 0.5 = 0.75.
    View::animate(1.0, 0, AnimationOptions::curveLinear, [&] { view->setAlpha(1); });
    EXPECT_NEAR(view->presentationAlpha(), 0.5, 1e-9);
    time.advance(seconds(0.5));
    EXPECT_NEAR(view->presentationAlpha(), 0.75, 1e-9);
    time.advance(seconds(0.5));
    EXPECT_EQ(view->presentationAlpha(), 1);
}

TEST(Animation, HugeDurationsAndDelaysNeverCompleteNonFiniteOnesCompleteOnALaterTurn) {
    ManualClockScope time;
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double duration, delay;
        bool completes;
    } cases[] = {
        {1e300, 0, false}, {1e12, 0, false}, {0.5, 1e300, false}, {1e300, 1e300, false},
        {inf, 0, true},    {-inf, 0, true},  {0.5, -inf, true},   {0.5, inf, true},
    };
    for (const auto& c : cases) {
        auto view = std::make_shared<View>();
        bool done = false;
        View::animate(
            c.duration, c.delay, AnimationOptions::curveLinear, [&] { view->setAlpha(0); }, [&](bool) { done = true; });
        EXPECT_EQ(view->alpha(), 0);
        // For the 1e12 s fade this is a millionth of the course, so alpha has dropped only to
        // about 0.999999 and stays above the 0.99 checked below.
        time.advance(seconds(1e6));
        EXPECT_EQ(done, c.completes) << c.duration << " after " << c.delay;
        if (!c.completes) {
            EXPECT_GT(view->presentationAlpha(), 0.99) << "still at the start of its course";
        }
    }
}
