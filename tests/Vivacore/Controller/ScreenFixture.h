/*
 * Places the liveness screen between a fake engine and a recording host, so a test can drive one
 * side and read what comes out on the other. SetUp() wires the three together, and present() must
 * follow before callbacks are played, as it shows the screen and lets its first work finish. A
 * test then calls the screen through the engine's delegate and moves the manual clock to release
 * queued or delayed work. Results are read as lines of text in the two call lists, or as counts of
 * recorded sound events.
 */
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/App/AudioPlayer.h"
#include "Platform/App/SystemSound.h"
#include "Platform/Capture/VideoPreviewLayer.h"
#include "Platform/Dispatch/TaskQueue.h"
#include "Platform/Graphics/Image.h"
#include "Platform/Net/URL.h"
#include "Platform/UI/ActivityIndicatorView.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/Window.h"
#include "Vivacore/Controller/MVLivenessVC.h"
#include "Vivacore/Controller/MVLivenessVCInternals.h"
#include "Vivacore/Manager/MVLivenessManager.h"
#include "Vivacore/Views/MVBackArrowView.h"
#include "Vivacore/Views/MVDirectionSignView.h"
#include "Vivacore/Views/MVLivenessProgressCircleView.h"
#include "Vivacore/Views/MVLivenessSuccessSign.h"
#include "tests/Support/ManualClockScope.h"

namespace vivacore::test {

// The engine seen from the screen: every call the screen makes is recorded; the test plays the
// engine's side through `screen()`. cancel() behaves as the engine's: one claim, then one
// main-queue turn later the "userCanceled" report and the canceled requirement.
class FakeEngine : public MVLivenessManager {
  public:
    explicit FakeEngine(const MVLivenessConnectionParams& params)
        : MVLivenessManager(params), preview_(platform::VideoPreviewLayer::create()) {}

    // Held weakly, so the fake never keeps a screen alive and tests can watch it being destroyed.
    void setDelegate(std::weak_ptr<MVLivenessManagerDelegate> delegate) override {
        delegate_ = std::move(delegate);
        calls.push_back("setDelegate");
    }
    void createSession(bool frontCamera) override {
        calls.push_back(frontCamera ? "createSession front" : "createSession back");
        // The flag is tested first, so a working camera leaves the claim untouched. A failure
        // takes the claim and calls the screen before createSession() returns; a later cancel() is
        // then recorded but reports nothing.
        if (cameraFails && !claimed.exchange(true)) {
            if (auto d = delegate_.lock()) d->MVLivenessManagerException(MVLivenessException::camera, cameraText);
        }
    }
    std::shared_ptr<platform::VideoPreviewLayer> captureVideoPreviewLayer() const override { return preview_; }
    void start() override { calls.push_back("start"); }
    void stopSession() override { calls.push_back("stopSession"); }
    void reportFailure(const std::string& text) override { calls.push_back("reportFailure " + text); }
    void cancel() override {
        // Recorded before the claim is checked: two taps give two "cancel" entries but one
        // "reportFailure userCanceled".
        calls.push_back("cancel");
        if (claimed.exchange(true)) return;
        // The posted work must not prolong the engine's life; if the engine is gone by then,
        // neither the report nor the callback happens.
        std::weak_ptr<FakeEngine> weak = std::static_pointer_cast<FakeEngine>(shared_from_this());
        platform::mainQueue()->post([weak] {
            auto self = weak.lock();
            if (!self) return;
            // The report does not depend on the screen: the delegate is locked only now, so a
            // screen destroyed since the tap misses the callback while the report is still
            // recorded.
            self->reportFailure("userCanceled");
            if (auto d = self->delegate_.lock()) d->MVLivenessManagerCanceled();
        });
    }

    // The screen as the engine's delegate; null once it is gone.
    std::shared_ptr<MVLivenessManagerDelegate> screen() const { return delegate_.lock(); }
    // Matches whole entries, so "reportFailure" alone does not count "reportFailure userCanceled".
    int count(const std::string& call) const { return static_cast<int>(std::count(calls.begin(), calls.end(), call)); }

    std::vector<std::string> calls;
    // Read in createSession(), so it has to be set before present().
    bool cameraFails = false;
    std::optional<std::string> cameraText;
    // Taken by cancel() or a camera failure and not given back. Outcomes a test plays straight on
    // the delegate leave it false, so a cancel() after them still reports.
    std::atomic<bool> claimed{false};

  private:
    std::weak_ptr<MVLivenessManagerDelegate> delegate_;
    std::shared_ptr<platform::VideoPreviewLayer> preview_;
};

// The screen with its state open to the tests.
class ScreenUnderTest : public MVLivenessVC {
  public:
    // The pass key opens the constructor that accepts a ready engine, which lets the fake in
    // without going through make().
    ScreenUnderTest(const MVLivenessConnectionParams& params, std::shared_ptr<MVLivenessManager> engine)
        : MVLivenessVC(MVLivenessVCInternals::passKey(), params, std::move(engine)) {}
    using MVLivenessVC::audioPlayer;
    using MVLivenessVC::delegateCalled;
    using MVLivenessVC::resetUI;
    using MVLivenessVC::UIState;
    using MVLivenessVC::uiState;
    using MVLivenessVC::updateStatusLable;

    // Counted: how often each observed notification reached the screen.
    void appWillResignActive(const platform::Notification* n) override {
        // Counted ahead of the base call, so a notification the screen ignores is counted too.
        ++resignActiveCalls;
        MVLivenessVC::appWillResignActive(n);
    }
    void appWillTerminate(const platform::Notification* n) override {
        ++terminateCalls;
        MVLivenessVC::appWillTerminate(n);
    }
    int resignActiveCalls = 0;
    int terminateCalls = 0;
};

// Every host call as one line: "succeeded 4x2", "aborted userCanceled none none", "completed".
class RecordingHost : public MVLivenessVCDelegate {
  public:
    void livenessSucceeded(MVLivenessVC&, platform::Image faceImage) override {
        calls.push_back("succeeded " + size(faceImage));
    }
    void livenessAborted(MVLivenessVC&, MVLivenessAbortReason reason, std::optional<platform::Image> image,
                         std::optional<std::string> text) override {
        // The order is reason, image size, text, with "none" for a missing part: a server error
        // without an image gives "aborted serverError none Bad frame".
        calls.push_back("aborted " + description(reason) + " " + (image ? size(*image) : "none") + " " +
                        text.value_or("none"));
    }
    void livenessCompleted(MVLivenessVC&) override { calls.push_back("completed"); }

    static std::string size(const platform::Image& image) {
        return std::to_string(image.width()) + "x" + std::to_string(image.height());
    }
    std::vector<std::string> calls;
};

inline platform::Image faceImage(int w = 4, int h = 2) {
    // Four bytes a pixel: the default 4x2 image takes 32 bytes in rows of 16. Unequal sides make
    // swapped dimensions show up in the recorded size.
    std::vector<std::uint8_t> px(static_cast<size_t>(w * h * 4), 0x80);
    return platform::Image::copyOf(px.data(), w, h, static_cast<size_t>(w * 4));
}

inline MVLivenessConnectionParams screenParams() {
    return MVLivenessConnectionParams(*platform::URL::make("http://127.0.0.1:9"), "case-1");
}

// A screen over a FakeEngine in a phone-sized window, on the manual clock.
class ScreenTest : public ::testing::Test {
  public:
    void SetUp() override {
        // Both event lists are static and outlive a test, so without clearing them vibrations()
        // and sounds() would include earlier tests.
        platform::SystemSound::clearRecordedEvents();
        platform::AudioPlayer::clearRecordedEvents();
        engine = std::make_shared<FakeEngine>(screenParams());
        screen = std::make_shared<ScreenUnderTest>(screenParams(), engine);
        host = std::make_shared<RecordingHost>();
        // The screen holds its delegate weakly; the fixture's own pointer keeps the host alive.
        screen->delegate = host;
    }
    void TearDown() override {
        // The window is null when a test never presented or already released it. Dismissing comes
        // first so the screen can disappear while it still exists, and the queue is drained last,
        // with engine and host still alive.
        if (window) window->dismiss();
        window.reset();
        screen.reset();
        clock.runUntilIdle();
    }

    // Presents the screen and lets it become visible and its first fades end.
    void present() {
        window = std::make_shared<platform::Window>(platform::Size{375, 812});
        window->present(screen);
        clock.runUntilIdle();
        clock.advance(platform::seconds(0.6));
    }
    MVLivenessManagerDelegate& reactions() { return *engine->screen(); }

  public:
    // The result owns the screen while it is held, so a test that destroys the screen must not
    // keep it. It is null before setDelegate() and after the screen is gone.
    std::shared_ptr<MVLivenessManagerDelegate> engineScreen() const { return engine->screen(); }

  public:
    int vibrations() const {
        int n = 0;
        for (const auto& e : platform::SystemSound::recordedEvents()) {
            // The comparison adds 1 or 0, so other sounds and events other than play are left out.
            n += e.sound == platform::kSystemSoundIDVibrate && e.kind == platform::SystemSound::Event::Kind::play;
        }
        return n;
    }
    int sounds() const {
        int n = 0;
        for (const auto& e : platform::AudioPlayer::recordedEvents())
            n += e.kind == platform::AudioPlayer::Event::Kind::play;
        return n;
    }
    // The marker tells a label without text from one whose text is empty.
    std::string topText() const { return screen->lblToastTop()->text().value_or("<none>"); }
    std::string bottomText() const { return screen->lblToastBottom()->text().value_or("<none>"); }

    // Declared first, so it is destroyed last, after the window, host, screen and engine that may
    // still use its queue.
    platform::test::ManualClockScope clock;
    std::shared_ptr<FakeEngine> engine;
    std::shared_ptr<ScreenUnderTest> screen;
    std::shared_ptr<RecordingHost> host;
    std::shared_ptr<platform::Window> window;
};

}  // namespace vivacore::test
