// The screen over the real engine against the Node liveness server on 127.0.0.1, with a camera that
// plays face pictures: real threads and real time. Snapshots of the main states go to the build tree.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Platform/App/Application.h"
#include "Platform/Capture/CaptureDevice.h"
#include "Platform/Capture/ImageSequenceCamera.h"
#include "Platform/Capture/PixelBuffer.h"
#include "Platform/UI/ViewController.h"
#include "Platform/UI/Window.h"
#include "Vivacore/Vivacore.h"
#include "tests/Support/EngineSupport.h"
#include "tests/Support/PeerTest.h"
#include "tests/Vivacore/Controller/ScreenFixture.h"

using nlohmann::json;

namespace vivacore::test {
namespace {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

// Runs the real screen, engine, socket and camera path against a Node peer process and checks all
// three ends: what the screen shows, what the server receives and what the host is told. SetUp
// registers a camera, starts the peer and builds the screen, but leaves presenting to the test. A
// test then usually connects with presentAndConnect, makes the server emit events and pumps the
// main queue until the effect shows. Because threads and time are real, checks wait with a limit,
// and a check that nothing happens has to wait its full time. The camera registry is global, so it
// is emptied before and after.
const fs::path kFaces = fs::path(MV_TEST_FIXTURES_DIR) / "Faces";
const fs::path kSnapshots = fs::path(MV_BINARY_DIR) / "test-output" / "LivenessScreen";
// Set before any log line is written: the log folder is read once per process.
const fs::path kDocuments = platform::test::useDocumentsFolder("vivacore-screen");

// Packs three bytes into 24 bits and writes them as four 6-bit indexes: "Man" is 0x4D616E, which
// gives 19, 22, 5, 46 and so "TWFu". Empty input gives an empty string.
std::string base64(const std::string& bytes) {
    static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    // Written as i + 2 < size because size - 2 would wrap around for inputs shorter than two
    // bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        // The casts matter: where char is signed, a byte such as 0xFF, common in JPEG data, would
        // be sign-extended and overwrite the bits of its neighbours.
        unsigned n = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
        out += {k[n >> 18 & 63], k[n >> 12 & 63], k[n >> 6 & 63], k[n & 63]};
    }
    // One byte left fills two characters and takes two pads: "M" becomes "TQ==".
    if (i + 1 == bytes.size()) {
        unsigned n = (unsigned char)bytes[i] << 16;
        out += {k[n >> 18 & 63], k[n >> 12 & 63], '=', '='};
    } else if (i + 2 == bytes.size()) {
        // Two bytes left fill three characters and take one pad: "Ma" becomes "TWE=".
        unsigned n = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8;
        out += {k[n >> 18 & 63], k[n >> 12 & 63], k[n >> 6 & 63], '='};
    }
    return out;
}

class LiveScreen : public platform::test::PeerTest {
  protected:
    void SetUp() override {
        platform::CaptureDevice::removeAllDevices();
        platform::CaptureDeviceCapabilities caps;
        caps.uniqueID = "front";
        caps.position = platform::CaptureDevicePosition::front;
        caps.frameRate = 15;
        auto camera = platform::ImageSequenceCamera::create(kFaces.string(), caps);
        ASSERT_TRUE(camera);
        platform::CaptureDevice::registerDevice(camera);
        startPeer("livenessPeer.js", {"--ack", "value:[]"});
        // A fatal assertion inside startPeer returns only from startPeer, so SetUp has to check
        // for it before it uses the peer's address.
        if (HasFatalFailure()) return;
        makeScreen(false);
        window = std::make_shared<platform::Window>(platform::Size{375, 812});
    }
    // Replaces the current screen, so a test can call it again before presenting to get one that
    // logs to a file. The session id "case-7" comes back in the log file's name and in the upload
    // path.
    void makeScreen(bool logToFile) {
        auto params = MVLivenessConnectionParams(peerURL(), "case-7");
        params.secure = false;
        params.logToFile = logToFile;
        screen = MVLivenessVC::make(params);
        ASSERT_TRUE(screen);
        screen->delegate = host;
    }
    // Also called by tests in mid-run to start over, and after a SetUp that stopped early, hence
    // the check for a missing window. The pump lets work queued by the dismissal run before the
    // cameras are removed. The host is not replaced, so its recorded calls carry over.
    void TearDown() override {
        if (window) window->dismiss();
        window.reset();
        screen.reset();
        pumpFor(0.2);
        platform::CaptureDevice::removeAllDevices();
    }

    // Returns once the peer confirms that it has emitted the event. The screen may not have
    // handled it yet, so callers pump before they check.
    void serverEmits(const std::string& event, json args = json::array()) {
        node->send({{"cmd", "emit"}, {"event", event}, {"args", std::move(args)}});
        ASSERT_TRUE(waitFor([](const json& j) { return j.value("event", "") == "done"; }));
    }
    // Directions 0, 1 and 2 bring up the centre, left and right instructions. The waitProgress
    // value is what fills the ring: 0.55 arrives as a targetCirclePercentage of 0.55.
    void targetUpdate(int direction, double waitProgress) {
        serverEmits(
            "onTargetUpdate",
            json::array({{{"direction", direction}, {"directionProgress", 0.5}, {"waitProgress", waitProgress}}}));
    }
    // Presents the screen and waits until it is connected, its session open and its frames flowing.
    void presentAndConnect() {
        window->present(screen);
        ASSERT_TRUE(waitEvent("connection"));
        // The order follows the handshake: the server's onInitLibrary makes the client answer with
        // doReset, and frames are awaited after that.
        serverEmits("onInitLibrary");
        ASSERT_TRUE(waitMessage("doReset"));
        ASSERT_TRUE(waitFor([](const json& j) { return j.value("event", "") == "frame"; }));
        // Leaves time for the loader's fade, so tests start from a settled screen.
        pumpFor(0.6);
    }
    void snapshot(const std::string& name) {
        fs::create_directories(kSnapshots);
        window->updateIfNeeded();
        // The picture is not compared with a reference; only a failure to write it counts.
        EXPECT_TRUE(window->writeSnapshot((kSnapshots / (name + ".png")).string(), 2)) << name;
    }
    // The placeholder keeps a label without text apart from one with an empty string.
    std::string topText() const { return screen->lblToastTop()->text().value_or("<none>"); }

    std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
    std::shared_ptr<MVLivenessVC> screen;
    std::shared_ptr<platform::Window> window;
};

// A whole guided session to success, with a snapshot of each main state.
TEST_F(LiveScreen, AGuidedSessionToSuccess) {
    presentAndConnect();
    auto& c = screen->customization;
    EXPECT_EQ(screen->cameraView()->alpha(), 1);
    EXPECT_EQ(topText(), c.initialAlignFaceText());
    snapshot("1-start");

    serverEmits("status", json::array({5}));
    // The result of the wait is ignored on purpose of the check below, which fails with the text
    // actually shown.
    pumpUntil([&] { return topText() == c.comeCloserText(); }, 5);
    EXPECT_EQ(topText(), c.comeCloserText());

    targetUpdate(0, 0.2);
    pumpFor(0.3);
    targetUpdate(0, 0.55);
    pumpUntil([&] { return topText() == c.lookAtCenterText(); }, 5);
    pumpFor(0.2);
    // The value starts as a double and ends as a float, so it is compared with a tolerance of a
    // few rounding steps.
    EXPECT_FLOAT_EQ(screen->centerProgressCircle()->targetCirclePercentage, 0.55f);
    snapshot("2-centre-progress");

    targetUpdate(0, 1.0);
    pumpFor(0.3);
    snapshot("2b-centre-check");
    pumpFor(0.25);
    // This is 0.3 + 0.25 = 0.55 s after completion. Alpha takes its final value when an animation
    // starts, so 0 means that the hide has begun, not that it is over.
    EXPECT_EQ(screen->centerSuccessSignView()->alpha(), 0) << "the check mark's hide has started";
    // By 0.55 + 0.8 = 1.35 s the whole centre ring is hidden, and the next target can begin.
    pumpFor(0.8);
    EXPECT_EQ(screen->centerProgressCircleViewContainer()->alpha(), 0);

    targetUpdate(1, 0.4);
    pumpFor(0.3);
    targetUpdate(1, 0.7);
    pumpUntil([&] { return topText() == c.lookLeftText(); }, 5);
    pumpFor(0.2);
    snapshot("3-left-target");
    targetUpdate(1, 1.0);
    pumpFor(0.4);
    snapshot("4-left-check");
    pumpFor(0.9);

    targetUpdate(2, 0.4);
    pumpFor(0.3);
    targetUpdate(2, 0.7);
    pumpUntil([&] { return topText() == c.lookRightText(); }, 5);
    pumpFor(0.2);
    snapshot("5-right-target");
    targetUpdate(2, 1.0);
    pumpFor(1.3);

    serverEmits("status", json::array({10}));
    pumpUntil([&] { return topText() == c.processingDataText(); }, 5);
    pumpFor(0.3);
    EXPECT_FALSE(screen->blackView()->isHidden());
    // With the button disabled, the user cannot cancel while the data is processed.
    EXPECT_FALSE(screen->btnBackRight()->isEnabled());
    snapshot("6-processing");

    std::ifstream face(kFaces / "face-0.jpg", std::ios::binary);
    std::stringstream bytes;
    bytes << face.rdbuf();
    // The picture goes first, then status 0, which ends the session successfully.
    serverEmits("onFaceImage", json::array({base64(bytes.str())}));
    serverEmits("status", json::array({0}));
    pumpUntil([&] { return topText() == c.sessionEndedSuccessfullyText(); }, 5);
    const auto successAt = SteadyClock::now();
    pumpFor(0.6);
    snapshot("7-success");
    ASSERT_TRUE(pumpUntil([&] { return !host->calls.empty(); }, 5));
    // Measured from the moment the success text was seen, so the 0.6 s pump and the snapshot are
    // part of the time.
    const double waited = std::chrono::duration<double>(SteadyClock::now() - successAt).count() + 0.0;
    EXPECT_GT(waited, 0.8) << "the host hears of success after the check mark and the chime";
    ASSERT_EQ(host->calls.size(), 1u);
    // rfind with position 0 tests for a prefix; what follows depends on the picture.
    EXPECT_EQ(host->calls[0].rfind("succeeded ", 0), 0u) << host->calls[0];
    ASSERT_TRUE(waitEvent("disconnect")) << "the engine tore its session down";
    // Extra time after the disconnect, in which a second report to the host would show up.
    pumpFor(0.3);
    EXPECT_EQ(host->calls.size(), 1u);
}

TEST_F(LiveScreen, TheBackButtonReportsTheCancelToTheServerAndTheHost) {
    presentAndConnect();
    ASSERT_TRUE(screen->btnBackRight()->tap());
    const auto report = waitMessage("report_failure");
    ASSERT_TRUE(report);
    EXPECT_EQ((*report)["args"][0]["error_message"], "userCanceled");
    ASSERT_TRUE(pumpUntil([&] { return !host->calls.empty(); }));
    EXPECT_EQ(host->calls, std::vector<std::string>{"aborted userCanceled none none"});
    ASSERT_TRUE(waitEvent("disconnect"));
}

TEST_F(LiveScreen, ResigningActiveReportsTheBackgroundOnce) {
    presentAndConnect();
    platform::Application::shared().resignActive();
    // Sent before the main queue is pumped again, so the second notice arrives while the first may
    // still be in progress.
    platform::Application::shared().resignActive();
    const auto report = waitMessage("report_failure");
    ASSERT_TRUE(report);
    EXPECT_EQ((*report)["args"][0]["error_message"], "appGoesToBackground");
    ASSERT_TRUE(waitEvent("disconnect"));
    pumpFor(0.3);
    EXPECT_EQ(host->calls, std::vector<std::string>{"aborted appGoesToBackground none none"});
}

TEST_F(LiveScreen, AServerErrorReachesTheHostWithItsMessage) {
    presentAndConnect();
    serverEmits("serverError", json::array({{{"message", "Bad session"}}}));
    ASSERT_TRUE(pumpUntil([&] { return !host->calls.empty(); }));
    // The last field of the recorded call carries the server's message; it reads "none" when the
    // abort has no message, as after a cancel.
    EXPECT_EQ(host->calls, std::vector<std::string>{"aborted serverError none Bad session"});
}

// Dismissed before an outcome, or dropped without disappearing: the session ends and the host hears
// nothing.
TEST_F(LiveScreen, DismissedOrDroppedTheSessionEndsSilently) {
    for (bool dismiss : {true, false}) {
        SCOPED_TRACE(dismiss);
        if (!dismiss) {
            // The second pass needs a new peer, screen and window, since the first pass ended its
            // session.
            TearDown();
            SetUp();
        }
        presentAndConnect();
        if (dismiss) {
            window->dismiss();
        } else {
            // Both references must go: a window that still presents the screen could keep it
            // alive.
            window.reset();  // the window goes without dismissing, then the host drops the screen
            screen.reset();
        }
        ASSERT_TRUE(waitEvent("disconnect"));
        // A success sent after the session ended must not reach the host.
        serverEmits("status", json::array({0}));
        pumpFor(0.5);
        EXPECT_TRUE(host->calls.empty());
    }
}

// The host taps back and lets the screen go, without dismissing it, in one main-queue turn: the
// cancel still queued tells the server, and the session ends once, with the one log upload of the
// cancel's teardown.
TEST_F(LiveScreen, DroppedWithItsCancelStillQueuedTheServerHearsOfItAndTheSessionEndsOnce) {
    const fs::path logFile = kDocuments / "log" / "case-7.txt";
    fs::create_directories(logFile.parent_path());
    // Emptied first, so the lines counted below come from this run alone.
    std::ofstream(logFile, std::ios::trunc).close();
    // Takes the place of the screen from SetUp, which was never presented and so has no session to
    // end.
    makeScreen(true);
    presentAndConnect();
    ASSERT_TRUE(screen->btnBackRight()->tap());
    // Nothing pumps the main queue between the tap and these resets; a pump here would run the
    // cancel early and miss the case.
    window.reset();
    screen.reset();
    const auto report = waitMessage("report_failure");
    ASSERT_TRUE(report) << "the queued cancel still tells the server";
    EXPECT_EQ((*report)["args"][0]["error_message"], "userCanceled");
    ASSERT_TRUE(waitEvent("disconnect"));
    const auto upload = waitEvent("request");
    ASSERT_TRUE(upload);
    EXPECT_EQ((*upload)["path"], "/api/v1/session/case-7/client/log");
    const std::string body = (*upload)["body"];
    // The first and the last match must be at the same position; a second teardown would log the
    // line again further down.
    EXPECT_EQ(body.find(" - MVLivenessSocketManager - stopSession\n"),
              body.rfind(" - MVLivenessSocketManager - stopSession\n"))
        << "one teardown";
    EXPECT_FALSE(waitEvent("request", 1.0)) << "one upload";
    EXPECT_FALSE(waitMessage("report_failure", 0.1));
    EXPECT_TRUE(host->calls.empty());
    fs::remove(logFile);
}

// A front camera that counts how often its capture was started.
class CountingCamera final : public platform::CaptureDevice {
  public:
    using CaptureDevice::CaptureDevice;
    // Counts the start and then passes it on, so frames still flow and presentAndConnect can
    // finish.
    void startCapture(int width, int height, FrameSink sink) override {
        ++starts;
        CaptureDevice::startCapture(width, height, std::move(sink));
    }
    // Atomic because the test reads it on its own thread, whichever thread starts the capture.
    std::atomic<int> starts{0};

  protected:
    std::shared_ptr<platform::PixelBuffer> renderFrame(std::uint64_t, int width, int height) override {
        return platform::PixelBuffer::create(width, height);
    }
};

// Shown again, after being covered by another screen or after a dismissal: the session ended when
// the screen disappeared, so the second appearance opens no connection, starts no camera and reports
// the one connection error.
TEST_F(LiveScreen, ShownAgainItReportsOneConnectionErrorAndStartsNoCamera) {
    for (bool dismissed : {false, true}) {
        SCOPED_TRACE(dismissed ? "dismissed and presented again" : "covered and uncovered");
        if (dismissed) {
            TearDown();
            SetUp();
        }
        // Swaps the picture camera from SetUp for the counting one before the screen is presented,
        // so that the session uses this one.
        platform::CaptureDevice::removeAllDevices();
        platform::CaptureDeviceCapabilities caps;
        caps.uniqueID = "front";
        caps.position = platform::CaptureDevicePosition::front;
        caps.frameRate = 15;
        auto camera = std::make_shared<CountingCamera>(caps);
        platform::CaptureDevice::registerDevice(camera);

        presentAndConnect();
        if (dismissed) {
            window->dismiss();
        } else {
            // Covering makes the screen disappear while it stays in the window, unlike a
            // dismissal.
            window->cover(std::make_shared<platform::ViewController>());
        }
        ASSERT_TRUE(waitEvent("disconnect"));
        // Disappearing alone tells the host nothing; the error below comes from the second
        // appearance.
        EXPECT_TRUE(host->calls.empty());
        if (dismissed) {
            window->present(screen);
        } else {
            window->uncover();
        }
        ASSERT_TRUE(pumpUntil([&] { return !host->calls.empty(); }, 5));
        pumpFor(0.5);
        ASSERT_EQ(host->calls.size(), 1u);
        EXPECT_EQ(host->calls[0].rfind("aborted connectionError none", 0), 0u) << host->calls[0];
        EXPECT_FALSE(waitFor([](const json& j) { return j.value("event", "") == "connection"; }, 0.5))
            << "no new connection";
        // The one start belongs to the first appearance.
        EXPECT_EQ(camera->starts, 1) << "no camera after the teardown";
        // The host outlives TearDown and SetUp, so the next pass would otherwise find this pass's
        // error in its list.
        host->calls.clear();
    }
}

}  // namespace
}  // namespace vivacore::test
