/*
 * Runs the scan screen against a live peer process and checks what each side hears: the host
 * through its recorder, the server through the events the peer prints. A typical test presents the
 * screen, waits until frames arrive at the peer, then emits a server event, taps back or resigns
 * the app, and pumps the main loop until host and peer have reacted. Main-queue work needs that
 * pumping because the test itself occupies the main thread. Several tests pump a little longer, so
 * that a second call to the host would have time to show up.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "Platform/App/Application.h"
#include "Platform/Capture/CaptureDevice.h"
#include "Platform/Capture/ImageSequenceCamera.h"
#include "Platform/Dispatch/TaskQueue.h"
#include "Platform/Net/URL.h"
#include "Platform/UI/Window.h"
#include "Textavia/Controller/MVOCRScanViewControllerInternals.h"
#include "Textavia/Textavia.h"
#include "tests/Support/NodeProcess.h"
#include "tests/Textavia/Controller/ScreenFixture.h"
#include "tests/Support/PictureSupport.h"

using namespace textavia;
using namespace textavia::test;
using platform::MainLoop;
using platform::test::NodeProcess;
using namespace std::chrono_literals;

namespace {

const std::string kPeer = "ocrPeer.js";

// The whole screen over the real engine, the document server and a camera that films a card, on
// real time and real threads; the test thread is the main thread.
class ScreenServerTest : public testing::Test {
  protected:
    void SetUp() override {
        // The device list is shared by the whole process, so it is cleared first: the card camera
        // is then the one device the screen can find.
        platform::CaptureDevice::removeAllDevices();
        platform::CaptureDeviceCapabilities caps;
        caps.uniqueID = "back-card";
        caps.localizedName = "Back Camera";
        caps.frameRate = 15;
        camera = platform::ImageSequenceCamera::create(std::string(MV_TEST_FIXTURES_DIR) + "/Cards", caps,
                                                       platform::VideoOrientation::landscapeRight);
        ASSERT_TRUE(camera);
        platform::CaptureDevice::registerDevice(camera);
        platform::Device::current().setOrientation(platform::DeviceOrientation::portrait);
        host = std::make_shared<HostRecorder>();
        window = std::make_shared<platform::Window>(platform::Size{375, 667});
    }
    void TearDown() override {
        // The window is null if SetUp stopped at its assertion. Dismissing it before dropping the
        // screen releases its hold, so the reset can end the session while the peer still exists.
        if (window) window->dismiss();
        screen.reset();
        window.reset();
        MainLoop::runUntil([] { return false; }, platform::seconds(0.2));  // late teardown work
        platform::CaptureDevice::removeAllDevices();
    }

    // Starts the peer and presents a screen connected to it.
    void presentScreen(MVOCRService service = MVOCRService::israeliId,
                       const std::function<void(MVOCRScanViewController&)>& customize = {}) {
        // A fresh process per call keeps one round's events out of the next.
        peer = std::make_unique<NodeProcess>(kPeer);
        ASSERT_NE(peer->port(), 0) << peer->error();
        auto url = platform::URL::make("http://127.0.0.1:" + std::to_string(peer->port()));
        ASSERT_TRUE(url);
        MVTessalOCRConnectionParams params(*url, "tok", "case-screen", service);
        params.secure = false;
        screen = MVOCRScanViewController::make(params);
        screen->delegate = host;
        if (customize) customize(*screen);
        window->present(screen);
        ASSERT_TRUE(pumpFor("connection"));
    }
    // Runs the main queue until the peer prints `event`.
    std::optional<nlohmann::json> pumpFor(const std::string& event, double s = 10) {
        // Each check blocks on the peer for at most 20 ms and then gives the main loop a turn, so
        // waiting doesn't starve the screen. On a timeout the last check has left nullopt, and the
        // caller gets that.
        std::optional<nlohmann::json> seen;
        pumpUntil([&] { return (seen = peer->waitForEvent(event, 20ms)).has_value(); }, s);
        return seen;
    }
    bool pumpUntil(const std::function<bool()>& done, double s = 10) {
        return MainLoop::runUntil(done, platform::seconds(s));
    }
    // The condition is never met, so the loop runs for the full time.
    void pump(double s) {
        MainLoop::runUntil([] { return false; }, platform::seconds(s));
    }
    // args is the JSON array of the event's arguments: for a timeout with [{"after": 30}] the peer
    // gets {"cmd": "emit", "event": "timeout", "args": [{"after": 30}]}.
    void emit(const std::string& event, nlohmann::json args = nlohmann::json::array()) {
        peer->send({{"cmd", "emit"}, {"event", event}, {"args", args}});
    }
    // The server is ready; frames of the card reach it.
    void serverReady() {
        emit("onInitLibrary");
        ASSERT_TRUE(pumpFor("frame"));
    }
    // Waits for the screen's report_failure message as the peer received it, or returns nullopt
    // after the default 10 seconds. The lookups fall back to an empty string, so events without a
    // name are passed over.
    std::optional<nlohmann::json> reportFailure() {
        std::optional<nlohmann::json> seen;
        pumpUntil([&] {
            seen = peer->waitFor(
                [](const nlohmann::json& e) {
                    return e.value("event", "") == "message" && e.value("name", "") == "report_failure";
                },
                20ms);
            return seen.has_value();
        });
        return seen;
    }
    // Writes a picture to look at; nothing compares it, and the test fails only if writing does.
    // Updating first brings pending changes into the picture.
    void snapshot(const std::string& name) {
        window->updateIfNeeded();
        ASSERT_TRUE(window->writeSnapshot((platform::test::outputDir("ScanScreenServer") / (name + ".png")).string(), 2));
    }
    // Dereferences screen, so it must not be called once the screen has been reset.
    MVOCRScanViewControllerInternals in() const { return MVOCRScanViewControllerInternals(*screen); }

    std::shared_ptr<platform::ImageSequenceCamera> camera;
    std::unique_ptr<NodeProcess> peer;
    std::shared_ptr<HostRecorder> host;
    std::shared_ptr<platform::Window> window;
    std::shared_ptr<MVOCRScanViewController> screen;
};

}  // namespace

// Plays one full session for each scan frame type. The result mixes a string, an array and a
// boolean, and the host must get it back equal, along with the service the screen was opened with.
TEST_F(ScreenServerTest, ResultReachesTheHostWithTheServiceAndTheServersDictionary) {
    using Type = MVTessalOCRScanUICustomization::ScanFrameType;
    for (Type type : {Type::rectangle, Type::corners}) {
        const std::string name = type == Type::rectangle ? "rectangle" : "corners";
        SCOPED_TRACE(name);
        host = std::make_shared<HostRecorder>();
        presentScreen(MVOCRService::mrz, [&](MVOCRScanViewController& s) { s.customization.scanFrameType = type; });
        pump(0.7);
        snapshot(name + "-1-loader");
        serverReady();
        pump(0.6 + 0.3);  // the instruction is in, the line on its way
        snapshot(name + "-2-sweep");
        const nlohmann::json result = {{"documentNumber", "L898902C3"}, {"names", {"ANNA", "MARIA"}}, {"valid", true}};
        emit("finalFrameResponse", nlohmann::json::array({result}));
        ASSERT_TRUE(pumpUntil([&] { return !host->calls.empty(); }));
        pump(1.5);  // the line ends its leg; the socket goes
        snapshot(name + "-3-after-result");
        ASSERT_EQ(host->calls.size(), 1u);
        EXPECT_EQ(host->calls[0].what, "succeeded");
        EXPECT_EQ(host->calls[0].service, MVOCRService::mrz);
        EXPECT_EQ(host->calls[0].jsonData, result);
        EXPECT_TRUE(pumpFor("disconnect"));
        EXPECT_FALSE(in().needAnimation());
        window->dismiss();
        screen.reset();
    }
}

TEST_F(ScreenServerTest, ServerEndingsBecomeTheirOutcomes) {
    // event and args are what the server emits; the rest is what the host must record. A timeout
    // with [{"after": 30}] must arrive as optional data {"after": 30}, one with an empty array as
    // nullopt. In the completed row the reason is a filler, since it is compared for aborted rows
    // alone.
    struct Case {
        const char* event;
        nlohmann::json args;
        std::string what;
        MVOCRAbortReason reason;
        std::optional<nlohmann::json> data;
        std::optional<std::string> description;
    } cases[] = {
        {"timeout", nlohmann::json::array({{{"after", 30}}}), "aborted", MVOCRAbortReason::sessionTimeout,
         nlohmann::json{{"after", 30}}, std::nullopt},
        {"timeout", nlohmann::json::array(), "aborted", MVOCRAbortReason::sessionTimeout, std::nullopt, std::nullopt},
        {"process_completed", nlohmann::json::array(), "completed", MVOCRAbortReason::userCanceled, std::nullopt,
         std::nullopt},
        {"serverError", nlohmann::json::array({"card not readable"}), "aborted", MVOCRAbortReason::serverError,
         std::nullopt, "card not readable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        host = std::make_shared<HostRecorder>();
        presentScreen();
        serverReady();
        emit(c.event, c.args);
        ASSERT_TRUE(pumpUntil([&] { return !host->calls.empty(); }));
        pump(0.3);
        ASSERT_EQ(host->calls.size(), 1u);
        EXPECT_EQ(host->calls[0].what, c.what);
        if (c.what == "aborted") {
            EXPECT_EQ(host->calls[0].reason, c.reason);
            EXPECT_EQ(host->calls[0].optionalData, c.data);
            EXPECT_EQ(host->calls[0].optionalErrorDescription, c.description);
        }
        EXPECT_TRUE(pumpFor("disconnect"));
        window->dismiss();
        screen.reset();
    }
}

// The two effects are awaited separately here; that the report goes out before the host hears is
// pinned by ScreenTest, where engine and host share a journal.
TEST_F(ScreenServerTest, BackButtonTellsTheServerThenTheHost) {
    presentScreen();
    serverReady();
    ASSERT_TRUE(in().btnBackRight()->tap());
    ASSERT_TRUE(pumpUntil([&] { return !host->calls.empty(); }));
    EXPECT_EQ(host->calls[0].reason, MVOCRAbortReason::userCanceled);
    auto report = reportFailure();
    ASSERT_TRUE(report);
    EXPECT_EQ((*report)["args"], nlohmann::json::array({{{"error_message", "userCanceled"}}}));
    EXPECT_TRUE(pumpFor("disconnect"));
    in().btnBackRight()->tap();
    pump(0.3);
    EXPECT_EQ(host->calls.size(), 1u);
}

// Nothing pumps the loop between the tap and the reset, so the queued cancel runs after the screen
// is gone. It still sends the report and disconnects, but the host is not called.
TEST_F(ScreenServerTest, DestroyedWithItsCancelStillQueuedTheCancelCompletesAndTearsDownOnce) {
    presentScreen();
    serverReady();
    ASSERT_TRUE(in().btnBackRight()->tap());  // the cancel is queued on the main queue
    window->dismiss();
    screen.reset();
    auto report = reportFailure();
    ASSERT_TRUE(report) << "the queued cancel still tells the server";
    EXPECT_EQ((*report)["args"], nlohmann::json::array({{{"error_message", "userCanceled"}}}));
    EXPECT_TRUE(pumpFor("disconnect"));
    pump(0.3);
    EXPECT_TRUE(host->calls.empty());
}

TEST_F(ScreenServerTest, GoingToTheBackgroundTellsTheServerThenTheHost) {
    presentScreen();
    serverReady();
    platform::Application::shared().resignActive();
    ASSERT_TRUE(pumpUntil([&] { return !host->calls.empty(); }));
    EXPECT_EQ(host->calls[0].reason, MVOCRAbortReason::appGoesToBackground);
    auto report = reportFailure();
    ASSERT_TRUE(report);
    EXPECT_EQ((*report)["args"], nlohmann::json::array({{{"error_message", "appGoesToBackground"}}}));
    EXPECT_TRUE(pumpFor("disconnect"));
    platform::Application::shared().resignActive();
    pump(0.3);
    EXPECT_EQ(host->calls.size(), 1u);
}

TEST_F(ScreenServerTest, WithoutACameraTheHostHearsAtOnceAndNothingConnects) {
    // SetUp has registered the card camera, so it is taken away again. The screen is set up by
    // hand because presentScreen would insist on a connection, which must not come here.
    platform::CaptureDevice::removeAllDevices();
    peer = std::make_unique<NodeProcess>(kPeer);
    ASSERT_NE(peer->port(), 0) << peer->error();
    MVTessalOCRConnectionParams params(*platform::URL::make("http://127.0.0.1:" + std::to_string(peer->port())),
                                       "case-screen", MVOCRService::israeliId);
    params.secure = false;
    screen = MVOCRScanViewController::make(params);
    screen->delegate = host;
    window->present(screen);
    // Checked without pumping: the abort arrives from inside present, not from the queue.
    ASSERT_EQ(host->calls.size(), 1u);
    EXPECT_EQ(host->calls[0].reason, MVOCRAbortReason::cannotOpenCamera);
    EXPECT_TRUE(host->calls[0].optionalErrorDescription);
    pump(1);
    EXPECT_FALSE(pumpFor("connection", 0.3));
    EXPECT_DOUBLE_EQ(in().cameraView()->alpha(), 0);
}

// No outcome has occurred, so destruction must disconnect without calling the host.
TEST_F(ScreenServerTest, DismissedAndDroppedTheScreenEndsItsSession) {
    presentScreen();
    serverReady();
    window->dismiss();
    screen.reset();
    EXPECT_TRUE(pumpFor("disconnect"));
    pump(0.5);
    EXPECT_TRUE(host->calls.empty());
}
