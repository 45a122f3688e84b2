// The camera side over a FakeSocket: the back-camera pipeline and its failures, focus, the frame
// gates, the one frame in flight and its acknowledgement time-outs. Frames are handed to the engine by
// the test thread, which plays "sampleBufferQueue".
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "Platform/Capture/CaptureDeviceInput.h"
#include "Platform/Capture/CaptureSession.h"
#include "Platform/Capture/SyntheticCamera.h"
#include "Platform/Capture/VideoPreviewLayer.h"
#include "Platform/Graphics/Image.h"
#include "tests/Textavia/Manager/EngineFixture.h"

using nlohmann::json;

namespace textavia::test {
namespace {

using platform::CaptureDevice;
using platform::CaptureDeviceCapabilities;
using platform::CaptureDevicePosition;
using Calls = std::vector<std::string>;

using platform::test::addCamera;

class CameraTest : public platform::test::CameraTestBase<EngineTest> {
  protected:
    // An engine over a back camera, started, the session opened and the lens settled.
    void open(const std::function<void(CaptureDeviceCapabilities&)>& tweak = {}) {
        camera = addCamera("back", CaptureDevicePosition::back, tweak);
        makeEngine();
        engine->createSession();
        startOpenWithHandFedFrames();
    }
    void frame(bool ready = true) { frameOfSize(1280, 720, ready); }
    std::vector<FakeSocket::Sent> frameEmits() { return emitsOf({"frameRequest"}); }
    size_t framesSent() { return frameEmits().size(); }

    std::shared_ptr<CaptureDevice> camera;
};

TEST_F(CameraTest, PipelineTakesTheDefaultBackCameraAt1280x720InLandscapeRight) {
    addCamera("front", CaptureDevicePosition::front);
    const auto back = addCamera("back-1", CaptureDevicePosition::back);
    addCamera("back-2", CaptureDevicePosition::back);
    makeEngine();
    const auto before = engine->captureVideoPreviewLayer();
    EXPECT_FALSE(before->session());
    engine->createSession();
    EXPECT_EQ(calls(), Calls{});
    const auto layer = engine->captureVideoPreviewLayer();
    EXPECT_NE(layer, before);
    EXPECT_EQ(pipelineCamera(), back);
    EXPECT_EQ(captureSession()->sessionPreset(), platform::SessionPreset::hd1280x720);
    EXPECT_FALSE(captureSession()->isRunning());  // started by start() only
    const auto output = captureSession()->outputs().at(0);
    EXPECT_EQ(output->videoSettings().pixelFormatType, platform::kPixelFormatType_32BGRA);
    EXPECT_TRUE(output->alwaysDiscardsLateVideoFrames());
    EXPECT_EQ(output->connection(platform::MediaType::video)->videoOrientation(),
              platform::VideoOrientation::landscapeRight);
    EXPECT_EQ(layer->videoGravity(), platform::LayerVideoGravity::resizeAspectFill);
    ASSERT_TRUE(layer->connection());
    EXPECT_EQ(layer->connection()->videoOrientation(), platform::VideoOrientation::landscapeRight);
    EXPECT_EQ(back->autoFocusRangeRestriction(), platform::AutoFocusRangeRestriction::near);
    EXPECT_EQ(back->focusMode(), platform::FocusMode::autoFocus);

    engine->start();
    EXPECT_TRUE(captureSession()->isRunning());
    EXPECT_EQ(back->focusPointOfInterest(), (platform::DevicePoint{0.5, 0.5}));
    engine->stopSession();
    EXPECT_FALSE(captureSession()->isRunning());
}

TEST_F(CameraTest, EachCameraFailureIsReportedOnceWithItsDescriptionAndStopsNothing) {
    using Faults = platform::CaptureSession::Faults;
    struct Row {
        const char* name;
        std::function<void()> cameras;
        Calls expected;
        Faults faults = {};
        bool builtToTheEnd = false;  // the failure is the last step's
    };
    const auto backCamera = [] { addCamera("back", CaptureDevicePosition::back); };
    const std::vector<Row> rows = {
        {"no camera", [] {}, {"exception camera could not load back camera"}},
        {"only a front camera",
         [] { addCamera("front", CaptureDevicePosition::front); },
         {"exception camera could not load back camera"}},
        {"no device input",
         [] { addCamera("denied", CaptureDevicePosition::back, [](auto& caps) { caps.accessDenied = true; }); },
         {"exception camera"}},
        {"input refused", backCamera, {"exception camera"}, {.refuseInputs = true}},
        {"output refused", backCamera, {"exception camera"}, {.refuseOutputs = true}},
        {"no video connection", backCamera, {"exception camera"}, {.noOutputConnection = true}, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CaptureDevice::removeAllDevices();
        row.cameras();
        delegate = std::make_shared<RecordingDelegate>();
        platform::CaptureSession::setFaultsOfNewSessions(row.faults);
        makeEngine();
        platform::CaptureSession::setFaultsOfNewSessions({});
        engine->createSession();
        // Called directly, before createSession() returns.
        EXPECT_EQ(delegate->calls(), row.expected);
        engine->createSession();
        EXPECT_EQ(calls(), row.expected);
        EXPECT_TRUE(engine->delegateCalled());
        EXPECT_EQ(engine->captureVideoPreviewLayer()->session() != nullptr, row.builtToTheEnd);
        EXPECT_FALSE(engine->finishSession());
        EXPECT_EQ(socket().disconnects(), 0);
        EXPECT_EQ(socket().sent().size(), 0u);  // no "report_failure"
    }
}

TEST_F(CameraTest, ALockFailureSkipsTheFocusSettingsAndReportsNothing) {
    const auto held =
        addCamera("back", CaptureDevicePosition::back, [](auto& caps) { caps.configurationLockFails = true; });
    makeEngine();
    engine->createSession();
    engine->start();
    engine->focus();
    EXPECT_EQ(calls(), Calls{});
    EXPECT_EQ(held->autoFocusRangeRestriction(), platform::AutoFocusRangeRestriction::none);
    EXPECT_EQ(held->focusRequestCount(), 0);
    EXPECT_TRUE(captureSession()->isRunning());
}

TEST_F(CameraTest, FramesGoOutOneAtATimeAsJPEGAt1280x720OnlyWhileTheGatesAreOpen) {
    camera = addCamera("back", CaptureDevicePosition::back);
    makeEngine();
    engine->createSession();
    captureSession()->outputs().at(0)->setSampleBufferDelegate({}, nullptr);
    engine->start();
    clock.advance(platform::seconds(1));
    frame();  // before "onInitLibrary"
    EXPECT_EQ(framesSent(), 0u);
    socket().deliver("onInitLibrary");
    clock.runUntilIdle();
    frame(false);  // data not ready
    EXPECT_EQ(framesSent(), 0u);

    frame();
    ASSERT_EQ(framesSent(), 1u);
    const auto sent = frameEmits()[0];
    EXPECT_TRUE(sent.withAck);
    EXPECT_EQ(sent.ackTimeout, 10.0);
    ASSERT_EQ(sent.items.size(), 1u);
    ASSERT_TRUE(sent.items[0].is_binary());
    const auto jpeg = platform::Image::decode(sent.items[0].get_binary());
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(std::make_pair(jpeg->width(), jpeg->height()), std::make_pair(1280, 720));
    EXPECT_EQ(engine->processCount(), 1);

    frame();  // in flight: dropped
    EXPECT_EQ(framesSent(), 1u);
    socket().acknowledge("frameRequest", json::array());  // no items: the slot is free, nothing counted
    EXPECT_EQ(engine->processCount(), 0);
    frame();
    EXPECT_EQ(framesSent(), 2u);
    socket().acknowledge("frameRequest", json::array({"ok", 1}));

    // The lens adjusting: dropped, the slot stays free.
    engine->focus();
    frame();
    EXPECT_EQ(framesSent(), 2u);
    EXPECT_EQ(engine->processCount(), 0);
    clock.advance(platform::seconds(0.5));
    frame();
    EXPECT_EQ(framesSent(), 3u);
    socket().acknowledge("frameRequest", json::array({json::object()}));

    // A buffer without pixels: dropped, slot freed.
    engine->captureOutput(output_, platform::SampleBuffer(nullptr, clock.clock().now()), connection_);
    EXPECT_EQ(engine->processCount(), 0);

    engine->reportFailure("stop");  // frames stop as the report goes out
    frame();
    EXPECT_EQ(framesSent(), 3u);
    EXPECT_EQ(calls(), Calls{"start"});
}

TEST_F(CameraTest, TheFirstFrameCancelsTheWatchdogForGoodEvenAfterARepeatedOnInitLibrary) {
    open();
    frame();
    EXPECT_FALSE(engine->watchdogArmed());
    socket().acknowledge("frameRequest");
    socket().deliver("onInitLibrary");
    clock.advance(platform::seconds(10));
    EXPECT_EQ(calls(), (Calls{"start", "start"}));
    EXPECT_FALSE(engine->finishSession());
}

TEST_F(CameraTest, RefocusWhenMoreThanFourSecondsPassedSinceTheLastFocus) {
    open();
    frame();  // in flight from here on: the refocus runs before the slot is tested
    const int base = camera->focusRequestCount();
    clock.advance(platform::seconds(3));  // 4 s since start() focused: equal does not refocus
    frame();
    EXPECT_EQ(camera->focusRequestCount(), base);
    clock.advance(platform::seconds(0.01));
    frame();
    EXPECT_EQ(camera->focusRequestCount(), base + 1);
    frame(false);  // a frame whose data is not ready never gets that far
    clock.advance(platform::seconds(5));
    frame(false);
    EXPECT_EQ(camera->focusRequestCount(), base + 1);
}

TEST_F(CameraTest, ACameraWithoutPointOfInterestIsRefocusedOnceEveryFourSecondsAndFramesKeepFlowing) {
    // focus() sets no stamp for it, so the frame loop's refocus renews the stamp itself: refocused on
    // every frame, the lens (0.3 s to settle) would never stop adjusting and no frame would go out.
    open([](auto& caps) { caps.focusPointOfInterestSupported = false; });
    const int base = camera->focusRequestCount();
    for (int i = 0; i < 30 * 9; ++i) {  // 9 s of frames at 30 per second, each acknowledged
        clock.advance(platform::seconds(1.0 / 30));
        frame();
        socket().acknowledge("frameRequest");
    }
    EXPECT_EQ(camera->focusRequestCount(), base + 2);  // 4 s after start(), then 4 s after that
    EXPECT_GT(framesSent(), 200u);
    EXPECT_EQ(calls(), Calls{"start"});
    // The screen's tap and start() still focus by focus()'s own rules.
    engine->focus();
    EXPECT_EQ(camera->focusRequestCount(), base + 3);
}

TEST_F(CameraTest, TheSecondMissedAcknowledgementEndsTheSessionHoweverManyFramesLieBetween) {
    open();
    frame();
    socket().acknowledge("frameRequest", json::array({"NO ACK"}));
    EXPECT_EQ(engine->timeoutCount(), 1);
    EXPECT_EQ(engine->processCount(), 0);
    for (int i = 0; i < 3; ++i) {
        frame();
        socket().acknowledge("frameRequest", json::array({"NO ACKS"}));  // not the time-out
    }
    EXPECT_EQ(engine->timeoutCount(), 1);
    EXPECT_EQ(calls(), Calls{"start"});
    frame();
    socket().acknowledge("frameRequest", json::array({"NO ACK"}));
    EXPECT_TRUE(engine->finishSession());
    EXPECT_EQ(calls(), (Calls{"start", "exception connection frameRequest timeout"}));
    const auto last = socket().sent().back();
    EXPECT_EQ(last.event, "report_failure");
    EXPECT_EQ(last.items, json::array({{{"error_message", "stopAfterTimeout: frameRequest timeout"}}}));
    EXPECT_EQ(framesSent(), 5u);
    socket().acknowledge("report_failure");
    EXPECT_TRUE(tornDown());
}

TEST_F(CameraTest, AFrameThatFindsNoClientIsDroppedAfterAStopAndEndsTheSessionOtherwise) {
    // The stop and the client's drop come while frames are being encoded (milliseconds each), so that
    // frames pass the gates before the stop and find no client after it.
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(round);
        delegate = std::make_shared<RecordingDelegate>();
        CaptureDevice::removeAllDevices();
        open();
        std::atomic<bool> stopped{false};
        std::thread capture([&] {
            for (int i = 0; i < 50 && !stopped; ++i) {
                frame();
                socket().acknowledge("frameRequest");
            }
        });
        while (framesSent() == 0) std::this_thread::yield();  // frames flow
        std::this_thread::sleep_for(std::chrono::microseconds(700 * (round % 10)));
        engine->stopSession();
        engine->disconnectSocket();
        stopped = true;
        capture.join();
        frame();
        EXPECT_EQ(calls(), Calls{"start"});
    }

    delegate = std::make_shared<RecordingDelegate>();
    CaptureDevice::removeAllDevices();
    open();
    engine->disconnectSocket();  // the client dropped while the session runs
    frame();
    EXPECT_EQ(calls(), (Calls{"start", "exception connection captureOutput(), socketManager is nil"}));
    EXPECT_EQ(engine->processCount(), 1);  // the slot stays taken: the session is ending
}

}  // namespace
}  // namespace textavia::test
