/*
 * Checks the scan screen's own logic over a fake engine, with time and the main queue moved by
 * hand. The engine journals its calls, and the fixture's host adds its own entries, so a test can
 * read off their order. Outcomes are fired straight at the screen through engine->screen() and
 * reach the host at once, while a back tap or a resign takes a turn of the queue first. The main
 * rules tested are that a host hears one outcome per screen, that the session is built once, and
 * that destroying the screen ends it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "Platform/App/NotificationCenter.h"
#include "Platform/Capture/VideoPreviewLayer.h"
#include "Platform/UI/TapGestureRecognizer.h"
#include "tests/Textavia/Controller/ScreenFixture.h"

using namespace textavia;
using namespace textavia::test;
using platform::Application;
using testing::ElementsAre;

namespace {

// Matches whole entries, so "reportFailure userCanceled" doesn't count reports with another
// reason.
int count(const std::vector<std::string>& journal, const std::string& entry) {
    return static_cast<int>(std::count(journal.begin(), journal.end(), entry));
}

}  // namespace

TEST_F(ScreenTest, AppearingBuildsTheSessionThenStartsTheEngineAndFadesTheCameraIn) {
    EXPECT_TRUE(Application::shared().isIdleTimerDisabled());  // from creation on
    EXPECT_EQ(screen->supportedInterfaceOrientations(), platform::InterfaceOrientationMask::landscapeRight);
    // The mask has one bit per orientation: landscapeRight is 3, and 1 << 3 is 8.
    EXPECT_EQ(static_cast<int>(screen->supportedInterfaceOrientations()), 8);
    EXPECT_EQ(static_cast<int>(screen->preferredInterfaceOrientationForPresentation()), 3);
    EXPECT_TRUE(screen->prefersStatusBarHidden());
    EXPECT_TRUE(screen->shouldAutorotate());
    EXPECT_EQ(screen->modalPresentationStyle(), platform::ModalPresentationStyle::fullScreen);

    const int writes = platform::Device::current().orientationWriteCount();
    window->present(screen);
    EXPECT_TRUE(screen->interfaceIssues().empty()) << screen->interfaceIssues().front().message;
    // The session is set up inside present; start waits for the main queue, hence the second look
    // at the journal after it has run.
    EXPECT_THAT(engine->journal, ElementsAre("setDelegate", "createSession"));
    EXPECT_EQ(platform::Device::current().orientationWriteCount(), writes + 1);
    // The fixture left the device in portrait, so one write was due. Device and interface name
    // landscape from opposite sides: landscapeLeft for the device is landscapeRight for the
    // interface.
    EXPECT_EQ(platform::Device::current().orientation(), platform::DeviceOrientation::landscapeLeft);
    clock.runUntilIdle();
    EXPECT_THAT(engine->journal, ElementsAre("setDelegate", "createSession", "start"));
    EXPECT_EQ(window->interfaceOrientation(), platform::InterfaceOrientation::landscapeRight);

    // The preview lies below everything in the camera view and fills it.
    auto camera = in().cameraView();
    ASSERT_FALSE(camera->layer().sublayers().empty());
    EXPECT_EQ(camera->layer().sublayers().front(), engine->captureVideoPreviewLayer());
    EXPECT_EQ(engine->captureVideoPreviewLayer()->frame(), (platform::Rect{0, 0, 667, 375}));

    // The model value is 1 at once while the presentation value animates from 0. Half-way through
    // the 0.5 s the tolerance accepts 0.3 to 0.7, so the test doesn't depend on the exact easing
    // curve.
    EXPECT_DOUBLE_EQ(camera->alpha(), 1);
    EXPECT_DOUBLE_EQ(camera->presentationAlpha(), 0);
    advance(0.25);
    EXPECT_NEAR(camera->presentationAlpha(), 0.5, 0.2);
    advance(0.25);
    EXPECT_DOUBLE_EQ(camera->presentationAlpha(), 1);

    // Tap to focus.
    ASSERT_EQ(camera->gestureRecognizers().size(), 1u);
    EXPECT_TRUE(camera->gestureRecognizers()[0]->recognizeTap());
    EXPECT_EQ(engine->journal.back(), "focus");
}

TEST_F(ScreenTest, OrientationIsLeftAloneWhenTheDeviceAlreadyHoldsItAndARefusedWriteIsDropped) {
    platform::Device::current().setOrientation(platform::DeviceOrientation::landscapeLeft);
    const int writes = platform::Device::current().orientationWriteCount();
    present();
    EXPECT_EQ(platform::Device::current().orientationWriteCount(), writes);

    auto other = MVOCRScanViewControllerInternals::make(std::make_shared<FakeEngine>(), MVOCRService::mrz);
    platform::Device::current().setOrientation(platform::DeviceOrientation::landscapeRight);
    // The device now stands the other way and turns the screen's request down; the screen must
    // still appear and fade in.
    platform::Device::current().setRefusesOrientationWrites(true);
    window->present(other);
    clock.runUntilIdle();
    platform::Device::current().setRefusesOrientationWrites(false);
    EXPECT_EQ(platform::Device::current().orientationWriteCount(), writes + 1);
    EXPECT_DOUBLE_EQ(MVOCRScanViewControllerInternals(*other).cameraView()->alpha(), 1);  // it went on
}

// Every engine outcome reaches the host once, as the table of outcomes says; a second outcome of any
// kind changes nothing for the host.
TEST_F(ScreenTest, EachEngineOutcomeReachesTheHostExactlyOnce) {
    using R = MVOCRAbortReason;
    using E = MVTessalOCRExceptiom;
    // Non-ASCII text, leading zeros and a nested object show that the dictionary is passed on
    // unchanged.
    const nlohmann::json result = {{"firstName", "דנה"}, {"idNumber", "000000018"}, {"nested", {{"a", 1}}}};
    const nlohmann::json timeoutData = {{"elapsed", 60}};
    // fire plays one engine callback; the rest is what the host must then have recorded. reason,
    // data and description are compared for aborted rows alone, so userCanceled beside succeeded
    // and completed is a filler. Both {} and std::nullopt mean no description.
    struct Case {
        const char* name;
        std::function<void(MVTessalOCRManagerDelegate&)> fire;
        std::string what;
        R reason;
        std::optional<nlohmann::json> data;
        std::optional<std::string> description;
    } cases[] = {
        {"result", [&](auto& s) { s.ocrScanSucceeded(result); }, "succeeded", R::userCanceled, std::nullopt, {}},
        {"timeout with data",
         [&](auto& s) { s.ocrScanTimeout(timeoutData); },
         "aborted",
         R::sessionTimeout,
         timeoutData,
         {}},
        {"timeout without data",
         [](auto& s) { s.ocrScanTimeout(std::nullopt); },
         "aborted",
         R::sessionTimeout,
         std::nullopt,
         {}},
        {"process completed", [](auto& s) { s.ocrScanCompleted(); }, "completed", R::userCanceled, std::nullopt, {}},
        {"canceled", [](auto& s) { s.ocrScanCanceled(); }, "aborted", R::userCanceled, std::nullopt, {}},
        {"camera", [](auto& s) { s.ocrScanException(E::camera, "Buffer timeout"); }, "aborted", R::cannotOpenCamera,
         std::nullopt, "Buffer timeout"},
        {"server", [](auto& s) { s.ocrScanException(E::server, "bad card"); }, "aborted", R::serverError, std::nullopt,
         "bad card"},
        {"connection", [](auto& s) { s.ocrScanException(E::connection, std::nullopt); }, "aborted", R::connectionError,
         std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // These locals hide the fixture's members: a screen gives its host one outcome in its
        // life, so each row needs its own engine, host and screen.
        auto engine = std::make_shared<FakeEngine>();
        auto host = std::make_shared<HostRecorder>();
        auto screen = MVOCRScanViewControllerInternals::make(engine, MVOCRService::israeliDrivingLicense);
        screen->delegate = host;
        window->present(screen);
        clock.runUntilIdle();
        serverReady(*engine);  // not an outcome
        c.fire(engine->screen());
        ASSERT_EQ(host->calls.size(), 1u);
        const auto& call = host->calls[0];
        EXPECT_EQ(call.what, c.what);
        if (c.what == "succeeded") {
            EXPECT_EQ(call.service, MVOCRService::israeliDrivingLicense);
            EXPECT_EQ(call.jsonData, result);
        }
        if (c.what == "aborted") {
            EXPECT_EQ(call.reason, c.reason);
            EXPECT_EQ(call.optionalData, c.data);
            EXPECT_EQ(call.optionalErrorDescription, c.description);
        }
        MVOCRScanViewControllerInternals s(*screen);
        EXPECT_TRUE(s.delegateCalled());
        EXPECT_FALSE(s.needAnimation());
        // Replays the whole table, the row's own outcome included, before the app resigns. With
        // eight rows each screen gets eight further callbacks, and the host must still have its
        // one call.
        for (const Case& again : cases) again.fire(engine->screen());
        Application::shared().resignActive();
        clock.runUntilIdle();
        EXPECT_EQ(host->calls.size(), 1u);
    }
}

TEST_F(ScreenTest, BackButtonReportsToTheServerBeforeTheHostHears) {
    present();
    ASSERT_TRUE(in().btnBackRight()->tap());
    // The camera stops during the tap itself; the match leaves open what else was journaled and in
    // which order.
    EXPECT_THAT(engine->journal, testing::IsSupersetOf({"cancelSession", "stopSession"}));
    EXPECT_TRUE(host->calls.empty());  // one main-queue turn later
    clock.runUntilIdle();
    ASSERT_EQ(host->calls.size(), 1u);
    EXPECT_EQ(host->calls[0].reason, MVOCRAbortReason::userCanceled);
    const auto& j = engine->journal;
    auto report = std::find(j.begin(), j.end(), "reportFailure userCanceled");
    ASSERT_NE(report, j.end());
    // The host's entry directly follows the report, so the server was told first, with nothing in
    // between.
    EXPECT_EQ(*(report + 1), "host aborted");

    // A second tap stops the camera again and nothing else.
    const size_t before = j.size();
    in().btnBackRight()->tap();
    clock.runUntilIdle();
    EXPECT_THAT(std::vector<std::string>(j.begin() + before, j.end()), ElementsAre("cancelSession", "stopSession"));
    EXPECT_EQ(host->calls.size(), 1u);
}

TEST_F(ScreenTest, BackTapAfterAResultOnlyStopsTheCameraAgain) {
    present();
    // Set by hand because the callback is fired at the screen directly; with the flag set, the
    // back tap makes no report.
    engine->delegateCalled = true;  // the engine took the result before telling the screen
    engine->screen().ocrScanSucceeded({{"ok", true}});
    in().btnBackRight()->tap();
    clock.runUntilIdle();
    ASSERT_EQ(host->calls.size(), 1u);
    EXPECT_EQ(host->calls[0].what, "succeeded");
    EXPECT_EQ(count(engine->journal, "reportFailure userCanceled"), 0);
}

// The stop is immediate while report and abort are queued. The second resign comes before the
// queue has run, so it must be ignored even though the host hasn't heard an outcome yet.
TEST_F(ScreenTest, ResigningActiveStopsReportsAndAbortsOnce) {
    present();
    Application::shared().resignActive();
    EXPECT_EQ(engine->journal.back(), "stopSession");
    EXPECT_TRUE(host->calls.empty());
    Application::shared().resignActive();  // the second changes nothing
    clock.runUntilIdle();
    ASSERT_EQ(host->calls.size(), 1u);
    EXPECT_EQ(host->calls[0].reason, MVOCRAbortReason::appGoesToBackground);
    EXPECT_FALSE(host->calls[0].optionalData);
    EXPECT_FALSE(host->calls[0].optionalErrorDescription);
    EXPECT_EQ(count(engine->journal, "stopSession"), 1);
    EXPECT_EQ(count(engine->journal, "reportFailure appGoesToBackground"), 1);
    auto report = std::find(engine->journal.begin(), engine->journal.end(), "reportFailure appGoesToBackground");
    EXPECT_EQ(*(report + 1), "host aborted");

    // The engine's flag is still clear: a back tap runs its cancel path, the host hears nothing more.
    in().btnBackRight()->tap();
    clock.runUntilIdle();
    EXPECT_EQ(count(engine->journal, "reportFailure userCanceled"), 1);
    EXPECT_EQ(host->calls.size(), 1u);
}

TEST_F(ScreenTest, NoCameraAbortsWhileAppearingAndTheEngineNeverStarts) {
    engine->cameraFails = true;
    window->present(screen);
    ASSERT_EQ(host->calls.size(), 1u);  // from inside viewWillAppear
    EXPECT_EQ(host->calls[0].reason, MVOCRAbortReason::cannotOpenCamera);
    EXPECT_EQ(host->calls[0].optionalErrorDescription, "no back camera");
    clock.runUntilIdle();
    // Far longer than the 0.5 s fade, so a start or fade that was merely late would show by now.
    advance(2);
    EXPECT_EQ(count(engine->journal, "start"), 0);
    EXPECT_DOUBLE_EQ(in().cameraView()->presentationAlpha(), 0);
    EXPECT_TRUE(in().nativeLoader()->isAnimating());
    EXPECT_TRUE(in().movingLineImageView()->superview());  // the line is built all the same
    // After those 2 s the line still rests at the top edge of the target rect: it exists but
    // doesn't sweep.
    EXPECT_DOUBLE_EQ(in().clRightArrowFromTop()->constant(), in().scanFrameOverlay()->targetRect.y());
}

// With nobody listening the outcome still takes the flag, so the later resign reports nothing to
// the server.
TEST_F(ScreenTest, WithoutAHostDelegateOutcomesAreConsumed) {
    screen->delegate.reset();
    present();
    engine->screen().ocrScanCompleted();
    Application::shared().resignActive();
    clock.runUntilIdle();
    EXPECT_TRUE(in().delegateCalled());
    EXPECT_TRUE(host->calls.empty());
    EXPECT_EQ(count(engine->journal, "reportFailure appGoesToBackground"), 0);  // flag taken by the outcome
}

TEST_F(ScreenTest, ShownAgainAfterACoverTheSessionAndLineAreNotBuiltTwice) {
    present();
    serverReady();
    auto line = in().movingLineImageView();
    // Uncovering makes the screen appear a second time. If appearing built things again, the
    // counts below would reach 2 or the line would be a different object.
    window->cover(std::make_shared<platform::ViewController>());
    clock.runUntilIdle();
    window->uncover();
    clock.runUntilIdle();
    EXPECT_EQ(count(engine->journal, "createSession"), 1);
    EXPECT_EQ(count(engine->journal, "start"), 1);
    EXPECT_EQ(in().movingLineImageView(), line);
    EXPECT_EQ(in().cameraView()->subviews().size(), 1u);
    EXPECT_EQ(in().cameraView()->layer().sublayers().size(), 1u);
    EXPECT_DOUBLE_EQ(in().cameraView()->alpha(), 1);
    EXPECT_TRUE(Application::shared().isIdleTimerDisabled());
}

// After terminate the screen no longer reacts to the app: the resign leaves the host uncalled and
// the outcome flag clear, so no outcome was even taken.
TEST_F(ScreenTest, TerminatingStopsObservingAndRestoresTheIdleTimer) {
    present();
    Application::shared().terminate();
    EXPECT_FALSE(Application::shared().isIdleTimerDisabled());
    Application::shared().resignActive();
    clock.runUntilIdle();
    EXPECT_TRUE(host->calls.empty());
    EXPECT_FALSE(in().delegateCalled());
}

TEST_F(ScreenTest, DestroyingTheScreenEndsItsSession) {
    present();
    serverReady();
    window->dismiss();
    EXPECT_EQ(count(engine->journal, "disconnectSocket"), 0);  // disappearing does nothing
    // The window let go in dismiss, so this drops the last reference and the screen is destroyed
    // here. The journal stays readable because the fixture also holds the engine.
    screen.reset();
    EXPECT_EQ(engine->journal.back(), "stopSession");  // the engine, let go with it, closes its client
    EXPECT_EQ(count(engine->journal, "stopSession"), 1);
    EXPECT_FALSE(engine->hasScreen());
    EXPECT_FALSE(Application::shared().isIdleTimerDisabled());
    Application::shared().resignActive();  // reaches no one
    advance(10);                           // the sweep and the fade end with the screen
    EXPECT_TRUE(host->calls.empty());
}

// The outcome was delivered before the screen went, so destruction adds no disconnectSocket, and
// stopSession appears once over the screen's whole life.
TEST_F(ScreenTest, DestroyedAfterAnOutcomeLeavesTheTeardownToTheEngine) {
    present();
    engine->screen().ocrScanSucceeded({{"ok", true}});
    window->dismiss();
    screen.reset();
    EXPECT_EQ(count(engine->journal, "disconnectSocket"), 0);
    EXPECT_EQ(count(engine->journal, "stopSession"), 1);
}
