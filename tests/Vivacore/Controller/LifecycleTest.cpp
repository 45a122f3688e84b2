// The screen's lifecycle steps over a fake engine: loading, appearing, becoming visible, layout and
// disappearing; sound and orientation.
#include <filesystem>
#include <fstream>

#include "Platform/App/Application.h"
#include "Platform/App/AudioSession.h"
#include "Platform/App/Bundle.h"
#include "Platform/App/Device.h"
#include "tests/Vivacore/Controller/ScreenFixture.h"

namespace vivacore::test {
namespace {

namespace fs = std::filesystem;

// Presents a screen built over a fake engine, moves time by hand and checks what the screen did to
// the engine, the audio session, the idle timer and the device orientation. The fake keeps its
// calls as strings, so a test can compare their exact order. Work that the screen queues waits
// until the clock is run, which lets a test look at the state before and after it. The last test
// group without the fixture builds its own screen, because the bundle has to be replaced first.
// Application, device and recorded sound events are shared by the whole process, so tests clear or
// restore what they change.
TEST_F(ScreenTest, LoadingAppearingAndBecomingVisible) {
    screen->customization.setLoaderColor({1, 0, 0, 1});
    EXPECT_EQ(screen->supportedInterfaceOrientations(), platform::InterfaceOrientationMask::portrait);
    EXPECT_TRUE(screen->prefersStatusBarHidden());
    EXPECT_EQ(screen->modalPresentationStyle(), platform::ModalPresentationStyle::fullScreen);
    EXPECT_TRUE(engine->calls.empty()) << "nothing before the screen appears";

    window = std::make_shared<platform::Window>(platform::Size{375, 812});
    window->present(screen);
    auto loader = screen->activityIndicator();
    EXPECT_EQ(loader->transform(), platform::AffineTransform::scale(2, 2));
    EXPECT_EQ(loader->color(), (platform::Color{1, 0, 0, 1}));
    EXPECT_TRUE(loader->isAnimating());
    EXPECT_TRUE(screen->audioPlayer()) << "the chime is in the bundle";
    EXPECT_EQ(platform::AudioSession::sharedInstance().category(), platform::AudioSession::Category::playAndRecord);
    EXPECT_EQ(platform::AudioSession::sharedInstance().categoryOptions(), platform::AudioSession::defaultToSpeaker);
    EXPECT_TRUE(platform::Application::shared().isIdleTimerDisabled());
    // The exact list also proves that the engine has not been started yet: that call is still
    // queued and comes only when the clock runs below.
    EXPECT_EQ(engine->calls, (std::vector<std::string>{"setDelegate", "createSession front"}));
    auto& cameraLayers = screen->cameraView()->layer().sublayers();
    ASSERT_FALSE(cameraLayers.empty());
    EXPECT_EQ(cameraLayers.front(), engine->captureVideoPreviewLayer()) << "below every other layer";

    clock.runUntilIdle();
    EXPECT_EQ(engine->calls.back(), "start");
    EXPECT_EQ(topText(), screen->customization.initialAlignFaceText());
    EXPECT_EQ(screen->cameraView()->alpha(), 1) << "model values change at once";
    EXPECT_EQ(loader->alpha(), 0);
    EXPECT_TRUE(loader->isAnimating()) << "until the fade ends";
    // The loader's alpha is already 0, but its spinning ends with the fade, so time must really
    // pass: it still spins at 0 s and has stopped by 0.51 s.
    clock.advance(platform::seconds(0.51));
    EXPECT_FALSE(loader->isAnimating());
    const auto camera = screen->cameraView()->frame();
    // The preview layer is a sublayer of the camera view, so its frame is in that view's own
    // coordinates: origin 0,0 wherever the view itself lies.
    EXPECT_EQ(engine->captureVideoPreviewLayer()->frame(), (platform::Rect{0, 0, camera.width(), camera.height()}));
    EXPECT_EQ(camera.width(), 375);
}

TEST_F(ScreenTest, TheBackCameraOptionChoosesTheCamera) {
    screen->customization.setDisplayBackCamera(true);
    present();
    EXPECT_EQ(engine->count("createSession back"), 1);
}

// The orientation is forced to portrait unless the device already is; a refused write is dropped.
TEST_F(ScreenTest, OrientationIsForcedOnlyWhenNotPortrait) {
    auto& device = platform::Device::current();
    struct Case {
        platform::DeviceOrientation orientation;
        // How far the device's write count must rise during one presentation.
        int writes;
    };
    for (const Case c :
         {Case{platform::DeviceOrientation::portrait, 0}, Case{platform::DeviceOrientation::unknown, 1},
          Case{platform::DeviceOrientation::landscapeLeft, 1}, Case{platform::DeviceOrientation::faceUp, 1},
          Case{platform::DeviceOrientation::portraitUpsideDown, 1}}) {
        SCOPED_TRACE(static_cast<int>(c.orientation));
        device.setOrientation(c.orientation);
        // Only the faceUp case refuses writes. It still expects 1, so the count covers attempts,
        // and a refusal must not lead to a second try.
        device.setRefusesOrientationWrites(c.orientation == platform::DeviceOrientation::faceUp);
        // Read after the test's own setOrientation, so that the difference holds only what
        // presenting the screen adds.
        const int before = device.orientationWriteCount();
        auto w = std::make_shared<platform::Window>(platform::Size{375, 812});
        w->present(screen);
        EXPECT_EQ(device.orientationWriteCount() - before, c.writes);
        w->dismiss();
        // The same screen is presented again in the next case, so work left over from this one is
        // run first.
        clock.runUntilIdle();
    }
    // The device is shared by the process; later tests need it upright and accepting writes again.
    device.setRefusesOrientationWrites(false);
    device.setOrientation(platform::DeviceOrientation::portrait);
}

// A bundle without the chime: completions and success vibrate without sound, the host still hears.
TEST(ScreenWithoutSound, VibratesAloneAndStillReports) {
    platform::test::ManualClockScope clock;
    // The process id keeps test processes that run at the same time out of each other's folder.
    const fs::path folder = fs::temp_directory_path() / ("vivacore-no-sound-" + std::to_string(::getpid()));
    // A folder left by an earlier run would make the copy throw, since fs::copy does not overwrite
    // existing files by default.
    fs::remove_all(folder);
    fs::copy(fs::path(MV_SOURCE_DIR) / "Vivacore" / "Resources", folder);
    fs::remove(folder / "mv_v_sound.wav");
    fs::remove(folder / "Assistant-SemiBold.ttf");  // registered from the real bundle only
    // Set before the screen exists, so the chime is missing whenever the screen looks for it.
    platform::Bundle::overridePath("Vivacore", folder.string());
    platform::SystemSound::clearRecordedEvents();
    platform::AudioPlayer::clearRecordedEvents();
    {
        // The inner scope releases window, host, screen and engine before the bundle path is
        // changed again and the folder deleted.
        auto engine = std::make_shared<FakeEngine>(screenParams());
        auto screen = std::make_shared<ScreenUnderTest>(screenParams(), engine);
        auto host = std::make_shared<RecordingHost>();
        screen->delegate = host;
        auto window = std::make_shared<platform::Window>(platform::Size{375, 812});
        window->present(screen);
        clock.runUntilIdle();
        EXPECT_FALSE(screen->audioPlayer());
        engine->screen()->MVLivenessManagerOnTaget(MVLivenessTarget::center, 0, 1.0f);
        engine->screen()->MVLivenessManagerSucceeded(faceImage());
        clock.runUntilIdle();
        // Success reaches the host after a delay, not in the same turn; 1.2 s of clock time is
        // enough for it.
        clock.advance(platform::seconds(1.2));
        EXPECT_EQ(host->calls, std::vector<std::string>{"succeeded 4x2"});
        // One vibration comes from the completed target and one from the success. Each leaves two
        // events, the vibration and its disposal: 2 x 2 = 4.
        EXPECT_EQ(platform::SystemSound::recordedEvents().size(), 4u) << "two vibrations, each disposed";
        EXPECT_TRUE(platform::AudioPlayer::recordedEvents().empty());
        window->dismiss();
    }
    platform::Bundle::overridePath("Vivacore", "");
    fs::remove_all(folder);
}

TEST_F(ScreenTest, TerminateRemovesTheObservers) {
    present();
    platform::Application::shared().terminate();
    EXPECT_FALSE(platform::Application::shared().isIdleTimerDisabled());
    // Resigning active normally aborts the session and tells the host. After terminate the screen
    // no longer listens, so the host's list stays empty.
    platform::Application::shared().resignActive();
    clock.runUntilIdle();
    EXPECT_TRUE(host->calls.empty());
}

TEST_F(ScreenTest, DisappearingStopsTheSoundAndDropsThePlayer) {
    present();
    engineScreen()->MVLivenessManagerOnTaget(MVLivenessTarget::center, 0, 1.0f);
    ASSERT_TRUE(screen->audioPlayer()->isPlaying());
    window->dismiss();
    EXPECT_FALSE(screen->audioPlayer());
    // The player is gone by now, so the stop can be seen only in the recorded events.
    EXPECT_EQ(platform::AudioPlayer::recordedEvents().back().kind, platform::AudioPlayer::Event::Kind::stop);
}

}  // namespace
}  // namespace vivacore::test
