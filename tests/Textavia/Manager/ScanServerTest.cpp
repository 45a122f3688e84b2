// The scan engine against the real Node Socket.IO server (tests/Server/ocrPeer.js) on 127.0.0.1, with
// a synthetic back camera: real threads and real time, generous time-outs.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "tests/Support/EnginePeerTest.h"
#include "tests/Textavia/Manager/EngineFixture.h"

using nlohmann::json;

namespace textavia::test {
namespace {

using Clock = std::chrono::steady_clock;
using Calls = std::vector<std::string>;
using Option = platform::SocketIOClientOption;

// Runs the engine against a peer process with the default socket client and real time. A test
// starts the peer, builds an engine with makeEngine(), has the server emit events and then
// compares the recorded delegate calls. Since time is real, waits have upper limits and durations
// are checked against lower bounds slightly under the nominal value.
class ScanServerTest : public platform::test::EnginePeerTest {
  protected:
    void TearDown() override {
        engine.reset();  // stops the camera and tears the socket down
        // Lets work still queued by the teardown run before the cameras are removed.
        pumpFor(0.1);
        platform::CaptureDevice::removeAllDevices();
    }

    void startServer(std::vector<std::string> args = {}) { startPeer("ocrPeer.js", args); }
    MVTessalOCRConnectionParams params(bool token = true, MVOCRService service = MVOCRService::israeliId) {
        const auto url = peerURL();
        // Leaving the token out takes another constructor; that is what makes the key absent from
        // the query instead of present with some value.
        auto p = token ? MVTessalOCRConnectionParams(url, "tok-9", "case-1", service)
                       : MVTessalOCRConnectionParams(url, "case-1", service);
        p.secure = false;
        return p;
    }
    // The engine as the screen drives it, with the delegate set and, when asked, a back camera.
    void makeEngine(const MVTessalOCRConnectionParams& p, bool camera = true) {
        // Each engine gets a new recorder, so calls made for an earlier engine in the same test
        // cannot mix with the ones checked next.
        delegate = std::make_shared<RecordingDelegate>();
        engine = MVTessalOCRManager::make(p);
        engine->setDelegate(delegate);
        if (camera) {
            platform::CaptureDevice::removeAllDevices();
            platform::test::addCamera("back", platform::CaptureDevicePosition::back, [](auto& caps) {
                caps.frameRate = 60;
                caps.focusAdjustDuration = platform::seconds(0.05);
            });
            // The camera is registered before this call so that the session can find it. Without a
            // camera the step is left out and the engine works on its socket alone.
            engine->createSession();
        }
    }

    // Every terminal path: one outcome, and it stays one.
    void expectOneOutcome(const std::string& expected, bool started = true) {
        // With `started` two calls are awaited, "start" and the outcome. Without it there is just
        // the outcome, for sessions that end before they open.
        ASSERT_TRUE(pumpUntil([&] { return delegate->calls().size() >= (started ? 2u : 1u); }, 30));
        // The wait above ends at the first outcome, so this extra time is what lets a wrong second
        // one show up in the comparison.
        pumpFor(0.3);
        Calls want;
        if (started) want.push_back("start");
        want.push_back(expected);
        EXPECT_EQ(delegate->calls(), want);
    }

    std::shared_ptr<RecordingDelegate> delegate;
    std::shared_ptr<MVTessalOCRManager> engine;
};

TEST_F(ScanServerTest, QueryHoldsCaseServiceAndTokenWhenPresentAndTheTransportIsTheForcedOne) {
    struct Row {
        const char* name;
        bool token;
        bool forcePolling;
        std::optional<platform::SocketIOClientConfiguration> host;
        const char* transport;  // the transport the session ends on
    };
    // "upgraded" marks a session that opens on polling and moves to WebSocket. It comes about when
    // both force options end up set, because they then cancel out. In the third row the host
    // forces polling while the switch, being off, adds forced WebSocket, so neither holds.
    const std::vector<Row> rows = {
        {"WebSocket forced", true, false, std::nullopt, "websocket"},
        {"polling forced", false, true, std::nullopt, "polling"},
        {"host forces polling, switch WebSocket: neither", true, false,
         platform::SocketIOClientConfiguration{Option::forcePolling(true)}, "upgraded"},
        {"host forces both: neither", true, true,
         platform::SocketIOClientConfiguration{Option::forcePolling(true), Option::forceWebsockets(true)}, "upgraded"},
    };
    // One server process serves all the rows, so each row must end its session and clear its
    // events before the next begins.
    startServer();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto p = params(row.token, MVOCRService::cardDetector);
        p.forcePolling = row.forcePolling;
        p.socketIOClientConfiguration = row.host;
        makeEngine(p, false);
        engine->start();
        const auto connection = waitEvent("connection");
        ASSERT_TRUE(connection);
        const json& query = (*connection)["query"];
        EXPECT_EQ(query["caseId"], "case-1");
        EXPECT_EQ(query["ocrService"], "GENERAL_CARD_DETECTOR");
        EXPECT_EQ(query.contains("token"), row.token);
        // The lookup is guarded because operator[] on a const json object must not be used with a
        // key that is absent.
        if (row.token) {
            EXPECT_EQ(query["token"], "tok-9");
        }
        // rfind() with position 0 can match only at the very start, so this is a prefix test.
        EXPECT_EQ((*connection)["url"].get<std::string>().rfind("/ocr/v1/?", 0), 0u);
        // The card detector asks for its configuration once connected.
        ASSERT_TRUE(waitMessage("client_configuration"));
        if (std::string(row.transport) == "upgraded") {
            EXPECT_EQ((*connection)["transport"], "polling");
            const auto upgrade = waitEvent("upgrade");
            ASSERT_TRUE(upgrade);
            EXPECT_EQ((*upgrade)["transport"], "websocket");
        } else {
            EXPECT_EQ((*connection)["transport"], row.transport);
        }
        engine->cancelSession();
        // Waiting for the disconnect keeps this row's session from overlapping with the next row's
        // connection.
        ASSERT_TRUE(waitEvent("disconnect"));
        pumpFor(0.1);
        // Called for its effect: it takes the events left over from this row so that the next
        // row's waits do not find them.
        node->pending();
    }
}

TEST_F(ScanServerTest, FramesFlowOneInFlightAsJPEGsAndTheResultReachesTheDelegateExactlyAsSent) {
    for (const bool devMode : {false, true}) {
        SCOPED_TRACE(devMode);
        // Late acknowledgements hold each frame in flight for a while, so a frame sent too early
        // would arrive with another still waiting and show in `inFlight`.
        startServer({"--ack", "late:100"});
        auto p = params();
        p.devMode = devMode;
        makeEngine(p);
        engine->start();
        // A failed ASSERT inside a helper leaves only that helper. The macro makes the test itself
        // stop as well, instead of going on with a session that never opened.
        ASSERT_NO_FATAL_FAILURE(joinQuietlyThenOpenSession(devMode));

        std::vector<json> frames;
        // Four frames are needed to show that flow continues: each one after the first can go out
        // only when its predecessor has been acknowledged.
        ASSERT_TRUE(
            collectFramesUntil([&](const json& f) { frames.push_back(f); }, [&] { return frames.size() >= 4; }));
        for (const auto& f : frames) {
            EXPECT_EQ(f["argc"], 1);
            EXPECT_TRUE(f["binary"]);
            EXPECT_EQ(f["jpeg"], json({1280, 720}));
            EXPECT_EQ(f["inFlight"], 0) << "one frame awaiting its acknowledgement at most";
        }
        // The result, with what a log line or a decoder could mangle, arrives untouched.
        const json result = {{"firstName", "שלום\n\"x\""},
                             {"idNumber", "000000018"},
                             {"score", 0.25},
                             {"count", 3},
                             {"valid", true},
                             {"none", nullptr},
                             {"fields", json::array({json::object(), json::array({1, "2"})})},
                             {"nested", {{"a", {{"b", {{"c", "deep"}}}}}}}};
        // Three terminal events go out in a row. The first decides the outcome, and the second
        // result and the error must leave no trace with the delegate.
        serverEmits("finalFrameResponse", json::array({result}));
        serverEmits("finalFrameResponse", json::array({{{"second", 1}}}));
        serverEmits("serverError", json::array({"late"}));
        // Comparing dumps is reliable because this json type keeps object keys sorted, so the
        // order in which they were written plays no part.
        expectOneOutcome("succeeded " + result.dump());
        ASSERT_TRUE(waitEvent("disconnect"));
    }
}

TEST_F(ScanServerTest, EveryTerminalServerEventReachesTheDelegateOnceAndTearsDown) {
    struct Row {
        std::string event;
        json args;
        std::string expected;
    };
    // The payload's shape decides what the delegate sees. A time-out passes on an object but turns
    // plain text into "none". An error passes on a text but gives no description for an object. A
    // result whose first item is not an object ends as a server exception.
    const std::vector<Row> rows = {
        {"timeout", json::array({{{"reason", "slow"}}}), R"(timeout {"reason":"slow"})"},
        {"timeout", json::array({"text"}), "timeout none"},
        {"process_completed", json::array(), "completed"},
        {"serverError", json::array({"boom"}), "exception server boom"},
        {"serverError", json::array({{{"message", "m"}}}), "exception server"},
        {"finalFrameResponse", json::array({json::array({1})}),
         "exception server onEvent(name:finalFrameResponse,dataArray:), dataArray[0] is not Dictionary<String, Any>"},
    };
    startServer();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.expected);
        makeEngine(params(), false);
        engine->start();
        ASSERT_NO_FATAL_FAILURE(joinAndOpenSession());
        serverEmits(row.event, row.args);
        // A second terminal event follows at once; in the row that already sends
        // "process_completed" it is an exact repeat. Either way expectOneOutcome() must find a
        // single outcome.
        serverEmits("process_completed");
        ASSERT_TRUE(waitEvent("disconnect"));
        expectOneOutcome(row.expected);
        node->pending();
    }
}

TEST_F(ScanServerTest, CancelReportsTheFailureAndTearsDownOnTheAcknowledgementOrAfterHalfASecond) {
    startServer();
    for (const bool acknowledged : {true, false}) {
        SCOPED_TRACE(acknowledged);
        // Switches the running server's acknowledgements before the engine connects, so both
        // passes can share one process.
        node->send({{"cmd", "set"}, {"ack", acknowledged ? "echo" : "none"}});
        makeEngine(params());
        engine->start();
        ASSERT_NO_FATAL_FAILURE(joinAndOpenSession());
        engine->cancelSession();
        // Filled in by expectReportFailure() and handed on to expectLeaveAfterReport(), which
        // judges the time between the report and the leaving.
        Clock::time_point sentAt;
        ASSERT_NO_FATAL_FAILURE(expectReportFailure("userCanceled", sentAt));
        // Checked before the disconnect is awaited: the delegate hears of the cancel without
        // waiting for the server's acknowledgement.
        EXPECT_EQ(delegate->calls(), (Calls{"start", "canceled"}));
        ASSERT_NO_FATAL_FAILURE(expectLeaveAfterReport(sentAt, acknowledged));
        // No frame after the report.
        for (const auto& line : node->pending()) EXPECT_NE(line.value("event", ""), "frame") << line;
        pumpFor(0.2);
        EXPECT_EQ(delegate->calls(), (Calls{"start", "canceled"}));
    }
}

TEST_F(ScanServerTest, AServerSilentBeforeOnInitLibraryEndsTheSessionAtTheConnectTimeOut) {
    startServer({"--connect", "never"});
    makeEngine(params());
    // Taken before start(), so the whole connect time-out lies inside the measured span. The bound
    // of 4.9 s leaves a little room under the nominal five.
    const auto started = Clock::now();
    engine->start();
    ASSERT_TRUE(pumpUntil([&] { return !delegate->calls().empty(); }, 20));
    EXPECT_GT(since(started), 4.9);
    // The session never opened, so no "start" comes before the exception.
    expectOneOutcome("exception connection socket connect timeout", false);
}

TEST_F(ScanServerTest, AServerSilentAfterOnInitLibraryWithoutFramesEndsAsBufferTimeout) {
    startServer({"--ack", "none"});
    makeEngine(params(), false);  // no camera: no frame ever goes out
    engine->start();
    ASSERT_NO_FATAL_FAILURE(joinAndOpenSession());
    // Read only after the opening has been seen from here, when the three-second watchdog may
    // already be running; hence the lower bound of 2.8 s.
    const auto opened = Clock::now();
    const auto report = waitMessage("report_failure");
    ASSERT_TRUE(report);
    EXPECT_GT(since(opened), 2.8);
    // The text reported to the server differs from the delegate's, which gets the kind "camera"
    // and the bare "Buffer timeout".
    EXPECT_EQ((*report)["args"], json::parse(R"([{"error_message":"stopAfterTimeout: Buffer timeout"}])"));
    ASSERT_TRUE(waitEvent("disconnect"));
    expectOneOutcome("exception camera Buffer timeout");
}

TEST_F(ScanServerTest, AServerSilentAfterFramesFlowEndsAtTheSecondMissedAcknowledgement) {
    startServer({"--ack", "none"});
    makeEngine(params());
    engine->start();
    ASSERT_TRUE(waitEvent("connection"));
    serverEmits("onInitLibrary");
    ASSERT_TRUE(waitEvent("frame"));
    const auto first = Clock::now();
    // The acknowledgement time-out is ten seconds, so the limit of 15 leaves five to spare. The
    // first miss only releases the next frame; the second, about 20 s after the first frame, ends
    // the session.
    ASSERT_TRUE(waitEvent("frame", 15));  // after the first time-out, the next frame
    EXPECT_GT(since(first), 9.5);
    const auto report = waitMessage("report_failure", 15);
    ASSERT_TRUE(report);
    EXPECT_GT(since(first), 19.5);
    EXPECT_EQ((*report)["args"], json::parse(R"([{"error_message":"stopAfterTimeout: frameRequest timeout"}])"));
    ASSERT_TRUE(waitEvent("disconnect"));
    expectOneOutcome("exception connection frameRequest timeout");
    // The second miss must not release a third frame.
    for (const auto& line : node->pending()) EXPECT_NE(line.value("event", ""), "frame") << line;
}

TEST_F(ScanServerTest, LoggingToAFileWritesTheLinesAndUploadsAtTheTeardownOnlyWhenTheFileReads) {
    const auto folder = testDocumentsFolder() / "log";
    std::filesystem::create_directories(folder);
    startServer();
    for (const bool fileThere : {true, false}) {
        SCOPED_TRACE(fileThere);
        if (fileThere) {
            // Creates the file or empties it, so the uploaded body holds the lines of this run
            // alone.
            std::ofstream(folder / "case-1.txt", std::ios::trunc).close();
        } else {
            std::filesystem::remove(folder / "case-1.txt");
        }
        auto p = params();
        p.logToFile = true;
        makeEngine(p, false);
        engine->start();
        ASSERT_NO_FATAL_FAILURE(joinAndOpenSession());
        serverEmits("finalFrameResponse", json::array({{{"name", "x"}}}));
        ASSERT_TRUE(waitEvent("disconnect"));
        expectOneOutcome(R"(succeeded {"name":"x"})");
        // When no upload is expected, the wait can only run its full length, so it is kept to one
        // second.
        const auto request = waitEvent("request", fileThere ? 10 : 1);
        if (!fileThere) {
            EXPECT_FALSE(request) << "no upload without a readable file";
            continue;
        }
        ASSERT_TRUE(request);
        EXPECT_EQ((*request)["method"], "POST");
        EXPECT_EQ((*request)["path"], "/api/v1/session/case-1/client/log");
        const std::string body = (*request)["body"];
        // Each text runs from the separator behind the time stamp to the line break, so whole
        // lines are matched without knowing their times.
        for (const char* line :
             {" - MVTessalOCRManager start\n", " - socketIOClient - onEvent Name:onInitLibrary data:[]\n",
              " - socketIOClient - emit \"doReset\"\n",
              " - socketIOClient - onEvent Name:finalFrameResponse data:[[\"name\": \"x\"]]\n",
              " - MVTessalOCRManager - stopSession\n", " - MVTessalOCRManager - disconnectSocket\n",
              " - MVTessalOCRManager - sending Log to server\n"}) {
            EXPECT_NE(body.find(line), std::string::npos) << line;
        }
        // The token was part of this session's connection, yet must not appear anywhere in the
        // uploaded log.
        EXPECT_EQ(body.find("tok-9"), std::string::npos);
        EXPECT_FALSE(waitEvent("request", 0.3)) << "one upload per teardown";
        // A later run of the socket teardown logs and uploads again.
        engine->disconnectSocket();
        const auto again = waitEvent("request");
        ASSERT_TRUE(again);
        const std::string second = (*again)["body"];
        // The upload does not empty the file. The second body therefore holds the earlier lines
        // plus those of the second teardown.
        EXPECT_GT(second.size(), body.size());
        const std::string last = " - MVTessalOCRManager - sending Log to server\n";
        ASSERT_GT(second.size(), last.size());
        // The body ends with the line that announces the upload, so that line is written before
        // the file is read.
        EXPECT_EQ(second.substr(second.size() - last.size()), last);
    }
    std::filesystem::remove(folder / "case-1.txt");
}

TEST_F(ScanServerTest, DroppingTheEngineMidSessionTearsDownAndReportsNothing) {
    startServer();
    makeEngine(params());
    engine->start();
    ASSERT_TRUE(waitEvent("connection"));
    serverEmits("onInitLibrary");
    // Waiting for a frame makes sure that the camera is running and an emit has gone out when the
    // engine is dropped.
    ASSERT_TRUE(waitEvent("frame"));
    engine.reset();
    ASSERT_TRUE(waitEvent("disconnect"));
    // The fixture still holds the delegate, so a result wrongly passed on after the engine's end
    // would be recorded and fail the check below.
    serverEmits("finalFrameResponse", json::array({json::object()}));
    pumpFor(0.3);
    EXPECT_EQ(delegate->calls(), Calls{"start"});
}

}  // namespace
}  // namespace textavia::test
