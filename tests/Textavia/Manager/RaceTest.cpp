// Outcome and teardown races between the main, handler and capture queues (meant for ThreadSanitizer).
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "Platform/Capture/CaptureSession.h"
#include "Platform/Capture/SyntheticCamera.h"
#include "Platform/Capture/VideoPreviewLayer.h"
#include "tests/Textavia/Manager/EngineFixture.h"

using nlohmann::json;

namespace textavia::test {
namespace {

using Calls = std::vector<std::string>;

// Keeps one synthetic camera named "back" registered for each test and holds a ready-made picture,
// so a test can play every queue itself: frames through frame(), server events through the fake
// socket, time through the manual clock. Threads in the tests then race these against each other.
class RaceTest : public LogFileTest {
  protected:
    void SetUp() override {
        LogFileTest::SetUp();
        // The device registry is shared by the whole process, so it is emptied first; otherwise a
        // camera left by an earlier test could be picked instead of "back".
        platform::CaptureDevice::removeAllDevices();
        platform::CaptureDeviceCapabilities caps;
        caps.uniqueID = "back";
        caps.focusAdjustDuration = platform::seconds(0);
        platform::CaptureDevice::registerDevice(platform::SyntheticCamera::create(caps));
    }
    void TearDown() override {
        LogFileTest::TearDown();
        platform::CaptureDevice::removeAllDevices();
    }
    // An open session over the camera, whose own frames are switched off: the test hands them in.
    void open(bool logToFile = false) {
        auto params =
            MVTessalOCRConnectionParams(*platform::URL::make("http://127.0.0.1:9"), "case-1", MVOCRService::israeliId);
        params.secure = false;
        params.logToFile = logToFile;
        delegate = std::make_shared<RecordingDelegate>();
        makeEngine(params);
        engine->createSession();
        // The output exists only after createSession(). Taking its delegate away before start()
        // means that no camera frame can reach the engine by itself, so the frame counts below
        // depend on frame() alone.
        engine->captureVideoPreviewLayer()->session()->outputs().at(0)->setSampleBufferDelegate({}, nullptr);
        engine->start();
        // This event opens the session and brings the delegate's "start", which is why the
        // expected calls below begin with it.
        socket().deliver("onInitLibrary");
        clock.runUntilIdle();
    }
    // Calls the engine directly, so the frame is handled on whichever thread calls this. The time
    // stamp comes from the manual clock, like the engine's time-outs.
    void frame() { engine->captureOutput(output_, platform::SampleBuffer(frame_, clock.clock().now()), connection_); }
    long sentCount(const std::string& event) {
        const auto names = socket().sentNames();
        return std::count(names.begin(), names.end(), event);
    }

    const std::shared_ptr<platform::PixelBuffer> frame_ = platform::SyntheticCamera::pattern(0, 1280, 720);
    platform::VideoDataOutput output_;
    platform::CaptureConnection connection_;
};

TEST_F(RaceTest, AResultArrivingWhileAFrameIsEncodedWins) {
    for (int round = 0; round < 20; ++round) {
        open();
        std::thread capture([&] {
            frame();
            frame();
        });
        // The pause grows by 500 microseconds a round, from 0 to 9.5 ms, so the result lands
        // before, during or after the handling of the two frames.
        std::this_thread::sleep_for(std::chrono::microseconds(round * 500));
        socket().deliver("finalFrameResponse", json::array({{{"id", round}}}));
        capture.join();
        EXPECT_EQ(calls(), (Calls{"start", "succeeded {\"id\":" + std::to_string(round) + "}"}));
        EXPECT_TRUE(tornDown());
        // Nothing acknowledges a frame here, so the second one may not go out behind the first.
        // The count is 0 when the result came before either was sent.
        EXPECT_LE(sentCount("frameRequest"), 1);
    }
}

TEST_F(RaceTest, TheWatchdogAgainstTheFirstFrameEndsTheSessionOnlyWhenItCameFirst) {
    int timedOut = 0;
    for (int round = 0; round < 30; ++round) {
        open();
        // Stops just short of the three-second limit; the later step of 0.01 s brings the clock to
        // 3.009 s and sets the watchdog off.
        clock.advance(platform::seconds(2.999));
        std::thread capture([&] { frame(); });
        // From at once to well after the frame's encoding: both orders happen.
        std::this_thread::sleep_for(std::chrono::milliseconds(5 * (round % 10)));
        clock.advance(platform::seconds(0.01));
        capture.join();
        // Gives the loser of the race time to show itself: a late watchdog or a second outcome
        // would appear in the calls read next.
        clock.advance(platform::seconds(5));
        const auto got = calls();
        if (got.size() == 2) {
            // The watchdog came first: no frame went out, neither before it nor after it.
            ++timedOut;
            EXPECT_EQ(got[1], "exception camera Buffer timeout");
            EXPECT_EQ(sentCount("report_failure"), 1);
            EXPECT_EQ(sentCount("frameRequest"), 0);
        } else {
            // The frame went out first: the watchdog did nothing.
            EXPECT_EQ(got, Calls{"start"});
            EXPECT_EQ(sentCount("frameRequest"), 1);
            EXPECT_EQ(sentCount("report_failure"), 0);
            EXPECT_FALSE(engine->finishSession());
        }
        // After a frame went out the session is still open, so it is closed by hand before the
        // next open() makes another engine.
        engine->stopSession();
        engine->disconnectSocket();
    }
    // How often the watchdog wins depends on thread timing, so the number is recorded and not
    // asserted.
    RecordProperty("watchdogWon", timedOut);
}

TEST_F(RaceTest, TeardownFromFourQueuesAtOnceStopsOnceAndReportsOnce) {
    for (int round = 0; round < 20; ++round) {
        open(true);
        // Empties the log after open(), so the stop line counted at the end can only come from
        // this round.
        std::ofstream(docs_ / "log" / "case-1.txt", std::ios::trunc).close();
        frame();
        // One missed acknowledgement does not end the session. The frame after it leaves a new
        // acknowledgement pending, and the second miss, raised on the ack thread, is the one that
        // ends it.
        socket().acknowledge("frameRequest", json::array({"NO ACK"}));
        frame();
        std::thread handler([&] { socket().deliver("serverError", json::array({"s"})); });
        std::thread ack([&] { socket().acknowledge("frameRequest", json::array({"NO ACK"})); });
        std::thread capture([&] {
            frame();
            engine->stopSession();
            engine->disconnectSocket();
        });
        // The fourth contender is the test's own thread, playing the main queue.
        engine->cancelSession();
        handler.join();
        ack.join();
        capture.join();
        clock.advance(platform::seconds(1));
        // The clock has moved past the half second that the teardown waits for, so this
        // acknowledgement comes late. It must add neither an outcome nor a second stop.
        socket().acknowledge("report_failure");
        const auto got = calls();
        ASSERT_EQ(got.size(), 2u);
        // stopSession() and disconnectSocket() bring no outcome of their own, so the second call
        // names whichever of the other three contenders won.
        EXPECT_TRUE(got[1] == "canceled" || got[1] == "exception server s" ||
                    got[1] == "exception connection frameRequest timeout")
            << got[1];
        EXPECT_TRUE(tornDown());
        const auto lines = messages();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "MVTessalOCRManager - stopSession"), 1);
    }
}

TEST_F(RaceTest, DroppingTheEngineWhileFramesFlowLeavesNothingRunning) {
    for (int round = 0; round < 10; ++round) {
        platform::CaptureDevice::removeAllDevices();
        platform::CaptureDeviceCapabilities caps;
        caps.uniqueID = "back";
        // Unlike open(), this test leaves the output's delegate in place, so the camera's own
        // frames reach the engine. At 200 a second, about four fall into the 20 ms pause below.
        caps.frameRate = 200;
        platform::CaptureDevice::registerDevice(platform::SyntheticCamera::create(caps));
        delegate = std::make_shared<RecordingDelegate>();
        auto facade = MVTessalOCRManager::make(makeParams(), [this](const platform::URL& url, const auto& config) {
            manager = std::make_shared<FakeSocketManager>(url, config);
            return manager;
        });
        facade->setDelegate(delegate);
        facade->createSession();
        facade->start();
        socket().deliver("onInitLibrary");
        clock.runUntilIdle();
        // Held separately so that the capture session can still be asked whether it runs after the
        // engine is gone.
        const auto session = facade->captureVideoPreviewLayer()->session();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // frames arrive on "sampleBufferQueue"
        // The clock is not moved after this, so the camera and socket must already be down when
        // reset() returns.
        facade.reset();
        EXPECT_FALSE(session->isRunning());
        EXPECT_TRUE(tornDown());
        EXPECT_FALSE(socket().deliver("finalFrameResponse", json::array({json::object()})));
        EXPECT_EQ(calls(), Calls{"start"});
    }
}

}  // namespace
}  // namespace textavia::test
