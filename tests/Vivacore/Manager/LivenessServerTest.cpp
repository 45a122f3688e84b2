// The engine against the real Node Socket.IO server (tests/Server/livenessPeer.js) on 127.0.0.1, with a
// synthetic camera: real threads and real time, generous time-outs.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "tests/Support/EnginePeerTest.h"
#include "tests/Vivacore/Manager/EngineFixture.h"

using nlohmann::json;

namespace vivacore::test {
namespace {

using Clock = std::chrono::steady_clock;
using Calls = std::vector<std::string>;

// Runs the engine with its own socket client instead of a fake one. The test thread has to pump
// for main-queue work to happen, so every expectation about calls follows a wait or a pump.
class LivenessServerTest : public platform::test::EnginePeerTest {
  protected:
    // The order matters: the stop comes first, the pump lets work it has posted run while the
    // engine still exists, and the second pump does the same for what its release leaves behind.
    // The cameras go last, when the engine no longer needs them.
    void TearDown() override {
        if (engine) engine->stopSession();
        pumpFor(0.1);
        engine.reset();
        pumpFor(0.1);
        platform::CaptureDevice::removeAllDevices();
    }

    void startServer(std::vector<std::string> args = {}) { startPeer("livenessPeer.js", args); }
    MVLivenessConnectionParams params(bool token = true) {
        const auto url = peerURL();
        auto p = token ? MVLivenessConnectionParams(url, "tok-9", "case-1") : MVLivenessConnectionParams(url, "case-1");
        p.secure = false;
        return p;
    }
    // The camera is added before `createSession()` so that the session has a device to find. Tests
    // that need no frames pass false and get neither.
    void makeEngine(const MVLivenessConnectionParams& p, bool camera = true) {
        engine = MVLivenessManager::make(p);
        engine->setDelegate(delegate);
        if (camera) {
            platform::test::addCamera("front", platform::CaptureDevicePosition::front,
                                      [](auto& caps) { caps.frameRate = 60; });
            engine->createSession(true);
        }
    }

    std::optional<json> waitFrame(const std::string& name, double seconds = 15) {
        return waitFor([&](const json& j) { return j.value("event", "") == "frame" && j.value("name", "") == name; },
                       seconds);
    }
    // Reads the record as it stands and does not pump, unlike the fake-socket fixture's `calls()`,
    // which runs the queue first.
    Calls calls() { return delegate->calls(); }

    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::shared_ptr<MVLivenessManager> engine;
};

TEST_F(LivenessServerTest, ConnectCarriesTheCaseTheTokenOnlyWhenPresentTheForcedTransportAndMatchingCookies) {
    auto& storage = platform::HTTPCookieStorage::shared();
    // Two cookies that differ in their domain; just the one for the peer's address may turn up in
    // the handshake.
    for (const auto& [name, domain] : {std::pair{"here", "127.0.0.1"}, std::pair{"elsewhere", "other.test"}}) {
        storage.setCookie(*platform::HTTPCookie::make({{platform::HTTPCookiePropertyKey::name, std::string(name)},
                                                       {platform::HTTPCookiePropertyKey::value, std::string("v")},
                                                       {platform::HTTPCookiePropertyKey::domain, std::string(domain)},
                                                       {platform::HTTPCookiePropertyKey::path, std::string("/")}}));
    }
    startServer();
    // Two rounds flip both switches together: a token over websocket, then no token over polling.
    for (const auto& [token, forcePolling] : {std::pair{true, false}, std::pair{false, true}}) {
        SCOPED_TRACE(forcePolling);
        auto p = params(token);
        p.forcePolling = forcePolling;
        makeEngine(p, false);
        engine->start();
        const auto connection = waitEvent("connection");
        ASSERT_TRUE(connection);
        const json& query = (*connection)["query"];
        EXPECT_EQ(query["caseId"], "case-1");
        EXPECT_EQ(query.contains("token"), token);
        if (token) {
            EXPECT_EQ(query["token"], "tok-9");
        }
        EXPECT_EQ((*connection)["transport"], forcePolling ? "polling" : "websocket");
        EXPECT_EQ((*connection)["cookie"], "here=v");
        // `rfind` with position 0 tests for a prefix: the result is 0 if the path starts the text,
        // and npos otherwise.
        EXPECT_EQ((*connection)["url"].get<std::string>().rfind("/liveness/v1/?", 0), 0u);
        engine->stopSession();
        // Waits for this round's disconnect so that it is not taken for an event of the next
        // round.
        ASSERT_TRUE(waitEvent("disconnect"));
    }
    // The cookie storage is shared by the process, so the entries would otherwise go along with
    // later tests' connections.
    clearCookieStorage();
}

TEST_F(LivenessServerTest, OnInitLibraryIsAnsweredThenBothFrameStreamsFlowWithTheirItems) {
    for (const bool devMode : {false, true}) {
        SCOPED_TRACE(devMode);
        startServer({"--ack", "value:[]"});  // a server of its own: no line of the last round is left
        auto p = params();
        p.devMode = devMode;
        makeEngine(p);
        engine->start();
        // An ASSERT inside a helper leaves only the helper; the wrapper makes the test stop as
        // well.
        ASSERT_NO_FATAL_FAILURE(joinQuietlyThenOpenSession(devMode));

        std::vector<json> records, analyses;
        // The two streams arrive mixed, so the frames are sorted by name until each has at least
        // three.
        ASSERT_TRUE(
            collectFramesUntil([&](const json& f) { (f["name"] == "frameRequest" ? analyses : records).push_back(f); },
                               [&] { return records.size() >= 3 && analyses.size() >= 3; }));
        for (size_t i = 0; i < records.size(); ++i) {
            EXPECT_EQ(records[i]["keys"], json({"frame", "index", "timestamp"}));
            EXPECT_EQ(records[i]["types"], json({{"frame", "binary"}, {"index", "integer"}, {"timestamp", "integer"}}));
            EXPECT_EQ(records[i]["jpeg"], json({240, 320}));
            // An equal index for every position also shows that no record was lost or sent twice.
            EXPECT_EQ(records[i]["index"], i) << "indexes rise from 0";
        }
        for (const auto& a : analyses) {
            EXPECT_EQ(a["keys"], json({"frame", "timestamp"}));
            EXPECT_EQ(a["types"], json({{"frame", "binary"}, {"timestamp", "integer"}}));
            EXPECT_EQ(a["jpeg"], json({480, 640}));
        }
        // The first camera frame of the open session went out on both streams with one time stamp.
        EXPECT_EQ(records[0]["timestamp"], analyses[0]["timestamp"]);
        engine->stopSession();
        ASSERT_TRUE(waitEvent("disconnect"));
        // `makeEngine()` adds a camera each round, so this one is removed before the next.
        platform::CaptureDevice::removeAllDevices();
    }
}

TEST_F(LivenessServerTest, AServerThatNeverAcknowledgesStopsOnlyTheAnalysisStream) {
    startServer({"--ack", "none"});
    makeEngine(params());
    engine->start();
    ASSERT_TRUE(waitEvent("connection"));
    serverEmits("onInitLibrary");
    int records = 0, analyses = 0;
    // Waits on the record stream alone. Eight records give the analysis stream ample time to send
    // a second frame if it did not wait for its acknowledgement.
    ASSERT_TRUE(collectFramesUntil([&](const json& f) { ++(f["name"] == "frameRequest" ? analyses : records); },
                                   [&] { return records >= 8; }));
    // The first request goes out, and the next would need the answer that never comes.
    EXPECT_EQ(analyses, 1);
    // A missing acknowledgement holds the stream back but is no failure for the delegate.
    EXPECT_EQ(calls(), Calls{});
}

TEST_F(LivenessServerTest, EveryTerminalEventReachesTheDelegateOnceAndTearsDown) {
    struct Case {
        std::vector<std::pair<std::string, json>> events;
        std::string expected;
    };
    const json face = json::array({"data:image/jpg;base64," + base64JPEG(4, 2)});
    // The image rows show that a face sent before the status travels with the outcome, for success
    // and time-out alike.
    const std::vector<Case> table = {
        {{{"onFaceImage", face}, {"status", {0}}}, "succeeded 4x2"},
        {{{"status", {1}}}, "failed none"},
        {{{"onFaceImage", face}, {"status", {8}}}, "timeout 4x2"},
        {{{"process_completed", json::array()}}, "processCompleted"},
        {{{"serverError", json::array({{{"message", "m"}}})}}, "exception server m"},
        {{{"error", {"e"}}}, "exception connection e"},
    };
    startServer();
    for (const auto& c : table) {
        SCOPED_TRACE(c.expected);
        delegate = std::make_shared<RecordingDelegate>();
        makeEngine(params(), false);
        engine->start();
        ASSERT_TRUE(waitEvent("connection"));
        for (const auto& [event, args] : c.events) serverEmits(event, args);
        // Two more terminal events follow each case, so every row also checks that the first
        // outcome wins.
        serverEmits("status", {0});
        serverEmits("serverError", json::array({{{"message", "late"}}}));
        ASSERT_TRUE(waitEvent("disconnect"));
        // Gives a wrongly reported second outcome time to reach the delegate before the list is
        // compared.
        pumpFor(0.3);
        EXPECT_EQ(calls(), Calls{c.expected});
        node->pending();
    }
}

TEST_F(LivenessServerTest, ReportFailureTearsDownOnTheAcknowledgementOrAfterHalfASecond) {
    startServer({"--ack", "echo"});
    for (const bool acknowledged : {true, false}) {
        SCOPED_TRACE(acknowledged);
        // The server is kept for both rounds and its acknowledgement is switched, so the second
        // round has to end by the half-second deadline.
        node->send({{"cmd", "set"}, {"ack", acknowledged ? "echo" : "none"}});
        delegate = std::make_shared<RecordingDelegate>();
        makeEngine(params(), false);
        engine->start();
        ASSERT_NO_FATAL_FAILURE(joinAndOpenSession());
        engine->cancel();
        // Filled in by the next helper and handed to the one that checks when the client leaves,
        // so the delay is measured from the report and not from the cancel.
        Clock::time_point sentAt;
        ASSERT_NO_FATAL_FAILURE(expectReportFailure("userCanceled", sentAt));
        EXPECT_EQ(calls(), Calls{"canceled"});
        ASSERT_NO_FATAL_FAILURE(expectLeaveAfterReport(sentAt, acknowledged));
        // The disconnect that follows must not add a connection exception to the cancel.
        pumpFor(0.1);
        EXPECT_EQ(calls(), Calls{"canceled"});
        node->pending();
    }
}

TEST_F(LivenessServerTest, AServerThatNeverLetsTheClientJoinEndsTheSessionAfterFiveSeconds) {
    startServer({"--connect", "never"});
    makeEngine(params(), false);
    const auto started = Clock::now();
    engine->start();
    // The limit is far above the five seconds, so a slow machine does not fail the test; the lower
    // bound below does the real check.
    ASSERT_TRUE(pumpUntil([&] { return !calls().empty(); }, 20));
    // Slightly less than 5 to leave room for timer rounding. It rules out that the session ended
    // through some quicker error.
    EXPECT_GT(since(started), 4.9);
    pumpFor(0.2);
    EXPECT_EQ(calls(), Calls{"exception connection"});
}

TEST_F(LivenessServerTest, LoggingToAFileWritesTheLinesAndUploadsTheLogAtTeardown) {
    const auto folder = testDocumentsFolder() / "log";
    std::filesystem::create_directories(folder);
    // Empties the file, as the upload sends its content and lines of an earlier run would end up
    // in the body.
    std::ofstream(folder / "case-1.txt", std::ios::trunc).close();
    startServer();
    auto p = params();
    p.logToFile = true;
    makeEngine(p, false);
    engine->start();
    ASSERT_NO_FATAL_FAILURE(joinAndOpenSession());
    // A text carrying the token as a query parameter is logged with the value redacted.
    serverEmits("note", json::array({"GET /liveness/v1/?caseId=case-1&token=tok-9&EIO=4"}));
    // Ends the session, and with it starts the upload. The braces make the JSON array [0], as the
    // logged line below shows.
    serverEmits("status", {0});
    const auto request = waitEvent("request");
    ASSERT_TRUE(request);
    EXPECT_EQ((*request)["method"], "POST");
    EXPECT_EQ((*request)["path"], "/api/v1/session/case-1/client/log");
    EXPECT_EQ((*request)["headers"]["content-type"], "application/json");
    EXPECT_EQ((*request)["headers"]["cache-control"], "no-cache");
    const std::string body = (*request)["body"];
    // Each text starts behind the time stamp and, with its line feed, pins the end of the line, so
    // nothing may be appended to it.
    for (const char* line :
         {" - MVLivenessSocketManager start\n", " - socketIOClient - onEvent Name:onInitLibrary data:[]\n",
          " - socketIOClient - emit \"doReset\"\n", " - socketIOClient - onEvent Name:status data:[0]\n",
          " - socketIOClient - onEvent Name:note data:[\"GET /liveness/v1/?caseId=case-1&token=<redacted>&EIO=4\"]\n",
          " - MVLivenessSocketManager - stopSession\n", " - MVLivenessSocketManager - sending Log to server\n"}) {
        EXPECT_NE(body.find(line), std::string::npos) << line;
    }
    // Looks for the token in the whole body, so a leak in any other line, such as the connect
    // parameters, fails too.
    EXPECT_EQ(body.find("tok-9"), std::string::npos);
    pumpFor(0.3);
    // A short second wait catches a teardown that runs twice and uploads again.
    EXPECT_FALSE(waitEvent("request", 0.2)) << "one upload";
    EXPECT_EQ(calls(), Calls{"succeeded none"});
    std::filesystem::remove(folder / "case-1.txt");
}

}  // namespace
}  // namespace vivacore::test

namespace vivacore::test {
namespace {

TEST_F(LivenessServerTest, StatusCodesBeyondThirtyTwoBitsAreIgnored) {
    startServer();
    makeEngine(params(), false);
    engine->start();
    ASSERT_TRUE(waitEvent("connection"));
    // 2^32 and 2^32 + 1 would be 0 and 1 in 32 bits.
    serverEmits("status", {4294967296LL});
    serverEmits("status", {4294967297LL});
    // Serves as a marker: events of one connection arrive in order, so once its call is seen the
    // two before it have been handled. Had 2^32 been cut to 0, "succeeded none" would stand first.
    serverEmits("status", {10});
    ASSERT_TRUE(pumpUntil([&] { return !calls().empty(); }));
    pumpFor(0.2);
    EXPECT_EQ(calls(), Calls{"startPassiveCheck"});
}

TEST_F(LivenessServerTest, NoLogUploadWithLoggingToAFileOff) {
    startServer();
    makeEngine(params(), false);
    engine->start();
    ASSERT_TRUE(waitEvent("connection"));
    serverEmits("status", {0});
    ASSERT_TRUE(pumpUntil([&] { return !calls().empty(); }));
    EXPECT_EQ(calls(), Calls{"succeeded none"});
    // The same ending as in the logging test, but here a full second must pass without a request.
    EXPECT_FALSE(waitEvent("request", 1.0));
}

TEST_F(LivenessServerTest, AnEngineWhoseSessionEndedGoesAsSoonAsTheHostLetsGo) {
    // With "never" the connect time-out is still pending when the session stops; with "normal" the
    // client has joined. Neither may keep the engine alive.
    for (const char* connect : {"never", "normal"}) {
        SCOPED_TRACE(connect);
        startServer(std::string(connect) == "never" ? std::vector<std::string>{"--connect", "never"}
                                                    : std::vector<std::string>{});
        makeEngine(params(), false);
        engine->start();
        if (std::string(connect) == "normal") {
            ASSERT_TRUE(waitEvent("connection"));
        }
        pumpFor(0.2);  // the connect time-out is armed
        // Watches the engine without owning it, and has to be taken before the reset.
        std::weak_ptr<MVLivenessManager> weak = engine;
        engine->stopSession();
        // Gives up the test's own reference; anything that still holds the engine, such as a
        // pending timer's callback, now shows as a late release.
        engine.reset();
        // Well within the 5-second connect time-out.
        EXPECT_TRUE(pumpUntil([&] { return weak.expired(); }, 1.0));
        // A session stopped by its host ends without any call to the delegate.
        EXPECT_EQ(calls(), Calls{});
    }
}

}  // namespace
}  // namespace vivacore::test
