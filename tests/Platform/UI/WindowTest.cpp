/*
 * Puts view controllers that log their callbacks through a window's present, cover, uncover and
 * dismiss, then compares the logs with the expected order. The window does part of each transition
 * inside the call and the rest in later main queue turns. Each test therefore holds a
 * ManualClockScope and calls runUntilIdle() to let the deferred part happen, checking the log
 * before or after that point as needed.
 */
#include <gtest/gtest.h>

#include "Platform/Dispatch/TaskQueue.h"
#include "Platform/UI/GraphicsContext.h"
#include "Platform/UI/View.h"
#include "Platform/UI/ViewController.h"
#include "Platform/UI/Window.h"
#include "tests/Platform/UI/Printers.h"
#include "tests/Support/ManualClockScope.h"

using namespace platform;
using platform::test::ManualClockScope;

namespace {

// Logs each lifecycle call it gets and answers the orientation questions with the values it was
// built with.
class Recording : public ViewController {
  public:
    explicit Recording(InterfaceOrientationMask mask, InterfaceOrientation preferred = InterfaceOrientation::portrait)
        : mask_(mask), preferred_(preferred) {}
    void viewDidLoad() override { log.push_back("load"); }
    void viewWillAppear(bool) override {
        log.push_back("willAppear");
        // The task captures a bare this, so the controller has to live until the queue has run.
        // The tests keep their shared_ptr past runUntilIdle() for that.
        mainQueue()->post([this] { log.push_back("posted in willAppear"); });
    }
    void viewDidAppear(bool) override {
        // The width goes into the entry to show that the view already had its final size at this
        // moment, as in "didAppear 375" for a 375 point wide window.
        log.push_back("didAppear " + std::to_string(static_cast<int>(view()->frame().width())));
    }
    void viewWillDisappear(bool) override { log.push_back("willDisappear"); }
    void viewDidDisappear(bool) override { log.push_back("didDisappear"); }
    void viewDidLayoutSubviews() override { log.push_back("layout"); }
    InterfaceOrientationMask supportedInterfaceOrientations() const override { return mask_; }
    InterfaceOrientation preferredInterfaceOrientationForPresentation() const override { return preferred_; }

    std::vector<std::string> log;

  private:
    InterfaceOrientationMask mask_;
    InterfaceOrientation preferred_;
};

}  // namespace

TEST(Window, PresentDrivesTheLifecycleInOrder) {
    ManualClockScope time;
    auto window = std::make_shared<Window>(Size{375, 812});
    auto screen = std::make_shared<Recording>(InterfaceOrientationMask::portrait);
    window->present(screen);
    // Loading and viewWillAppear happen inside present(). Layout, the posted task and
    // viewDidAppear wait for the queue.
    EXPECT_EQ(screen->log, (std::vector<std::string>{"load", "willAppear"}));
    time.runUntilIdle();
    EXPECT_EQ(screen->log,
              (std::vector<std::string>{"load", "willAppear", "layout", "posted in willAppear", "didAppear 375"}))
        << "laid out at full size, and work posted in viewWillAppear done, before viewDidAppear";
    EXPECT_EQ(window->interfaceOrientation(), InterfaceOrientation::portrait);

    // A change in the tree lays it out again in a later turn.
    screen->view()->setNeedsLayout();
    time.runUntilIdle();
    EXPECT_EQ(screen->log.back(), "layout");

    // No runUntilIdle() follows, so both disappearance calls and the detaching from the window
    // must be done when dismiss() returns.
    window->dismiss();
    EXPECT_EQ(screen->log[screen->log.size() - 2], "willDisappear");
    EXPECT_EQ(screen->log.back(), "didDisappear");
    EXPECT_EQ(screen->window(), nullptr);
    EXPECT_EQ(screen->view()->window(), nullptr);
}

TEST(Window, OrientationFromTheControllersMask) {
    ManualClockScope time;
    struct Case {
        InterfaceOrientationMask mask;
        InterfaceOrientation preferred, expected;
        Rect bounds;
    };
    // The window is 375x812, so a landscape result swaps the sides to 812x375. The preferred
    // orientation counts only if the mask allows it: in the second case portrait is not in the
    // landscapeRight mask, so landscapeRight wins, and in the third landscapeLeft gives way to
    // portrait.
    const Case cases[] = {
        {InterfaceOrientationMask::landscapeRight,
         InterfaceOrientation::landscapeRight,
         InterfaceOrientation::landscapeRight,
         {0, 0, 812, 375}},
        {InterfaceOrientationMask::landscapeRight,
         InterfaceOrientation::portrait,
         InterfaceOrientation::landscapeRight,
         {0, 0, 812, 375}},
        {InterfaceOrientationMask::portrait,
         InterfaceOrientation::landscapeLeft,
         InterfaceOrientation::portrait,
         {0, 0, 375, 812}},
    };
    for (const auto& c : cases) {
        auto window = std::make_shared<Window>(Size{375, 812});
        auto screen = std::make_shared<Recording>(c.mask, c.preferred);
        window->present(screen);
        time.runUntilIdle();
        EXPECT_EQ(window->interfaceOrientation(), c.expected);
        EXPECT_EQ(screen->view()->frame(), c.bounds);
    }
}

TEST(Window, DismissBeforeAppearingSkipsDidAppear) {
    ManualClockScope time;
    auto window = std::make_shared<Window>(Size{100, 200});
    auto screen = std::make_shared<Recording>(InterfaceOrientationMask::portrait);
    window->present(screen);
    // Dismissed in the same turn as present(), while the appearance is still pending; running the
    // queue afterwards must not deliver it.
    window->dismiss();
    time.runUntilIdle();
    // Searches for a part of each entry because the logged text also carries the width.
    for (const auto& entry : screen->log) EXPECT_EQ(entry.find("didAppear"), std::string::npos);

    // A window that goes away first leaves the controller usable.
    auto other = std::make_shared<Recording>(InterfaceOrientationMask::portrait);
    window->present(other);
    // Drops the test's reference to the window with the presentation still pending, so the queue
    // then runs without it. The view must not keep pointing at the old window.
    window.reset();
    time.runUntilIdle();
    EXPECT_EQ(other->view()->window(), nullptr);
}

namespace {
// Logs each appearance call with the controller's name and whether it is being dismissed.
class Named : public ViewController {
  public:
    // Both controllers write to one log held by reference, which shows how their calls interleave.
    // The log must outlive them, so the test declares it first.
    Named(std::string name, std::vector<std::string>& log) : name_(std::move(name)), log_(log) {}
    void viewWillAppear(bool) override { note("willAppear"); }
    void viewDidAppear(bool) override { note("didAppear"); }
    void viewWillDisappear(bool) override { note("willDisappear"); }
    void viewDidDisappear(bool) override { note("didDisappear"); }

  private:
    void note(const std::string& what) {
        // isBeingDismissed() is read during the callback itself, so the suffix shows the flag's
        // value at that moment.
        log_.push_back(name_ + " " + what + (isBeingDismissed() ? " (dismissed)" : ""));
    }
    std::string name_;
    std::vector<std::string>& log_;
};
}  // namespace

TEST(Window, CoverAndUncoverGiveTheScreenASecondAppearance) {
    ManualClockScope time;
    std::vector<std::string> log;
    auto window = std::make_shared<Window>(Size{100, 200});
    auto screen = std::make_shared<Named>("screen", log);
    auto sheet = std::make_shared<Named>("sheet", log);
    sheet->view()->setBackgroundColor(Color{1, 0, 0, 1});
    window->present(screen);
    time.runUntilIdle();
    log.clear();

    window->cover(sheet);
    // Both "will" calls come inside cover(), the outgoing screen first. The "did" calls follow in
    // the same order once the queue runs.
    EXPECT_EQ(log, (std::vector<std::string>{"screen willDisappear", "sheet willAppear"}));
    time.runUntilIdle();
    EXPECT_EQ(log, (std::vector<std::string>{"screen willDisappear", "sheet willAppear", "screen didDisappear",
                                             "sheet didAppear"}));
    EXPECT_EQ(window->coveringViewController(), sheet);
    EXPECT_EQ(window->rootViewController(), screen);
    EXPECT_EQ(sheet->view()->frame(), (Rect{0, 0, 100, 200}));
    EXPECT_EQ(window->snapshot().pixelAt(50, 100), (Color{1, 0, 0, 1})) << "the cover is what the user sees";
    log.clear();

    window->uncover();
    time.runUntilIdle();
    // Only the sheet carries the dismissed mark: the screen was covered, not dismissed, and now
    // appears again.
    EXPECT_EQ(log, (std::vector<std::string>{"sheet willDisappear (dismissed)", "screen willAppear",
                                             "sheet didDisappear (dismissed)", "screen didAppear"}));
    EXPECT_EQ(window->coveringViewController(), nullptr);
    EXPECT_EQ(sheet->window(), nullptr);
    EXPECT_FALSE(sheet->isBeingDismissed()) << "only while it goes";
    log.clear();

    window->cover(sheet);
    time.runUntilIdle();
    log.clear();
    window->dismiss();
    // Checked without running the queue, so the sheet's pair is delivered inside dismiss(). The
    // screen gets no second pair, as it had its own when it was covered.
    EXPECT_EQ(log, (std::vector<std::string>{"sheet willDisappear (dismissed)", "sheet didDisappear (dismissed)"}))
        << "the covered screen already disappeared";
    EXPECT_EQ(screen->window(), nullptr);
    log.clear();

    window->present(screen);
    window->dismiss();
    // The screen never reached viewDidAppear, yet it still gets both disappearance calls, so its
    // viewWillAppear is balanced.
    EXPECT_EQ(log, (std::vector<std::string>{"screen willAppear", "screen willDisappear (dismissed)",
                                             "screen didDisappear (dismissed)"}));
}
