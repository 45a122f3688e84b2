// The engine's server dialogue over a FakeSocket on the manual clock: events and their items,
// statuses, directions, the outcome guard, cancel and report_failure, the connect time-out.
#include <gtest/gtest.h>

#include "Vivacore/Manager/MVLivenessImages.h"
#include "tests/Vivacore/Manager/AllocationMeter.h"
#include "tests/Vivacore/Manager/EngineFixture.h"

using nlohmann::json;

namespace vivacore::test {
namespace {

using Calls = std::vector<std::string>;

// One event delivered to an open session, with everything that may be seen of it. `calls` is
// compared as a whole list and an empty `console` demands that nothing is printed, so a row also
// fails on an extra call or line.
struct EventCase {
    const char* event;
    json items;
    Calls calls;          // what reaches the delegate
    const char* console;  // the console line, or ""
    bool tearsDown;
};

// Each row runs as a test of its own with a fresh fixture, so a row that tears the session down
// does not affect the next.
class EventTable : public EngineTest, public ::testing::WithParamInterface<EventCase> {};

TEST_P(EventTable, ItemsGiveTheirCallConsoleLineAndTeardown) {
    const auto& c = GetParam();
    // The session is opened before the capture starts, so whatever the opening prints stays out of
    // the comparison below.
    startOpen();
    ::testing::internal::CaptureStdout();
    // Delivery succeeds even for names the engine ignores, such as "ping": it tells that the
    // handler is still in place, not that the event meant anything.
    ASSERT_TRUE(socket().deliver(c.event, c.items));
    // The capture ends before `calls()` runs the main queue, so the console line has to be printed
    // during the delivery itself.
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(calls(), c.calls);
    EXPECT_EQ(out, *c.console ? std::string("\"") + c.console + "\"\n" : "");
    EXPECT_EQ(tornDown(), c.tearsDown);
}

// Stands above the table because objects of one source file are initialised in order, and the rows
// copy it.
const json kEmpty = json::array();

// A malformed item of a progress event costs one console line and leaves the session open, while
// "serverError" and "error" end it whatever they carry and merely lose the message text. A number
// counts as an Int by its value, not its JSON type: 4294967297.0 is accepted as a code and then
// ignored, whereas 2.5 and the text "3" are no status at all. Progress values may be whole numbers
// (1 and 0), but a direction of 1.5 rejects the entire update.
INSTANTIATE_TEST_SUITE_P(
    Dialogue, EventTable,
    ::testing::Values(
        EventCase{"onFaceImage", json::array({base64JPEG(4, 2)}), {}, "", false},
        EventCase{"onFaceImage", kEmpty, {}, "NO faceImageBase64 ????", false},
        EventCase{"onFaceImage", json::array({7}), {}, "NO faceImageBase64 ????", false},
        EventCase{"onTargetUpdate",
                  json::array({{{"direction", 1}, {"directionProgress", 0.5}, {"waitProgress", 0.25}}}),
                  {"target 1 0.5 0.25"},
                  "",
                  false},
        EventCase{"onTargetUpdate",
                  json::array({{{"direction", 2}, {"directionProgress", 1}, {"waitProgress", 0}}}),
                  {"target 2 1 0"},
                  "",
                  false},
        EventCase{"onTargetUpdate", kEmpty, {}, "NO TargetUpdateJSON ????", false},
        EventCase{"onTargetUpdate", json::array({3}), {}, "NO TargetUpdateJSON ????", false},
        EventCase{"onTargetUpdate",
                  json::array({{{"direction", 1}, {"directionProgress", 0.5}, {"waitProgress", "x"}}}),
                  {},
                  "NO TargetUpdateJSON cuntent????",
                  false},
        EventCase{"onTargetUpdate",
                  json::array({{{"direction", 1.5}, {"directionProgress", 0}, {"waitProgress", 0}}}),
                  {},
                  "NO TargetUpdateJSON cuntent????",
                  false},
        EventCase{"onTargetUpdate", json::array({json::object()}), {}, "NO TargetUpdateJSON cuntent????", false},
        EventCase{"status", json::array({3}), {"faceStatus 1"}, "", false},
        EventCase{"status", kEmpty, {}, "NO status ????", false},
        EventCase{"status", json::array({"3"}), {}, "NO status ????", false},
        EventCase{"status", json::array({2.5}), {}, "NO status ????", false},
        // Codes beyond 32 bits are still Ints: above 10 or below 0, so ignored (2^32 is not 0).
        EventCase{"status", json::array({4294967296LL}), {}, "", false},
        EventCase{"status", json::array({4294967297.0}), {}, "", false},
        EventCase{"status", json::array({-4294967296LL}), {}, "", false},
        EventCase{"status", json::array({2147483648LL}), {}, "", false},
        // Beyond the Int range: no Int at all.
        EventCase{"status", json::array({18446744073709551615ULL}), {}, "NO status ????", false},
        EventCase{"status", json::array({1e19}), {}, "NO status ????", false},
        EventCase{"onPassiveCheckProgress", json::array({0.75}), {"passiveCheckProgress 0.75"}, "", false},
        EventCase{"onPassiveCheckProgress", kEmpty, {}, "NO passiveCheckProgress ????", false},
        EventCase{"onPassiveCheckProgress", json::array({"0.7"}), {}, "NO passiveCheckProgress ????", false},
        EventCase{"serverError", json::array({{{"message", "boom"}}}), {"exception server boom"}, "", true},
        EventCase{"serverError", json::array({json::object()}), {"exception server"}, "", true},
        EventCase{"serverError", json::array({{{"message", 5}}}), {"exception server"}, "", true},
        EventCase{"serverError", json::array({"boom"}), {"exception server"}, "NO transcriptionDict ????", true},
        EventCase{"serverError", kEmpty, {"exception server"}, "NO transcriptionDict ????", true},
        EventCase{"error", json::array({"Socket closed"}), {"exception connection Socket closed"}, "", true},
        EventCase{"error", json::array({{{"message", "x"}}}), {"exception connection"}, "", true},
        EventCase{"error", kEmpty, {"exception connection"}, "", true},
        EventCase{"process_completed", kEmpty, {"processCompleted"}, "", true},
        EventCase{"Status", json::array({0}), {}, "", false},  // names match exactly
        EventCase{"ping", kEmpty, {}, "", false}));

// Walks the codes one step past both ends of the range, and tells when each teardown happens as
// well as which call is made.
TEST_F(EngineTest, StatusCodesFromMinusOneToEleven) {
    // Codes 2 to 7 are face statuses shifted by two, so 2 gives 0 and 7 gives 5. The word "none"
    // stands where an outcome has no face image to report.
    const std::vector<std::pair<int, Calls>> table = {
        {-1, {}},
        {0, {"succeeded none"}},
        {1, {"failed none"}},
        {2, {"faceStatus 0"}},
        {3, {"faceStatus 1"}},
        {4, {"faceStatus 2"}},
        {5, {"faceStatus 3"}},
        {6, {"faceStatus 4"}},
        {7, {"faceStatus 5"}},
        {8, {"timeout none"}},
        {9, {}},
        {10, {"startPassiveCheck"}},
        {11, {}},
    };
    for (const auto& [code, expected] : table) {
        SCOPED_TRACE(code);
        // Replaced before `startOpen()`, which hands the current delegate to the new engine;
        // otherwise the calls of earlier codes would add up in one recorder.
        delegate = std::make_shared<RecordingDelegate>();
        startOpen();
        socket().deliver("status", json::array({code}));
        // The three codes that end the session; 9, -1 and 11 do nothing, and 10 is a step within
        // the session.
        const bool outcome = code == 0 || code == 1 || code == 8;
        // Status 8 tears down on the main queue, the others on the handler queue at once.
        EXPECT_EQ(tornDown(), outcome && code != 8);
        // Has to stand between the two teardown checks: `calls()` runs the main queue, which is
        // where the teardown of status 8 is waiting.
        EXPECT_EQ(calls(), expected);
        EXPECT_EQ(tornDown(), outcome);
        // Codes that are no outcome leave the session open, so it is ended here before the next
        // round replaces the engine.
        engine->stopSession();
    }
}

// The teardown of status 8 must not hang on the delivery to a delegate: with nobody left to tell,
// the socket still has to be let go.
TEST_F(EngineTest, StatusEightTearsDownOnTheMainQueueAlsoWhenTheScreenIsGone) {
    startOpen();
    delegate.reset();  // the screen went away
    socket().deliver("status", json::array({8}));
    EXPECT_FALSE(tornDown());
    // Runs the queue directly instead of through `calls()`, as there is no recorder left to ask.
    clock.runUntilIdle();
    EXPECT_TRUE(tornDown());
}

TEST_F(EngineTest, DirectionsOutsideZeroToFourAreDropped) {
    startOpen();
    // Seven updates go in, -1 to 5. The values just outside the range leave no call and the other
    // five arrive in the order sent. The session goes on after a dropped one, as the calls after
    // -1 show.
    for (int direction = -1; direction <= 5; ++direction) {
        socket().deliver("onTargetUpdate",
                         json::array({{{"direction", direction}, {"directionProgress", 0.5}, {"waitProgress", 1}}}));
    }
    EXPECT_EQ(calls(),
              (Calls{"target 0 0.5 1", "target 1 0.5 1", "target 2 0.5 1", "target 3 0.5 1", "target 4 0.5 1"}));
}

// The order matters here: in developer mode "dev_mode" goes out ahead of "doReset" in each answer.
TEST_F(EngineTest, OnInitLibraryEmitsDevModeOnlyInDeveloperModeThenDoReset) {
    for (const bool devMode : {false, true}) {
        auto params = makeParams();
        params.devMode = devMode;
        // `startOpen()` is no use here: it takes the default parameters and delivers an
        // "onInitLibrary" of its own, which would add one more answer to the list.
        makeEngine(params);
        engine->start();
        socket().deliver("onInitLibrary");
        socket().deliver("onInitLibrary");  // every one is answered
        const Calls expected =
            devMode ? Calls{"dev_mode", "doReset", "dev_mode", "doReset"} : Calls{"doReset", "doReset"};
        EXPECT_EQ(socket().sentNames(), expected);
        // Both emits carry an empty item list.
        for (const auto& s : socket().sent()) EXPECT_EQ(s.items, json::array());
        engine->stopSession();
    }
}

// The outcome is decided when the status comes in, but its image is looked up later, when the main
// queue delivers the call. This pins that gap down.
TEST_F(EngineTest, FaceImageIsReadWhenTheOutcomeIsDelivered) {
    startOpen();
    socket().deliver("onFaceImage", json::array({base64JPEG(4, 2)}));
    socket().deliver("status", json::array({0}));
    // `calls()` runs the waiting delivery, and the 4x2 image stored before the status is reported
    // with it.
    EXPECT_EQ(calls(), Calls{"succeeded 4x2"});

    // An image that arrives between the status and the main-queue delivery is the one reported; an
    // undecodable one replaces a good one by none.
    for (const auto& [second, expected] :
         std::vector<std::pair<std::string, std::string>>{{base64JPEG(6, 2), "failed 6x2"}, {"@@@", "failed none"}}) {
        delegate = std::make_shared<RecordingDelegate>();
        startOpen();
        socket().deliver("onFaceImage", json::array({base64JPEG(4, 2)}));
        socket().deliver("status", json::array({1}));
        // A plain `deliver()` would not get through, since status 1 has removed the handler at
        // once. The main queue has not run yet, so this image is stored before the outcome reads
        // it: 6x2 takes the place of 4x2.
        socket().deliverInFlight("onFaceImage", json::array({second}));  // the teardown came first
        EXPECT_EQ(calls(), Calls{expected});
    }
}

TEST_F(EngineTest, ALargeFaceImageTextIsDecodedWithoutACopyOfIt) {
    // 8 MB of text, most of it line feeds and prefixes, around a small JPEG.
    const std::string jpeg = base64JPEG(4, 2);
    // Every Base64 character is followed by 4000 line feeds and the 22-character prefix, 4023
    // bytes per character. The prefixes thus fall inside the groups of four, and the decoder has
    // to remove them anywhere in the text without first building a cleaned copy.
    std::string text;
    for (const char c : jpeg) {
        text += c;
        text.append(4000, '\n');
        text += "data:image/jpg;base64,";
    }
    while (text.size() < 8'000'000) text.append(4000, '\n');
    // The text is moved, not copied, into the item list; `text` must not be used after this.
    const json items = json::array({std::move(text)});
    // Read from the stored item because `text` has been moved from. It is signed to match the
    // meter's count.
    const auto size = static_cast<long long>(items[0].get_ref<const std::string&>().size());
    startOpen();
    long long peak;
    {
        // The meter lives just around the engine call, and the event goes straight to the engine
        // instead of through the fake socket, so neither the test's own text nor the assertions
        // are counted.
        AllocationMeter meter;
        engine->onEvent("onFaceImage", &items);
        peak = meter.peak();
    }
    // One full copy of the text would alone reach `size`, so a peak below it proves that none was
    // held.
    EXPECT_LT(peak, size) << "bytes held at once while decoding " << size << " bytes of text";
    // The low peak would mean little if the image had been given up; the outcome shows that it was
    // decoded.
    socket().deliver("status", json::array({0}));
    EXPECT_EQ(calls(), Calls{"succeeded 4x2"});
}

TEST_F(EngineTest, OneOutcomeAndOneTeardownWhateverFollows) {
    startOpen();
    socket().deliver("status", json::array({0}));
    // Events the client had begun to deliver when the teardown came.
    for (const char* late : {"process_completed", "serverError", "error"}) socket().deliverInFlight(late);
    // 0, 1 and 8 would be further outcomes, and 2 and 7 are face statuses, which are held back too
    // once an outcome is decided.
    for (int code : {0, 1, 2, 7, 8}) socket().deliverInFlight("status", json::array({code}));
    // Adds no "canceled" to the list, as the outcome is already taken.
    engine->cancel();
    socket().deliverInFlight("status", json::array({10}));  // unguarded: still reaches the screen
    EXPECT_EQ(calls(), (Calls{"succeeded none", "startPassiveCheck"}));
    EXPECT_TRUE(tornDown());
}

// Both ways of ending the wait run the same callback, so the engine must tear down whatever items
// it is given.
TEST_F(EngineTest, CancelReportsTheFailureThenTearsDownOnTheAckOrAfterHalfASecond) {
    for (const bool acknowledged : {true, false}) {
        SCOPED_TRACE(acknowledged);
        delegate = std::make_shared<RecordingDelegate>();
        startOpen();
        engine->cancel();
        // A second cancel adds neither a call nor a second report, as the counts below show.
        engine->cancel();
        EXPECT_EQ(calls(), Calls{"canceled"});
        const auto sent = socket().sent();
        // The "doReset" from the opening and a single report. It is an ASSERT because `sent[1]` is
        // read next.
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[1].event, "report_failure");
        EXPECT_EQ(sent[1].items, json::parse(R"([{"error_message":"userCanceled"}])"));
        EXPECT_TRUE(sent[1].withAck);
        EXPECT_DOUBLE_EQ(sent[1].ackTimeout, 0.5);
        // The delegate has been told already, yet the socket stays up: the report has to get out
        // before the connection goes.
        EXPECT_FALSE(tornDown());
        // The client runs the callback with the server's items or with ["NO ACK"] at the deadline.
        socket().acknowledge("report_failure", acknowledged ? json::array() : json::array({"NO ACK"}));
        EXPECT_TRUE(tornDown());
        socket().deliver("status", json::array({0}));  // frames and outcomes stopped with the cancel
        EXPECT_EQ(calls(), Calls{"canceled"});
    }
}

// Unlike `cancel()`, a report from the screen does not claim the outcome, so the server's verdict
// can still come in while the acknowledgement is awaited.
TEST_F(EngineTest, ReportFailureFromTheScreenReportsNothingAndLeavesOutcomesOpen) {
    startOpen();
    engine->reportFailure("appGoesToBackground");
    EXPECT_EQ(socket().sent().back().items, json::parse(R"([{"error_message":"appGoesToBackground"}])"));
    socket().deliver("status", json::array({1}));
    EXPECT_EQ(calls(), Calls{"failed none"});
    // Status 1 has ended the session by now; the late acknowledgement finds it torn down and
    // changes nothing.
    socket().acknowledge("report_failure");
    EXPECT_TRUE(tornDown());
}

TEST_F(EngineTest, CancelAfterAnOutcomeDoesNothing) {
    startOpen();
    socket().deliver("process_completed");
    engine->cancel();
    EXPECT_EQ(calls(), Calls{"processCompleted"});
    // No "report_failure" went out: the cancel is dropped before it reaches the socket, not just
    // kept from the delegate.
    EXPECT_EQ(socket().sentNames(), Calls{"doReset"});
}

TEST_F(EngineTest, ConnectTimeOutTearsDownAndReportsOneConnectionException) {
    makeEngine();
    engine->start();
    EXPECT_EQ(socket().connects(), 1);
    EXPECT_DOUBLE_EQ(socket().connectTimeout(), 5.0);
    // An unreachable server raises the client's "error" before the deadline: one outcome either way.
    socket().deliver("error", json::array({"Could not connect to the server."}));
    // Fires the deadline the regular way, which the removal prevents, then as a callback already
    // under way. The second reaches the engine, so there the outcome guard has to hold it back.
    EXPECT_FALSE(socket().fireConnectTimeout()) << "the client stops delivering at the teardown";
    ASSERT_TRUE(socket().fireConnectTimeoutInFlight());
    EXPECT_EQ(calls(), Calls{"exception connection Could not connect to the server."});
    EXPECT_TRUE(tornDown());

    // A second engine that gets no "error" at all, so the deadline itself has to report.
    delegate = std::make_shared<RecordingDelegate>();
    makeEngine();
    engine->start();
    ASSERT_TRUE(socket().fireConnectTimeout());
    // The time-out has no message, so the line ends after the kind of exception.
    EXPECT_EQ(calls(), Calls{"exception connection"});
    EXPECT_TRUE(tornDown());
}

// The failure happens inside `make()`, before the host can set a delegate. Were it dropped for
// want of a listener, the screen would wait for ever.
TEST_F(EngineTest, AnOutcomeDecidedBeforeTheDelegateIsSetIsDeliveredOnceItIs) {
    engine =
        MVLivenessManager::make(makeParams(), [](const platform::URL&, const platform::SocketIOClientConfiguration&) {
            return std::shared_ptr<platform::SocketManager>();  // no manager: a connection failure
        });
    // Lets the failure run its course without a delegate, so the next line has to bring up a kept
    // outcome instead of one still queued.
    clock.runUntilIdle();
    engine->setDelegate(delegate);
    EXPECT_EQ(calls(), Calls{"exception connection"});
    engine->start();  // finds no client; the outcome was claimed already
    EXPECT_EQ(calls(), Calls{"exception connection"});
}

// A dismissal silences late events without using up the single outcome, which is why a later
// `start()` can still report.
TEST_F(EngineTest, AfterADismissalLateEventsReportNothingButAStartReportsOnce) {
    startOpen();
    engine->stopSession();  // the screen disappeared
    EXPECT_TRUE(tornDown());
    EXPECT_FALSE(socket().deliver("serverError")) << "the client delivers nothing after the removal";
    // What the client had already begun: the terminal events and the time-out report nothing.
    socket().deliverInFlight("onInitLibrary");  // finds no client
    socket().deliverInFlight("serverError", json::array({{{"message", "late"}}}));
    socket().deliverInFlight("error", json::array({"late"}));
    for (const int code : {0, 1, 8}) socket().deliverInFlight("status", json::array({code}));
    socket().deliverInFlight("process_completed");
    ASSERT_TRUE(socket().fireConnectTimeoutInFlight());
    EXPECT_EQ(calls(), Calls{});
    engine->start();
    // The first start reports that there is no connection to use; the second finds the outcome
    // claimed and adds nothing.
    engine->start();
    EXPECT_EQ(calls(), Calls{"exception connection"});
    // Still the one connect from the opening: starting after a dismissal does not reconnect.
    EXPECT_EQ(socket().connects(), 1);
    EXPECT_TRUE(tornDown());
}

TEST_F(EngineTest, AfterADismissalProgressReportsNothingEvenWhenItWasPostedBefore) {
    const std::vector<std::pair<std::string, json>> progress = {
        {"status", json::array({2})},
        {"status", json::array({10})},
        {"onTargetUpdate", json::array({{{"direction", 1}, {"directionProgress", 0.5}, {"waitProgress", 0}}})},
        {"onPassiveCheckProgress", json::array({0.5})},
    };
    // Covers both orders: calls already waiting on the main queue when the session stops, and
    // events handled after the stop. Checking for the dismissal when an event arrives would miss
    // the first, so it has to count at delivery as well.
    for (const bool postedBefore : {true, false}) {
        SCOPED_TRACE(postedBefore);
        delegate = std::make_shared<RecordingDelegate>();
        startOpen();
        if (postedBefore) {
            // Nothing runs the main queue between these deliveries and the stop, so the resulting
            // calls are still waiting.
            for (const auto& [name, items] : progress) socket().deliver(name, items);
            engine->stopSession();  // the screen disappears before the main queue gets to them
        } else {
            engine->stopSession();
            for (const auto& [name, items] : progress) socket().deliverInFlight(name, items);
        }
        EXPECT_EQ(calls(), Calls{});
    }
    // After an outcome progress still reaches the screen, in the order it came.
    delegate = std::make_shared<RecordingDelegate>();
    startOpen();
    // `progress[2]` is the target update in the table above; a row put in before it would change
    // what is sent here.
    socket().deliver("onTargetUpdate", progress[2].second);
    socket().deliver("status", json::array({0}));
    socket().deliverInFlight("status", json::array({10}));
    EXPECT_EQ(calls(), (Calls{"target 1 0.5 0", "succeeded none", "startPassiveCheck"}));
}

TEST_F(EngineTest, OptionSetFollowsTheSwitches) {
    struct Case {
        bool token, forcePolling, logToFile, secure;
        std::vector<std::string> kinds;
    };
    // The two rows flip all four switches, so each option is seen in both states. The lists are
    // compared in order: a changed order of the options fails too.
    const std::vector<Case> table = {
        {true, false, false, true, {"secure", "compress", "connectParams", "path", "forceWebsockets", "cookies"}},
        {false, true, true, false, {"secure", "compress", "connectParams", "path", "forcePolling", "log", "cookies"}},
    };
    for (const auto& c : table) {
        auto params = makeParams(c.token);
        params.forcePolling = c.forcePolling;
        params.logToFile = c.logToFile;
        params.secure = c.secure;
        makeEngine(params);
        // The address stays https in the second row as well, where `secure` is false; that switch
        // shows in the option alone.
        EXPECT_EQ(manager->url().absoluteString(), "https://liveness.test/liveness/v1/");
        std::vector<std::string> kinds;
        for (const auto& option : manager->config()) kinds.push_back(option.description());
        EXPECT_EQ(kinds, c.kinds);
        const auto& config = manager->config();
        using Kind = platform::SocketIOClientOption::Kind;
        EXPECT_EQ(config.find(Kind::secure)->boolValue(), c.secure);
        EXPECT_EQ(config.find(Kind::path)->stringValue(), "/liveness/v1");
        // Without a token the key has to be missing altogether, not present with an empty value.
        std::map<std::string, json> expected{{"caseId", "case-1"}};
        if (c.token) expected["token"] = "tok-123";
        EXPECT_EQ(config.find(Kind::connectParams)->params(), expected);
        const auto transport = config.find(c.forcePolling ? Kind::forcePolling : Kind::forceWebsockets);
        EXPECT_TRUE(transport && transport->boolValue());
        // The unused transport is left out entirely instead of being set to false.
        EXPECT_FALSE(config.find(c.forcePolling ? Kind::forceWebsockets : Kind::forcePolling));
        engine->stopSession();
    }
}

TEST(DecodeBase64ToImage, OnlyTheExactJpgPrefixIsRemovedAndUnknownCharactersAreSkipped) {
    const std::string b64 = base64JPEG(4, 2);
    std::string broken = b64;
    for (size_t at = 10; at < broken.size(); at += 12) broken.insert(broken.begin() + at, at % 2 ? '\n' : ' ');
    // The png and upper-case prefixes fail because only their punctuation is skipped. Letters,
    // digits and the slash are valid Base64 characters, so "dataimage/pngbase64" is decoded as 19
    // characters of data ahead of the JPEG.
    const std::vector<std::pair<std::string, bool>> table = {
        {b64, true},
        {"data:image/jpg;base64," + b64, true},
        {broken, true},
        {b64.substr(0, 8) + "data:image/jpg;base64," + b64.substr(8), true},  // removed anywhere
        {"data:image/png;base64," + b64, false},
        {"DATA:image/jpg;base64," + b64, false},
        {"", false},
        {"!!!!", false},
        {b64.substr(0, b64.size() / 2), false},
        {base64Encode({1, 2, 3, 4, 5}), false},  // not an image
    };
    for (const auto& [text, decodes] : table) {
        SCOPED_TRACE(text.substr(0, 40));
        const auto image = decodeBase64ToImage(text);
        // Stops at the first mismatch; the sizes below apply just to the rows that give an image.
        ASSERT_EQ(image.has_value(), decodes);
        if (image) {
            EXPECT_EQ(image->width(), 4);
            EXPECT_EQ(image->height(), 2);
        }
    }
}

}  // namespace
}  // namespace vivacore::test
