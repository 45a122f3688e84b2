// The camera side over a FakeSocket: pipeline set-up and its failures, focus, frame gates and the two
// frame streams. Frames are handed to the engine by the test thread, which plays "sampleBufferQueue".
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <set>
#include <string>
#include <thread>

#include "Platform/Capture/CaptureSession.h"
#include "Platform/Capture/SyntheticCamera.h"
#include "Platform/Capture/VideoPreviewLayer.h"
#include "Platform/UI/Layer.h"
#include "tests/Vivacore/Manager/EngineFixture.h"

using nlohmann::json;

namespace vivacore::test {
namespace {

using platform::CaptureDevice;
using platform::CaptureDeviceCapabilities;
using platform::CaptureDevicePosition;
using Calls = std::vector<std::string>;

using platform::test::addCamera;

// Adds to the shared camera fixture a way to pick the two kinds of frame emit out of everything
// the fake socket has sent, so a test can compare which were sent and in what order.
class CameraTest : public platform::test::CameraTestBase<EngineTest> {
  protected:
    // at(0) throws when the session has no output, so a pipeline that was not built fails the test
    // instead of reading past the end.
    std::shared_ptr<platform::CaptureConnection> outputConnection() {
        return captureSession()->outputs().at(0)->connection(platform::MediaType::video);
    }

    // An engine over a camera at `position`, started, the session opened and the lens settled.
    void openWith(bool front) {
        // The pipeline is built before the engine starts, the same order a screen follows; frames
        // sent before the session opens would be dropped.
        makeEngine();
        engine->createSession(front);
        startOpenWithHandFedFrames();
    }
    void frame(bool ready = true) { frameOfSize(480, 640, ready); }
    std::vector<FakeSocket::Sent> frameEmits() { return emitsOf({"frameRequest", "plugin:frameRecorder:recordFrame"}); }
    std::vector<std::string> frameNames() {
        std::vector<std::string> names;
        // Two event names reach this point, so whatever is not the analysis request is a record.
        for (const auto& s : frameEmits()) names.push_back(s.event == "frameRequest" ? "analysis" : "record");
        return names;
    }
};

// Two cameras stand on each side so that the choice shows: of front-1 and front-2 the later is
// taken, of back-1 and back-2 the earlier.
TEST_F(CameraTest, FrontTakesTheLastFrontCameraUnmirroredBackTheDefaultBackCameraMirrored) {
    addCamera("front-1", CaptureDevicePosition::front);
    const auto back = addCamera("back-1", CaptureDevicePosition::back);
    const auto lastFront = addCamera("front-2", CaptureDevicePosition::front);
    addCamera("back-2", CaptureDevicePosition::back);
    for (const bool front : {true, false}) {
        makeEngine();
        // createSession puts a new preview layer in place, so a layer fetched before it is not the
        // one that shows the camera. Code that inserts the layer into a view has to fetch it
        // afterwards.
        const auto before = engine->captureVideoPreviewLayer();
        engine->createSession(front);
        EXPECT_EQ(pipelineCamera(), front ? lastFront : back);
        EXPECT_EQ(outputConnection()->isVideoMirrored(), !front);
        EXPECT_EQ(outputConnection()->videoOrientation(), platform::VideoOrientation::portrait);
        const auto layer = engine->captureVideoPreviewLayer();
        EXPECT_NE(layer, before);
        EXPECT_EQ(layer->videoGravity(), platform::LayerVideoGravity::resizeAspectFill);
        ASSERT_TRUE(layer->connection());
        EXPECT_EQ(layer->connection()->videoOrientation(), platform::VideoOrientation::portrait);
        EXPECT_EQ(calls(), Calls{});
        // Ends this engine's session before the next pass builds another over the same registered
        // cameras.
        engine->stopSession();
    }
}

// Each row breaks one step of the set-up. Whatever the step, the delegate hears of it once, and
// the engine must still connect and pass on server events afterwards.
TEST_F(CameraTest, EachCameraFailureIsReportedOnceAndTheSessionStillRuns) {
    using Faults = platform::CaptureSession::Faults;
    struct Case {
        const char* name;
        bool registerDenied;
        bool front;
        Faults faults;
        Calls expected;
    };
    // The first row asks for a front camera while only a back one is registered, so the lookup
    // itself fails and the report carries a text. The other rows find a camera and fail later,
    // with no text.
    const std::vector<Case> table = {
        {"no front camera", false, true, {}, {"exception camera could not load camera"}},
        {"no device input", true, false, {}, {"exception camera"}},
        {"input refused", false, false, {.refuseInputs = true}, {"exception camera"}},
        {"output refused", false, false, {.refuseOutputs = true}, {"exception camera"}},
        {"no video connection", false, false, {.noOutputConnection = true}, {"exception camera"}},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.name);
        CaptureDevice::removeAllDevices();
        if (c.registerDenied) {
            addCamera("denied", CaptureDevicePosition::back,
                      [](CaptureDeviceCapabilities& caps) { caps.accessDenied = true; });
        } else {
            addCamera("back", CaptureDevicePosition::back);
        }
        // A fresh recorder for each row, so that reports from the row before do not count in the
        // comparison.
        delegate = std::make_shared<RecordingDelegate>();
        // The faults apply to sessions created from now on. They are set just before the engine is
        // made and cleared right after, so its capture session gets them and no later one does.
        platform::CaptureSession::setFaultsOfNewSessions(c.faults);
        makeEngine();
        platform::CaptureSession::setFaultsOfNewSessions({});
        engine->createSession(c.front);
        // The second call meets the same failure again and must add no second report.
        engine->createSession(c.front);
        EXPECT_EQ(calls(), c.expected);
        // Without a video connection the rest of the pipeline was built first.
        if (c.faults.noOutputConnection) {
            EXPECT_EQ(engine->captureVideoPreviewLayer()->videoGravity(),
                      platform::LayerVideoGravity::resizeAspectFill);
        }
        // Nothing was torn down: the screen still starts the engine, which connects and handles events.
        engine->start();
        EXPECT_EQ(socket().connects(), 1);
        EXPECT_FALSE(tornDown());
        // This status adds no call of its own; the target update after it does get through, with
        // direction 0 and both progress values 1 recorded as "target 0 1 1".
        socket().deliver("status", json::array({0}));
        socket().deliver("onTargetUpdate",
                         json::array({{{"direction", 0}, {"directionProgress", 1}, {"waitProgress", 1}}}));
        EXPECT_EQ(calls(), (Calls{c.expected[0], "target 0 1 1"}));
        engine->stopSession();
    }
}

// The range restriction and the focus mode are set independently: a camera lacking one still gets
// the other. Both need the configuration lock, so a failed lock leaves both as they were.
TEST_F(CameraTest, SetUpFocusesNearWithAutoFocusUnderTheLockAndSkipsBothWhenTheLockFails) {
    struct Case {
        const char* name;
        // Null leaves the camera's default capabilities untouched.
        void (*tweak)(CaptureDeviceCapabilities&);
        platform::AutoFocusRangeRestriction restriction;
        platform::FocusMode mode;
    };
    using platform::AutoFocusRangeRestriction;
    using platform::FocusMode;
    // In the row where the lock fails, the expected values none and continuousAutoFocus are the
    // camera's state before set-up. Wherever another row expects one of them, that setting was
    // skipped.
    const std::vector<Case> table = {
        {"all supported", nullptr, AutoFocusRangeRestriction::near, FocusMode::autoFocus},
        {"lock fails", [](CaptureDeviceCapabilities& c) { c.configurationLockFails = true; },
         AutoFocusRangeRestriction::none, FocusMode::continuousAutoFocus},
        {"no range restriction", [](CaptureDeviceCapabilities& c) { c.autoFocusRangeRestrictionSupported = false; },
         AutoFocusRangeRestriction::none, FocusMode::autoFocus},
        {"no auto-focus",
         [](CaptureDeviceCapabilities& c) {
             // Leaves out autoFocus, the mode that set-up asks for, so the camera stays in its
             // continuous mode while the near restriction is still applied.
             c.focusModes = {FocusMode::locked, FocusMode::continuousAutoFocus};
         },
         AutoFocusRangeRestriction::near, FocusMode::continuousAutoFocus},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.name);
        CaptureDevice::removeAllDevices();
        const auto camera = addCamera("back", CaptureDevicePosition::back, c.tweak);
        delegate = std::make_shared<RecordingDelegate>();
        makeEngine();
        engine->createSession(false);
        EXPECT_EQ(camera->autoFocusRangeRestriction(), c.restriction);
        EXPECT_EQ(camera->focusMode(), c.mode);
        // The lock must be given back on every path, including those where a setting is
        // unsupported.
        EXPECT_FALSE(camera->isLockedForConfiguration());
        EXPECT_EQ(calls(), Calls{});  // a failed lock is not reported
        EXPECT_EQ(pipelineCamera(), camera);
        engine->stopSession();
    }
}

TEST_F(CameraTest, BothItemsOfOneFrameShareTheTimestampAndCarryJPEGsOfBothSizes) {
    addCamera("front", CaptureDevicePosition::front);
    openWith(true);
    frame();
    const auto sent = frameEmits();
    // One frame gives two emits, the record first and the analysis second; the indexes below rely
    // on that order.
    ASSERT_EQ(sent.size(), 2u);
    const json& record = sent[0].items.at(0);
    const json& analysis = sent[1].items.at(0);
    EXPECT_EQ(sent[0].event, "plugin:frameRecorder:recordFrame");
    // The two streams learn differently that a send is over: the record by the completion of its
    // write, the analysis by the server's acknowledgement.
    EXPECT_FALSE(sent[0].withAck);
    EXPECT_EQ(sent[1].event, "frameRequest");
    EXPECT_TRUE(sent[1].withAck);
    EXPECT_EQ(sent[1].ackTimeout, 0);
    EXPECT_EQ(sent[0].items.size(), 1u);
    EXPECT_EQ(sent[1].items.size(), 1u);
    // The sizes pin the exact set of fields: timestamp, index and frame for a record, timestamp
    // and frame for an analysis item. A field added to either fails here.
    EXPECT_EQ(record.size(), 3u);
    EXPECT_EQ(analysis.size(), 2u);
    ASSERT_TRUE(record["timestamp"].is_number_integer());
    EXPECT_EQ(record["timestamp"], analysis["timestamp"]);
    const auto now =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    // The timestamp is milliseconds since 1970 from the real system clock, not from the test
    // clock, hence the tolerance of 5 s.
    EXPECT_NEAR(record["timestamp"].get<double>(), static_cast<double>(now), 5000);
    EXPECT_EQ(record["index"], 0);
    ASSERT_TRUE(record["frame"].is_binary());
    ASSERT_TRUE(analysis["frame"].is_binary());
    const auto small = platform::Image::decode(record["frame"].get_binary());
    const auto full = platform::Image::decode(analysis["frame"].get_binary());
    ASSERT_TRUE(small && full);
    // The record is scaled to half of each side, 480 x 640 to 240 x 320, while the analysis frame
    // keeps the size it came in.
    EXPECT_EQ(std::make_pair(small->width(), small->height()), std::make_pair(240, 320));
    EXPECT_EQ(std::make_pair(full->width(), full->height()), std::make_pair(480, 640));
}

// Records and analysis frames each have a slot of their own. A frame that finds a slot taken is
// dropped for that stream, not queued, and freeing one slot does not free the other.
TEST_F(CameraTest, EachSlotHoldsOneSendAndIndexesOnlyGrow) {
    addCamera("front", CaptureDevicePosition::front);
    openWith(true);
    frame();
    frame();  // both slots taken
    EXPECT_EQ(frameNames(), (Calls{"record", "analysis"}));
    socket().complete("plugin:frameRecorder:recordFrame");
    frame();  // the analysis frame still awaits its acknowledgement; records go on
    frame();
    socket().complete("plugin:frameRecorder:recordFrame");
    // The record slot was just freed, so this frame sends a record and takes the slot again. That
    // is why the acknowledgement below lets only an analysis frame through.
    frame();
    EXPECT_EQ(frameNames(), (Calls{"record", "analysis", "record", "record"}));
    socket().acknowledge("frameRequest");  // any content frees the slot
    frame();
    EXPECT_EQ(frameNames(), (Calls{"record", "analysis", "record", "record", "analysis"}));
    std::vector<int> indexes;
    for (const auto& s : frameEmits()) {
        if (s.event != "frameRequest") indexes.push_back(s.items[0]["index"].get<int>());
    }
    // Six frames were handed in but only three records sent. A dropped frame uses up no index, so
    // the numbers run 0, 1, 2 without gaps.
    EXPECT_EQ(indexes, (std::vector<int>{0, 1, 2}));
}

TEST_F(CameraTest, FramesFlowOnlyWhileTheSessionIsOpenAndNoOutcomeIsClaimed) {
    addCamera("front", CaptureDevicePosition::front);
    makeEngine();
    engine->createSession(true);
    // Clearing the output's delegate cuts the camera off from the engine, so the only frames it
    // sees are those handed in by the test.
    engine->captureVideoPreviewLayer()->session()->outputs().at(0)->setSampleBufferDelegate({}, nullptr);
    engine->start();
    frame();
    socket().deliver("onInitLibrary");
    frame();  // the session opens on the main queue, after this frame
    EXPECT_EQ(frameNames(), Calls{});
    // Runs the posted opening of the session; from here on frames may pass.
    clock.runUntilIdle();
    frame(false);  // data not ready
    EXPECT_EQ(frameNames(), Calls{});
    frame();
    EXPECT_EQ(frameNames(), (Calls{"record", "analysis"}));
    // Both slots are emptied before the cancel. Otherwise the next frame would be dropped for want
    // of a slot and the test would prove nothing about the cancel.
    socket().complete("plugin:frameRecorder:recordFrame");
    socket().acknowledge("frameRequest");
    engine->cancel();
    frame();
    EXPECT_EQ(frameNames(), (Calls{"record", "analysis"}));
}

TEST_F(CameraTest, AfterADismissalFramesReportNothingAndTheCameraStaysOff) {
    addCamera("front", CaptureDevicePosition::front);
    openWith(true);
    // Stopping is a dismissal, not an outcome: neither it nor a late frame may reach the delegate.
    engine->stopSession();
    frame();
    EXPECT_EQ(calls(), Calls{});
    EXPECT_FALSE(engine->captureVideoPreviewLayer()->session()->isRunning());
    // Shown again: no camera is built (and none reported), the camera stays off and the connection
    // failure is reported once.
    const auto inputs = engine->captureVideoPreviewLayer()->session()->inputs().size();
    engine->createSession(false);  // a back camera: none exists, which would be a camera failure
    EXPECT_EQ(engine->captureVideoPreviewLayer()->session()->inputs().size(), inputs);
    EXPECT_EQ(calls(), Calls{});
    // A stopped engine cannot be started again, so this start ends in one connection report and
    // leaves the camera alone.
    engine->start();
    EXPECT_FALSE(engine->captureVideoPreviewLayer()->session()->isRunning());
    EXPECT_EQ(calls(), Calls{"exception connection"});
}

// The ids of this process's threads.
std::set<std::string> threadIds() {
    std::set<std::string> ids;
    // Linux lists each thread of the process as a directory here, named by its id.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        ids.insert(task.path().filename().string());
    }
    return ids;
}

// The threads of `threads` that are not in `others`.
std::set<std::string> except(const std::set<std::string>& threads, const std::set<std::string>& others) {
    std::set<std::string> out;
    // set_difference needs both ranges sorted, which std::set guarantees.
    std::set_difference(threads.begin(), threads.end(), others.begin(), others.end(), std::inserter(out, out.end()));
    return out;
}

// Goes through each outcome twice, with and without a delegate arriving later. The held outcome
// must be delivered once at most, and holding it must not keep the engine or its threads alive.
TEST_F(CameraTest, AnOutcomeHeldForADelegateReachesOneSetLaterOnceAndKeepsNoEngineLetGo) {
    addCamera("front", CaptureDevicePosition::front);
    std::thread([] {}).join();  // ThreadSanitizer starts a thread of its own with the first one
    const std::vector<std::pair<int, std::string>> outcomes = {
        {0, "succeeded none"}, {1, "failed none"}, {8, "timeout none"}};
    for (const auto& [status, outcome] : outcomes) {
        for (const bool delegateLater : {false, true}) {
            SCOPED_TRACE(std::to_string(status) + (delegateLater ? " delegate set later" : " no delegate"));
            delegate = std::make_shared<RecordingDelegate>();
            // Taken before the engine exists, so that the difference further down contains only
            // threads that came with it.
            const auto threadsBefore = threadIds();
            makeEngine(makeParams(), false);
            engine->createSession(true);
            startOpenWithHandFedFrames();
            const auto engineThreads = except(threadIds(), threadsBefore);
            ASSERT_FALSE(engineThreads.empty()) << "the frame queue's thread";
            socket().deliver("status", json::array({status}));
            clock.runUntilIdle();  // decided, held for a delegate
            if (delegateLater) {
                engine->setDelegate(delegate);
                EXPECT_EQ(calls(), Calls{outcome});
                // Setting the same delegate again must not replay the outcome, which was used up
                // by the first delivery.
                engine->setDelegate(delegate);
                EXPECT_EQ(calls(), Calls{outcome});
            }
            // The weak pointer tells whether something else still owns the engine. It must expire
            // with the test's own reference, so neither the held outcome nor posted work may keep
            // a strong one.
            const std::weak_ptr<MVLivenessManager> weak = engine;
            engine.reset();
            EXPECT_TRUE(weak.expired());
            // A queue let go on its own thread lets that thread end by itself, a moment later.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            // Compares by size: with two engine threads of which one still runs, the difference
            // has one element, not two, and the wait goes on. The loop gives up after 2 s so that
            // a stuck thread fails the test instead of hanging it.
            auto ended = [&] { return except(engineThreads, threadIds()).size() == engineThreads.size(); };
            while (!ended() && std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            EXPECT_TRUE(ended()) << "the engine's threads still running";
            // Letting the engine go does not deliver a held outcome either.
            EXPECT_EQ(calls(), delegateLater ? Calls{outcome} : Calls{});
        }
    }
}

// The camera side with logging on and the case's log file present.
class CameraLogTest : public platform::test::CameraTestBase<LogFileTest> {
  protected:
    // An engine over a front camera, logging, started, the session opened; frames are handed in.
    void openLogging() {
        addCamera("front", CaptureDevicePosition::front);
        auto params = makeParams();
        // Set on the parameters before the engine is made from them.
        params.logToFile = true;
        makeEngine(params);
        engine->createSession(true);
        startOpenWithHandFedFrames();
    }
    void frame() { frameOfSize(480, 640, true); }
};

TEST_F(CameraLogTest, EachFrameEmitIsLoggedRightBeforeIt) {
    openLogging();
    frame();
    // The reset sent while the session opened comes first, so the log comparison below looks at
    // the last two lines only.
    ASSERT_EQ(socket().sentNames(), (Calls{"doReset", "plugin:frameRecorder:recordFrame", "frameRequest"}));
    const auto lines = messages();
    // Must be an ASSERT: with fewer than two lines, end() - 2 would point before the beginning.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()),
              (Calls{R"(socketIOClient - emit "plugin:frameRecorder:recordFrame")",
                     R"(socketIOClient - emit "frameRequest")"}));
    engine->stopSession();
}

TEST_F(CameraLogTest, AnEngineLetGoWithoutStopSessionStopsItsCameraAndClosesItsClientAtOnce) {
    // A host holding the engine itself: streaming, a record send and a "frameRequest" acknowledgement
    // pending, then its last reference goes.
    openLogging();
    // The test keeps its own reference to the capture session, because after the reset there is no
    // engine left to ask whether the camera stopped.
    const auto capture = captureSession();
    frame();
    // Makes sure an acknowledgement really is outstanding, so the expiry below shows that its
    // pending callback does not own the engine.
    ASSERT_EQ(socket().pendingAcks("frameRequest"), 1);
    const std::weak_ptr<MVLivenessManager> weak = engine;
    // Counted before the reset, so a line logged during destruction or by a late callback changes
    // the number.
    const auto linesBefore = messages().size();
    engine.reset();
    EXPECT_TRUE(weak.expired());
    EXPECT_FALSE(capture->isRunning());
    EXPECT_TRUE(tornDown());
    // What the client still runs finds no engine; nothing is reported and the log steps stay out.
    socket().acknowledge("frameRequest");
    socket().complete("plugin:frameRecorder:recordFrame");
    socket().deliverInFlight("status", json::array({0}));
    EXPECT_EQ(calls(), Calls{});
    EXPECT_EQ(messages().size(), linesBefore);
}

TEST_F(CameraTest, ACameraStartedWhileAnotherQueueTearsDownIsStoppedAgain) {
    addCamera("front", CaptureDevicePosition::front);
    makeEngine();
    engine->createSession(true);
    // The screen disappears (or the server ends the session) between the connect and the camera start.
    socket().setDuringConnect([this] { engine->stopSession(); });
    // The hook calls stopSession from inside the connect, before start() reaches the camera. That
    // fixes the order of a race between two queues on a single thread, and start() must leave the
    // camera off when it returns.
    engine->start();
    EXPECT_TRUE(tornDown());
    EXPECT_FALSE(engine->captureVideoPreviewLayer()->session()->isRunning());
    EXPECT_EQ(calls(), Calls{});
}

TEST_F(CameraTest, BackCameraRefocusesOnTheFirstFrameThenAfterMoreThanFourSecondsAndDropsFramesWhileAdjusting) {
    const auto back = addCamera("back", CaptureDevicePosition::back);
    openWith(false);
    // Set-up has already asked for focus, so the test counts requests relative to this value.
    const int atSetUp = back->focusRequestCount();
    frame();  // refocuses at once; the lens now adjusts, so the frame is dropped
    EXPECT_EQ(back->focusRequestCount(), atSetUp + 1);
    // The point is given in fractions of the picture, so 0.5, 0.5 is its centre.
    EXPECT_EQ(back->focusPointOfInterest(), (platform::DevicePoint{0.5, 0.5}));
    EXPECT_TRUE(back->isAdjustingFocus());
    EXPECT_EQ(frameNames(), Calls{});
    // One second is enough for the lens to settle, so the next frame passes the focus gate.
    clock.advance(platform::seconds(1));
    frame();
    EXPECT_EQ(frameNames(), (Calls{"record", "analysis"}));
    // The stamp was taken at the first frame, so 1 s + 3 s is exactly the limit. The comparison is
    // strict: 4.0 s does not refocus, 4.01 s does.
    clock.advance(platform::seconds(3));  // exactly 4.0 s after the stamp: no refocus
    frame();
    EXPECT_EQ(back->focusRequestCount(), atSetUp + 1);
    clock.advance(platform::seconds(0.01));
    frame();
    EXPECT_EQ(back->focusRequestCount(), atSetUp + 2);
}

TEST_F(CameraTest, CamerasWithoutPointOfInterestRefocusOnceEveryFourSecondsAndStreamAndFrontCamerasNever) {
    // The lens adjusts for 0.3 s after each refocus: refocused on every frame, it would never settle
    // and no frame would ever pass the focus gate.
    const auto back = addCamera("back", CaptureDevicePosition::back,
                                [](CaptureDeviceCapabilities& caps) { caps.focusPointOfInterestSupported = false; });
    const auto front = addCamera("front", CaptureDevicePosition::front);
    openWith(false);
    const int backAtSetUp = back->focusRequestCount();
    // That is 270 frames. The refocus falls on the first frame and then on the first one more than
    // 4 s after the last refocus; a fourth would come only after 12 s.
    for (int i = 0; i < 30 * 9; ++i) {  // 9 s of frames at 30 per second
        clock.advance(platform::seconds(1.0 / 30));
        frame();
        // A frame dropped while the lens adjusts sends nothing, so there may be no acknowledgement
        // to give. Freeing both slots each time leaves focus as the only reason for a drop.
        if (socket().pendingAcks("frameRequest") > 0) socket().acknowledge("frameRequest");
        socket().complete("plugin:frameRecorder:recordFrame");
    }
    EXPECT_EQ(back->focusRequestCount(), backAtSetUp + 3);  // at the first frame, after 4 s and after 8 s
    // Three refocuses of 0.3 s cost about 27 of the 270 frames, so some 240 should pass. The limit
    // of 200 leaves room but fails if the lens keeps adjusting.
    EXPECT_GT(emitsOf({"frameRequest"}).size(), 200u);
    engine->stopSession();

    openWith(true);
    const int frontAtSetUp = front->focusRequestCount();
    for (int i = 0; i < 3; ++i) {
        // Steps of 5 s are longer than the 4 s interval, so a back camera would refocus on each of
        // these frames.
        clock.advance(platform::seconds(5));
        frame();
    }
    EXPECT_EQ(front->focusRequestCount(), frontAtSetUp);
}

TEST_F(CameraTest, ABackCameraThatCannotBeLockedIsNeverFocusedAndStillStreams) {
    const auto back = addCamera("back", CaptureDevicePosition::back,
                                [](CaptureDeviceCapabilities& caps) { caps.configurationLockFails = true; });
    openWith(false);
    for (int i = 0; i < 3; ++i) {
        clock.advance(platform::seconds(5));
        frame();
    }
    // Zero in total, not relative to set-up: without the lock, set-up could not ask for focus
    // either.
    EXPECT_EQ(back->focusRequestCount(), 0);
    EXPECT_EQ(back->focusMode(), platform::FocusMode::continuousAutoFocus);
    // Three frames give one pair, because nothing here frees the slots taken by the first. It is
    // enough to show that a failed lock does not close the focus gate.
    EXPECT_EQ(frameNames(), (Calls{"record", "analysis"}));
    EXPECT_EQ(calls(), Calls{});
}

TEST_F(CameraTest, PassiveCheckProgressStopsTheCameraAndRemovesThePreviewOnTheMainQueue) {
    addCamera("front", CaptureDevicePosition::front);
    makeEngine();
    engine->createSession(true);
    // Plays the view that hosts the preview, so that the test can see the layer being taken out of
    // it.
    const auto cameraView = std::make_shared<platform::Layer>();
    cameraView->insertSublayer(engine->captureVideoPreviewLayer(), 0);
    engine->start();
    EXPECT_TRUE(engine->captureVideoPreviewLayer()->session()->isRunning());
    socket().deliver("onPassiveCheckProgress", json::array({0.5}));
    EXPECT_FALSE(engine->captureVideoPreviewLayer()->session()->isRunning());
    EXPECT_EQ(engine->captureVideoPreviewLayer()->superlayer(), cameraView.get());  // the removal is posted
    // Reading the calls also runs the work posted to the main queue. The layer is therefore still
    // in place before this check and gone after it; swapping the checks would break the test.
    EXPECT_EQ(calls(), Calls{"passiveCheckProgress 0.5"});
    EXPECT_EQ(engine->captureVideoPreviewLayer()->superlayer(), nullptr);
    EXPECT_TRUE(cameraView->sublayers().empty());
    // Only the camera side ends here; the connection stays up for the rest of the session.
    EXPECT_FALSE(tornDown());
}

}  // namespace
}  // namespace vivacore::test
