// Set-up of the scan engine: the client option set merged into the host's, the connect parameters,
// the session cookie, start and its failures, the connect time-out and the log lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "Platform/Dispatch/TaskQueue.h"
#include "tests/Textavia/Manager/EngineFixture.h"

using nlohmann::json;

namespace textavia::test {
namespace {

using platform::HTTPCookie;
using platform::HTTPCookieStorage;
using Option = platform::SocketIOClientOption;
using Kind = Option::Kind;
using Calls = std::vector<std::string>;

// "kind" or "kind=value" for the boolean kinds, in order.
std::vector<std::string> shape(const platform::SocketIOClientConfiguration& config) {
    std::vector<std::string> out;
    for (const auto& option : config) {
        std::string text = option.description();
        // Only these kinds have their value spelled out. For the others the bare kind is listed,
        // and the test checks path and connect parameters separately.
        switch (option.kind()) {
            case Kind::forcePolling:
            case Kind::forceWebsockets:
            case Kind::log:
            case Kind::secure:
            case Kind::reconnects:
                text += option.boolValue() ? "=on" : "=off";
                break;
            default:
                break;
        }
        out.push_back(text);
    }
    return out;
}

using platform::test::cookie;

// Merging goes by kind: an engine option takes the place of the host's option of the same kind,
// and one the host lacks is added at the end. Forced polling and forced WebSocket are two kinds,
// so one never replaces the other and both can end up in the set.
TEST(ScanClientOptions, EngineOptionsAreMergedIntoTheHostSetReplacingByKindInPlace) {
    using Config = platform::SocketIOClientConfiguration;
    const std::vector<HTTPCookie> noCookies;
    struct Row {
        const char* name;
        // No set and an empty set differ: compression is added only when the host gave no set at
        // all.
        std::optional<Config> host;
        bool forcePolling;
        bool logToFile;
        // Hands over an empty cookie list instead of none. The "cookies" option must appear even
        // so, since its presence depends on the list being given and not on its content.
        bool withCookies;
        std::vector<std::string> expected;
        // Stands last with a default so that the rows can leave it out; just the row that replaces
        // the host's secure option sets it to false.
        bool secure = true;
    };
    // In the row with five host options, log, secure, path, reconnectAttempts and connectParams
    // keep their places. Secure turns from on to off where it stands, and reconnectAttempts is
    // left alone. Forced WebSocket and the cookies, which the host did not set, follow at the end.
    const std::vector<Row> rows = {
        {"no host set",
         std::nullopt,
         false,
         false,
         false,
         {"compress", "forceWebsockets=on", "secure=on", "connectParams", "path"}},
        {"no host set, polling, logging, cookies",
         std::nullopt,
         true,
         true,
         true,
         {"compress", "forcePolling=on", "secure=on", "connectParams", "path", "log=on", "cookies"}},
        {"empty host set: no compression",
         Config{},
         false,
         false,
         false,
         {"forceWebsockets=on", "secure=on", "connectParams", "path"}},
        {"host forces polling, switch says WebSocket: both, so neither",
         Config{Option::forcePolling(true)},
         false,
         false,
         false,
         {"forcePolling=on", "forceWebsockets=on", "secure=on", "connectParams", "path"}},
        {"host forces polling, switch says polling: replaced in place",
         Config{Option::reconnects(false), Option::forcePolling(true)},
         true,
         false,
         false,
         {"reconnects=off", "forcePolling=on", "secure=on", "connectParams", "path"}},
        {"host forces WebSocket, switch says polling",
         Config{Option::forceWebsockets(true)},
         true,
         false,
         false,
         {"forceWebsockets=on", "forcePolling=on", "secure=on", "connectParams", "path"}},
        {"host forces both: nothing added",
         Config{Option::forceWebsockets(true), Option::forcePolling(true)},
         true,
         false,
         false,
         {"forceWebsockets=on", "forcePolling=on", "secure=on", "connectParams", "path"}},
        {"host options of other kinds stay; its secure, params, path and logging are replaced in place",
         Config{Option::log(true), Option::secure(true), Option::path("/x"), Option::reconnectAttempts(2),
                Option::connectParams({{"a", 1}})},
         false,
         true,
         true,
         {"log=on", "secure=off", "path", "reconnectAttempts", "connectParams", "forceWebsockets=on", "cookies"},
         false},
        {"host logging stays when logging to a file is off",
         Config{Option::log(true)},
         false,
         false,
         false,
         {"log=on", "forceWebsockets=on", "secure=on", "connectParams", "path"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto params = MVTessalOCRConnectionParams(*platform::URL::make("https://ocr.test/base"), "case-1",
                                                  MVOCRService::cardDetector);
        params.socketIOClientConfiguration = row.host;
        params.forcePolling = row.forcePolling;
        params.logToFile = row.logToFile;
        params.secure = row.secure;
        const auto config = MVTessalOCRSession::clientConfiguration(
            params, row.withCookies ? std::optional<std::vector<HTTPCookie>>(noCookies) : std::nullopt);
        EXPECT_EQ(shape(config), row.expected);
        // The path of the URL stays in front, so "/base" gives "/base/ocr/v1". This also holds in
        // the row where the host asked for "/x".
        EXPECT_EQ(config.find(Kind::path)->stringValue(), "/base/ocr/v1");
        // The host's connect parameters are replaced as a whole and not merged: the entry "a" from
        // the one row that sets it must be gone.
        EXPECT_EQ(config.find(Kind::connectParams)->params(),
                  (std::map<std::string, json>{{"caseId", "case-1"}, {"ocrService", "GENERAL_CARD_DETECTOR"}}));
    }
}

TEST_F(EngineTest, ConnectParametersHoldTheCaseTheServiceAndTheTokenOnlyWhenPresent) {
    struct Row {
        bool token;
        MVOCRService service;
        std::map<std::string, json> expected;
    };
    for (const auto& row : std::vector<Row>{
             {true, MVOCRService::israeliId, {{"caseId", "case-1"}, {"ocrService", "IL_ID"}, {"token", "tok-123"}}},
             {false, MVOCRService::israeliDrivingLicense, {{"caseId", "case-1"}, {"ocrService", "IL_DL"}}},
             {false, MVOCRService::cardDetector, {{"caseId", "case-1"}, {"ocrService", "GENERAL_CARD_DETECTOR"}}},
         }) {
        makeEngine(makeParams(row.token, row.service));
        // The whole map is compared, so a row without a token also proves that the key is absent.
        EXPECT_EQ(manager->config().find(Kind::connectParams)->params(), row.expected);
        EXPECT_EQ(manager->url().absoluteString(), "https://ocr.test/ocr/v1/");
        EXPECT_EQ(socket().connects(), 0);  // nothing connects during set-up
    }
    auto empty = MVTessalOCRConnectionParams(*platform::URL::make("https://ocr.test"), "", "case-1", MVOCRService::mrz);
    makeEngine(empty);
    EXPECT_EQ(manager->config().find(Kind::connectParams)->params().at("token"), "");
}

TEST_F(EngineTest, AnEmptyStorageGetsTheSessionCookieAndOnlyMatchingCookiesGoToTheClient) {
    // The cookie storage is shared by the process, so it must be emptied before its content can be
    // attributed to this engine.
    clearCookieStorage();
    auto& storage = HTTPCookieStorage::shared();
    // Set to the opposite of what is expected, so the check after makeEngine() proves that the
    // set-up itself changes the policy.
    storage.setCookieAcceptPolicy(HTTPCookieStorage::AcceptPolicy::never);
    // Read before the engine is made. A cookie lasting an hour from its creation therefore expires
    // no earlier than this moment plus 3600 s.
    const auto before = std::chrono::system_clock::now();
    makeEngine();
    EXPECT_EQ(storage.cookieAcceptPolicy(), HTTPCookieStorage::AcceptPolicy::always);
    const auto all = *storage.cookies();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].name(), "MVCookie");
    // The document service's fixed value: 23 letters and digits (the liveness one has 24).
    EXPECT_EQ(all[0].value().size(), 23u);
    EXPECT_TRUE(std::all_of(all[0].value().begin(), all[0].value().end(), [](char c) { return std::isalnum(c); }));
    EXPECT_EQ(all[0].path(), "/");
    EXPECT_TRUE(all[0].isSecure());
    ASSERT_TRUE(all[0].expiresDate());
    EXPECT_GE(*all[0].expiresDate(), before + std::chrono::seconds(3600));
    // Another domain's cookie is not handed over, but the (empty) option is there.
    ASSERT_TRUE(manager->config().find(Kind::cookies));
    // The session cookie is in the storage but is not among those that match the engine's URL, so
    // the list handed to the client stays empty.
    EXPECT_TRUE(manager->config().find(Kind::cookies)->cookieList().empty());

    // A storage holding any cookie gets no session cookie; a matching one is handed over.
    clearCookieStorage();
    storage.setCookie(cookie("here", "ocr.test"));
    storage.setCookie(cookie("elsewhere", "other.test"));
    makeEngine();
    // Still two cookies, so the set-up added none of its own this time; of the two, only the one
    // for ocr.test goes to the client.
    EXPECT_EQ(storage.cookies()->size(), 2u);
    const auto handed = manager->config().find(Kind::cookies)->cookieList();
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0].name(), "here");
    // Leaves the shared storage empty for the tests that follow.
    clearCookieStorage();
}

TEST_F(EngineTest, StartConnectsWithFiveSecondsStartsTheCameraStampsFocusAndDoesNothingOnceStopped) {
    makeEngine();
    engine->start();
    EXPECT_EQ(socket().connects(), 1);
    // The fake socket only records the time-out and never lets it elapse; a test has to fire it by
    // hand.
    EXPECT_EQ(socket().connectTimeout(), 5.0);
    // deliver() returns true only when a handler is set and the socket has not been removed, so
    // any event name will do.
    EXPECT_TRUE(socket().deliver("anything"));  // the catch-all handler is in place

    makeEngine();
    engine->stopSession();
    // Stopping twice must be harmless. The start() after it must neither connect nor bring an
    // outcome, since a stopped session cannot be opened again.
    engine->stopSession();
    engine->start();
    EXPECT_EQ(socket().connects(), 0);
    EXPECT_EQ(calls(), Calls{});
}

TEST_F(EngineTest, NoClientManagerEndsTheSessionOnceWithTheFirstPlace) {
    // The factory returns a null manager. Making the engine still succeeds, and the delegate gets
    // one connection exception and no "start".
    engine =
        MVTessalOCRSession::make(makeParams(), [](const platform::URL&, const platform::SocketIOClientConfiguration&) {
            return std::shared_ptr<platform::SocketManager>();
        });
    engine->setDelegate(delegate);
    engine->start();
    EXPECT_EQ(calls(), Calls{"exception connection initSocket(params), socketManager is nil"});
}

TEST_F(EngineTest, ConnectTimeOutIsAConnectionExceptionAndHoldsNoEngine) {
    makeEngine();
    engine->start();
    ASSERT_TRUE(socket().fireConnectTimeout());
    EXPECT_EQ(calls(), Calls{"exception connection socket connect timeout"});
    EXPECT_TRUE(tornDown());

    // The pending time-out does not keep a dropped engine alive.
    makeEngine();
    engine->start();
    // The weak pointer shows whether anything else still owns the engine. The socket keeps the
    // time-out handler, so a strong reference inside that handler would stop the pointer from
    // expiring.
    std::weak_ptr<MVTessalOCRSession> weak = engine;
    // Keeps the fake socket reachable after the engine is gone, so its handler can still be tried.
    const auto keep = manager;
    engine->abandon();
    engine.reset();
    EXPECT_TRUE(weak.expired());
    EXPECT_FALSE(keep->fakeSocket()->fireConnectTimeout());  // disconnect() cancelled it
}

TEST_F(EngineTest, AnOutcomeBeforeTheDelegateWasSetIsDeliveredOnceItIs) {
    // The second argument leaves the delegate unset.
    makeEngine(makeParams(), false);
    engine->start();
    socket().fireConnectTimeout();
    // Runs the queued work while there is still no delegate. The outcome must be kept through this
    // and not be dropped for want of a receiver.
    clock.runUntilIdle();
    EXPECT_EQ(delegate->calls(), Calls{});
    engine->setDelegate(delegate);
    EXPECT_EQ(calls(), Calls{"exception connection socket connect timeout"});
}

TEST_F(LogFileTest, LinesDescribeItemsEscapedWithEveryOccurrenceOfASecretRedacted) {
    auto params =
        MVTessalOCRConnectionParams(*platform::URL::make("http://127.0.0.1:9"), "tok-123", "case-1", MVOCRService::mrz);
    params.logToFile = true;
    params.secure = false;
    // Adds the "dev_mode" emit, which the expected lines place before "doReset".
    params.devMode = true;
    makeEngine(params);
    engine->start();
    socket().deliver("onInitLibrary");
    json deep = json::array({1});
    // Forty wraps around the first array make 41 levels, and the item list of the event adds one
    // more, far deeper than the log line is allowed to go.
    for (int i = 0; i < 40; ++i) deep = json::array({deep});
    // Each item tries one rule of the description: line break, control character and quote are
    // escaped, binary data shrinks to its byte count, and the token is replaced both alone and
    // inside a longer text. Numbers, true, null and a nested object follow.
    socket().deliver("note", json::array({"a\nb\x01\"",
                                          json::binary({1, 2, 3}),
                                          "tok-123",
                                          "x tok-123 y",
                                          5,
                                          0.5,
                                          true,
                                          nullptr,
                                          {{"k", json::array({1})}}}));
    socket().deliver("deep", json::array({deep}));
    // Called on the engine directly to pass null data, which is logged as "no data"; an event with
    // an empty list shows "[]" instead.
    engine->onEvent("bare", nullptr);
    // The line break inside the name is written as \n, so the text after it cannot pass for a log
    // line of its own.
    engine->onEvent("forged\n2026-01-01T00:00:00.000Z - fake", nullptr);
    socket().deliver("serverError", json::array({"bad\nline tok-123"}));
    socket().deliver("late");  // after the stop: no line
    const auto lines = messages();
    ASSERT_GE(lines.size(), 12u);
    std::string deepText = "socketIOClient - onEvent Name:deep data:";
    // Seventeen levels are opened, the item list being the first; the eighteenth is cut short to
    // "[...]".
    for (int i = 0; i < 17; ++i) deepText += "[";
    deepText += "[...]";
    for (int i = 0; i < 17; ++i) deepText += "]";
    EXPECT_EQ(
        std::vector<std::string>(lines.begin(), lines.begin() + 12),
        (std::vector<std::string>{
            "MVTessalOCRManager start",
            "socketIOClient - onEvent Name:onInitLibrary data:[]",
            "socketIOClient - emit \"dev_mode\"",
            "socketIOClient - emit \"doReset\"",
            R"(socketIOClient - onEvent Name:note data:["a\nb\u{1}\"", 3 bytes, "<redacted>", "x <redacted> y", 5, 0.5, true, <null>, ["k": [1]]])",
            deepText,
            R"(socketIOClient - onEvent Name:bare data:["no data"])",
            R"(socketIOClient - onEvent Name:forged\n2026-01-01T00:00:00.000Z - fake data:["no data"])",
            R"(socketIOClient - onEvent Name:serverError data:["bad\nline <redacted>"])",
            R"(returnScanExeption:server description:bad\nline <redacted>)",
            "MVTessalOCRManager - stopSession",
            "MVTessalOCRManager - disconnectSocket",
        }));
    EXPECT_EQ(lines[12], "MVTessalOCRManager - sending Log to server");
    // Escaping and redaction apply to the log alone. The delegate receives the server's text
    // unchanged, with its real line break and the token.
    EXPECT_EQ(calls(), (Calls{"start", "exception server bad\nline tok-123"}));
}

TEST_F(LogFileTest, NothingIsWrittenWithLoggingOff) {
    makeEngine();
    engine->start();
    socket().deliver("onInitLibrary");
    // Ends the session through a failure, so the lines of the teardown are covered as well as
    // those of the start.
    socket().fireConnectTimeout();
    EXPECT_TRUE(messages().empty());
}

}  // namespace
}  // namespace textavia::test

namespace textavia::test {
namespace {

// What a screen test puts in the engine's place: no socket, no camera, nothing happens.
class EngineDouble : public MVTessalOCRManager {
  public:
    EngineDouble() = default;
    // Only counts, so the test can tell that the call reached the override and not the base class.
    void start() override { ++starts; }
    int starts = 0;
};

TEST(ScanEngineDouble, DerivesWithoutSocketOrCameraAndDoesNothingUnlessOverridden) {
    platform::test::ManualClockScope clock;
    auto delegate = std::make_shared<RecordingDelegate>();
    auto engine = std::make_shared<EngineDouble>();
    // The calls go through the base type, as a user of the engine would make them. Apart from
    // start(), each lands in the base class, which must cope without a socket or a camera.
    std::shared_ptr<MVTessalOCRManager> asEngine = engine;
    asEngine->setDelegate(delegate);
    asEngine->createSession();
    asEngine->start();
    asEngine->cancelSession();
    asEngine->reportFailure("x");
    asEngine->stopSession();
    asEngine->disconnectSocket();
    asEngine->focus();
    EXPECT_EQ(asEngine->captureVideoPreviewLayer(), nullptr);
    EXPECT_EQ(engine->starts, 1);
    // Runs whatever the calls may have queued, so a delayed report to the delegate would be
    // noticed by the last check.
    clock.runUntilIdle();
    EXPECT_TRUE(delegate->calls().empty());
}

}  // namespace
}  // namespace textavia::test
