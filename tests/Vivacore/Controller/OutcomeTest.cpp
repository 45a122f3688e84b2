// What the host hears, once, for each way a session ends; over a fake engine on the manual clock.
#include <algorithm>

#include "Platform/App/Application.h"
#include "tests/Vivacore/Controller/ScreenFixture.h"

namespace vivacore::test {
namespace {

using Cause = std::function<void(ScreenTest&)>;

struct OutcomeCase {
    const char* name;
    Cause cause;
    std::string expected;
    // Seconds after the cause at which the call comes: 0 is the next main-queue operations.
    double after = 0;
};

class Outcome : public ScreenTest, public ::testing::WithParamInterface<OutcomeCase> {};

// Every further outcome the engine or the user could still produce.
void everythingElse(ScreenTest& t) {
    auto& r = *t.engineScreen();
    r.MVLivenessManagerSucceeded(faceImage());
    r.MVLivenessManagerFailed(faceImage());
    r.MVLivenessManagerTimeout(std::nullopt);
    r.MVLivenessManagerException(MVLivenessException::server, "late");
    r.MVLivenessManagerProcessCompleted();
    r.MVLivenessManagerCanceled();
    platform::Application::shared().resignActive();
}

TEST_P(Outcome, ReachesTheHostExactlyOnce) {
    const auto& c = GetParam();
    present();
    c.cause(*this);
    clock.runUntilIdle();
    if (c.after > 0) {
        clock.advance(platform::seconds(c.after - 0.02));
        EXPECT_TRUE(host->calls.empty()) << "not before " << c.after << " s";
        clock.advance(platform::seconds(0.04));
    }
    ASSERT_EQ(host->calls, std::vector<std::string>{c.expected});
    EXPECT_TRUE(screen->delegateCalled());
    everythingElse(*this);
    clock.runUntilIdle();
    clock.advance(platform::seconds(2));
    EXPECT_EQ(host->calls, std::vector<std::string>{c.expected}) << "no second call";
}

INSTANTIATE_TEST_SUITE_P(
    Screen, Outcome,
    ::testing::Values(
        OutcomeCase{"successWithImage",
                    [](ScreenTest& t) { t.engineScreen()->MVLivenessManagerSucceeded(faceImage(6, 8)); },
                    "succeeded 6x8", 1.1},
        OutcomeCase{"successWithoutImage",
                    [](ScreenTest& t) { t.engineScreen()->MVLivenessManagerSucceeded(std::nullopt); }, "completed",
                    1.1},
        OutcomeCase{"failedWithImage", [](ScreenTest& t) { t.engineScreen()->MVLivenessManagerFailed(faceImage()); },
                    "aborted livenessFailed 4x2 none"},
        OutcomeCase{"failedWithoutImage",
                    [](ScreenTest& t) { t.engineScreen()->MVLivenessManagerFailed(std::nullopt); },
                    "aborted livenessFailed none none"},
        OutcomeCase{"timeout", [](ScreenTest& t) { t.engineScreen()->MVLivenessManagerTimeout(faceImage()); },
                    "aborted livenessTimeout 4x2 none"},
        OutcomeCase{"processCompleted", [](ScreenTest& t) { t.engineScreen()->MVLivenessManagerProcessCompleted(); },
                    "completed"},
        OutcomeCase{"cameraException",
                    [](ScreenTest& t) {
                        t.engineScreen()->MVLivenessManagerException(MVLivenessException::camera, std::nullopt);
                    },
                    "aborted cannotOpenCamera none none"},
        OutcomeCase{"serverException",
                    [](ScreenTest& t) {
                        t.engineScreen()->MVLivenessManagerException(MVLivenessException::server, "Bad frame");
                    },
                    "aborted serverError none Bad frame"},
        OutcomeCase{"connectionException",
                    [](ScreenTest& t) {
                        t.engineScreen()->MVLivenessManagerException(MVLivenessException::connection, "timed out");
                    },
                    "aborted connectionError none timed out"},
        OutcomeCase{"backButton", [](ScreenTest& t) { EXPECT_TRUE(t.screen->btnBackRight()->tap()); },
                    "aborted userCanceled none none"},
        OutcomeCase{"background", [](ScreenTest&) { platform::Application::shared().resignActive(); },
                    "aborted appGoesToBackground none none"}),
    [](const auto& info) { return std::string(info.param.name); });

// Resigning active: the report goes to the server in the same operation as the host call, one
// main-queue turn after the notification; a second notification changes nothing.
TEST_F(ScreenTest, ResignActiveReportsToTheServerThenTheHostOnce) {
    present();
    engine->calls.clear();
    platform::Application::shared().resignActive();
    EXPECT_TRUE(screen->delegateCalled());
    EXPECT_TRUE(engine->calls.empty()) << "posted, not done in the notification";
    platform::Application::shared().resignActive();
    clock.runUntilIdle();
    EXPECT_EQ(engine->calls, std::vector<std::string>{"reportFailure appGoesToBackground"});
    EXPECT_EQ(host->calls, std::vector<std::string>{"aborted appGoesToBackground none none"});
    EXPECT_FALSE(engine->claimed) << "the engine's own flag is not touched";

    // A back tap after it still cancels in the engine (a second report), and the host hears nothing.
    screen->btnBackRight()->tap();
    clock.runUntilIdle();
    EXPECT_EQ(engine->count("reportFailure userCanceled"), 1);
    EXPECT_EQ(host->calls.size(), 1u);
}

TEST_F(ScreenTest, TwoBackTapsCancelOnceAndATapAfterAServerOutcomeDoesNothing) {
    present();
    screen->btnBackRight()->tap();
    screen->btnBackRight()->tap();
    clock.runUntilIdle();
    EXPECT_EQ(engine->count("cancel"), 2);
    EXPECT_EQ(engine->count("reportFailure userCanceled"), 1);
    EXPECT_EQ(host->calls, std::vector<std::string>{"aborted userCanceled none none"});
    EXPECT_FALSE(screen->btnBackLeft()->tap()) << "the unused button is disabled";
}

TEST_F(ScreenTest, WithoutAHostDelegateOutcomesAreConsumed) {
    screen->delegate.reset();
    present();
    engineScreen()->MVLivenessManagerFailed(std::nullopt);
    clock.runUntilIdle();
    EXPECT_TRUE(screen->delegateCalled());
    screen->delegate = host;
    engineScreen()->MVLivenessManagerProcessCompleted();
    clock.runUntilIdle();
    EXPECT_TRUE(host->calls.empty());
}

// A host that lets its delegate go before the call is made hears nothing and nothing breaks. What
// the host hears is written outside it, so a call made on a host kept alive would show.
TEST_F(ScreenTest, ADelegateReleasedBeforeTheCallIsNotCalled) {
    struct Host final : RecordingHost {
        explicit Host(std::vector<std::string>& heard) : heard(heard) {}
        void livenessSucceeded(MVLivenessVC& s, platform::Image image) override {
            RecordingHost::livenessSucceeded(s, std::move(image));
            heard = calls;
        }
        std::vector<std::string>& heard;
    };
    std::vector<std::string> heard;
    auto released = std::make_shared<Host>(heard);
    std::weak_ptr<Host> watch = released;
    screen->delegate = released;
    present();
    engineScreen()->MVLivenessManagerSucceeded(faceImage());
    clock.runUntilIdle();
    released.reset();
    EXPECT_TRUE(watch.expired()) << "the screen holds its host weakly";
    clock.advance(platform::seconds(1.2));
    EXPECT_TRUE(heard.empty());
}

// The camera fails inside viewWillAppear: the abort is posted then, and the engine still starts.
TEST_F(ScreenTest, ACameraFailureAbortsAndTheEngineStillStarts) {
    engine->cameraFails = true;
    engine->cameraText = "could not load camera";
    present();
    EXPECT_EQ(host->calls, std::vector<std::string>{"aborted cannotOpenCamera none could not load camera"});
    EXPECT_EQ(engine->calls, (std::vector<std::string>{"setDelegate", "createSession front", "start"}));
}

// Destroying the screen ends its session, and no host call that was still on its way follows.
TEST_F(ScreenTest, ADestroyedScreenEndsItsSessionAndCallsNoOne) {
    for (bool success : {false, true}) {
        SCOPED_TRACE(success);
        SetUp();
        present();
        if (success) {
            engineScreen()->MVLivenessManagerSucceeded(faceImage());
            clock.runUntilIdle();
            clock.advance(platform::seconds(0.5));  // the host call is 0.6 s away
        } else {
            engineScreen()->MVLivenessManagerFailed(std::nullopt);  // posted, not yet run
        }
        window->dismiss();
        window.reset();
        engine->calls.clear();
        screen.reset();
        EXPECT_EQ(engine->calls, std::vector<std::string>{"stopSession"});
        EXPECT_FALSE(engine->screen());
        clock.runUntilIdle();
        clock.advance(platform::seconds(2));
        EXPECT_TRUE(host->calls.empty());
    }
}

// Back tapped, then gone in the same main-queue turn: dismissed, the screen tears down as it
// disappears, before the queued cancel runs; dropped without disappearing, it tears down right after
// that cancel has reported to the server. The host hears nothing either way.
TEST_F(ScreenTest, GoneInTheTurnOfItsBackTapTheTeardownKeepsItsPlaceAgainstTheCancel) {
    using Calls = std::vector<std::string>;
    for (bool dismissed : {true, false}) {
        SCOPED_TRACE(dismissed ? "dismissed" : "dropped");
        SetUp();
        present();
        engine->calls.clear();
        ASSERT_TRUE(screen->btnBackRight()->tap());
        if (dismissed) window->dismiss();
        window.reset();
        screen.reset();
        clock.runUntilIdle();
        // The engine's stopSession() runs once; a later call does nothing.
        auto& calls = engine->calls;
        const auto firstTeardown = std::find(calls.begin(), calls.end(), "stopSession");
        ASSERT_NE(firstTeardown, calls.end());
        calls.erase(std::remove(std::next(firstTeardown), calls.end(), "stopSession"), calls.end());
        EXPECT_EQ(calls, dismissed ? (Calls{"cancel", "stopSession", "reportFailure userCanceled"})
                                   : (Calls{"cancel", "reportFailure userCanceled", "stopSession"}));
        EXPECT_TRUE(host->calls.empty());
    }
}

// Dismissed before any outcome: the session is torn down and the host hears nothing.
TEST_F(ScreenTest, DismissedBeforeAnOutcomeTearsDownAndReportsNothing) {
    present();
    EXPECT_TRUE(platform::Application::shared().isIdleTimerDisabled());
    window->dismiss();
    clock.runUntilIdle();
    EXPECT_EQ(engine->count("stopSession"), 1);
    EXPECT_FALSE(platform::Application::shared().isIdleTimerDisabled());
    EXPECT_FALSE(screen->audioPlayer());
    platform::Application::shared().resignActive();  // no longer observed
    clock.runUntilIdle();
    EXPECT_TRUE(host->calls.empty());
    EXPECT_EQ(engine->count("reportFailure appGoesToBackground"), 0);
}

// Shown again after it disappeared, and told it will appear twice in a row: every appearance step
// runs again, and each notification reaches the screen once.
TEST_F(ScreenTest, ASecondAppearanceObservesOnceAndStartsTheEngineAgain) {
    present();
    window->dismiss();
    window->present(screen);
    clock.runUntilIdle();
    screen->viewWillAppear(false);  // an appearance that began again before it ended
    clock.runUntilIdle();
    EXPECT_EQ(engine->count("createSession front"), 3);
    EXPECT_EQ(engine->count("start"), 2);
    EXPECT_EQ(screen->cameraView()->layer().sublayers().front(), engine->captureVideoPreviewLayer());

    platform::Application::shared().resignActive();
    platform::Application::shared().terminate();
    clock.runUntilIdle();
    EXPECT_EQ(screen->resignActiveCalls, 1);
    EXPECT_EQ(screen->terminateCalls, 1);
    EXPECT_EQ(engine->count("reportFailure appGoesToBackground"), 1);
    EXPECT_EQ(host->calls, std::vector<std::string>{"aborted appGoesToBackground none none"});
}

// The engine's own start reports its connection exception after a teardown: on a second appearance
// that is the one outcome the host hears.
TEST_F(ScreenTest, ASecondAppearanceReportsTheEnginesConnectionException) {
    present();
    window->dismiss();
    window->present(screen);
    clock.runUntilIdle();
    engineScreen()->MVLivenessManagerException(MVLivenessException::connection, std::nullopt);
    platform::Application::shared().resignActive();
    clock.runUntilIdle();
    EXPECT_EQ(host->calls, std::vector<std::string>{"aborted connectionError none none"});
}

}  // namespace
}  // namespace vivacore::test
