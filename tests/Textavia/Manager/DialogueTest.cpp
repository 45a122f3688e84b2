// The dialogue with the document server over a FakeSocket: every event with good, missing, empty and
// wrong-typed items, the outcomes, "report_failure", cancel, the start watchdog and the teardown.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "Platform/Capture/CaptureDevice.h"
#include "Platform/Dispatch/TaskQueue.h"
#include "tests/Textavia/Manager/EngineFixture.h"

using nlohmann::json;

namespace textavia::test {
namespace {

using Calls = std::vector<std::string>;
// Shared by the four "finalFrameResponse" rows whose first item is no object: a list, a string, an
// empty list and no list at all.
const char* const kNotADictionary =
    "exception server onEvent(name:finalFrameResponse,dataArray:), dataArray[0] is not Dictionary<String, Any>";

// Each row opens its own session, sends one event and compares the whole delegate record, so an
// extra or a repeated report fails the row as well as a missing one.
TEST_F(EngineTest, EachEventWithGoodMissingEmptyAndWrongTypedItems) {
    // The line break, the nested list and the null must all reach the delegate unchanged, because
    // the expected line is built from result.dump().
    const json result = {{"name", "A\nB"}, {"nested", {{"n", 1}, {"list", json::array({1, "x", nullptr})}}}};
    struct Row {
        std::string event;
        std::optional<json> items;  // none: the event carries no list
        Calls expected;
        // Checked against both finishSession() and tornDown(): an outcome must close the client
        // too, and an ignored event must leave both alone.
        bool endsSession;
    };
    // An empty object still counts as a success, while an empty list does not. "timeout" and
    // "serverError" accept wrong items and report with less detail, and "process_completed" never
    // looks at its items.
    const std::vector<Row> rows = {
        {"finalFrameResponse", json::array({result}), {"succeeded " + result.dump()}, true},
        {"finalFrameResponse", json::array({json::object()}), {"succeeded {}"}, true},
        {"finalFrameResponse", json::array({json::array({1})}), {kNotADictionary}, true},
        {"finalFrameResponse", json::array({"text"}), {kNotADictionary}, true},
        {"finalFrameResponse", json::array(), {kNotADictionary}, true},
        {"finalFrameResponse", std::nullopt, {kNotADictionary}, true},
        {"timeout", json::array({{{"left", 0}}}), {R"(timeout {"left":0})"}, true},
        {"timeout", json::array({"text"}), {"timeout none"}, true},
        {"timeout", json::array(), {"timeout none"}, true},
        {"process_completed", json::array({"ignored"}), {"completed"}, true},
        {"process_completed", std::nullopt, {"completed"}, true},
        {"serverError", json::array({"boom"}), {"exception server boom"}, true},
        {"serverError", json::array({{{"message", "m"}}}), {"exception server"}, true},
        {"serverError", json::array(), {"exception server"}, true},
        {"error",
         json::array({"Tried emitting when not connected"}),
         {"exception connection Tried emitting when not connected"},
         true},
        {"error", json::array({42}), {"exception connection"}, true},
        {"statusChange", json::array({"connected", 3}), {}, false},  // not the card detector
        {"somethingElse", json::array({1}), {}, false},
        {"FinalFrameResponse", json::array({json::object()}), {}, false},  // names match exactly
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.event + " " + (row.items ? row.items->dump() : "no list"));
        // A new recorder for each row, since the engine made by startOpen() reports to the current
        // one and the old lines would add to the comparison.
        delegate = std::make_shared<RecordingDelegate>();
        startOpen();
        if (row.items) {
            socket().deliver(row.event, *row.items);
        } else {
            // deliver() always passes some list on, so the missing one is given to the engine
            // directly.
            engine->onEvent(row.event, nullptr);
        }
        // startOpen() has already caused "start", so each row lists only what its own event adds.
        Calls expected{"start"};
        expected.insert(expected.end(), row.expected.begin(), row.expected.end());
        EXPECT_EQ(calls(), expected);
        EXPECT_EQ(engine->finishSession(), row.endsSession);
        EXPECT_EQ(tornDown(), row.endsSession);
        if (row.endsSession) {
            // Stopped: nothing further is heard, a server success included.
            EXPECT_FALSE(socket().deliver("finalFrameResponse", json::array({json::object()})));
            // These calls go round the socket, which by now refuses to deliver, and so test that
            // the engine itself ignores events after an outcome.
            engine->onEvent("finalFrameResponse", nullptr);
            engine->onEvent("process_completed", nullptr);
            EXPECT_EQ(calls(), expected);
        }
        // The rows that end nothing leave a running session behind; it is closed here before the
        // next row replaces the engine.
        engine->stopSession();
        engine->disconnectSocket();
    }
}

// Written out without startOpen(), which would run the queue and hide the moment between the
// event's arrival and the queued operation that opens the frame gate.
TEST_F(EngineTest, OnInitLibraryEmitsDevModeWhenAskedThenDoResetThenStartsAndArmsTheWatchdog) {
    for (const bool devMode : {false, true}) {
        SCOPED_TRACE(devMode);
        delegate = std::make_shared<RecordingDelegate>();
        auto params = makeParams();
        params.devMode = devMode;
        makeEngine(params);
        engine->start();
        socket().deliver("onInitLibrary", json::array({"ignored"}));
        EXPECT_FALSE(engine->canEmitframe());  // set in the main-queue operation
        // The names are compared as a list, so "dev_mode" has to come before "doReset" and neither
        // may be sent twice.
        EXPECT_EQ(socket().sentNames(), devMode ? Calls({"dev_mode", "doReset"}) : Calls({"doReset"}));
        for (const auto& s : socket().sent()) EXPECT_EQ(s.items, json::array());
        EXPECT_EQ(calls(), Calls{"start"});
        // False a few lines above and true here: reading calls() in between let the queued
        // operation run, so the order of these checks matters.
        EXPECT_TRUE(engine->canEmitframe());
        EXPECT_TRUE(engine->watchdogArmed());
        engine->stopSession();
        EXPECT_FALSE(engine->watchdogArmed());
        engine->disconnectSocket();
    }
}

// Only a first item equal to "connected" counts. Of the five statuses below the second and the
// fifth qualify, hence two "client_configuration" after the "doReset" of the opening.
TEST_F(EngineTest, CardDetectorSendsClientConfigurationOnEveryConnectedStatus) {
    startOpen(makeParams(true, MVOCRService::cardDetector));
    for (const json& items : {json::array({"connecting", 2}), json::array({"connected", 3}), json::array({3}),
                              json::array(), json::array({"connected", 3})}) {
        socket().deliver("statusChange", items);
    }
    // The configuration is sent from a queued operation, so the queue has to run before the sent
    // events are read.
    clock.runUntilIdle();
    EXPECT_EQ(socket().sentNames(), (Calls{"doReset", "client_configuration", "client_configuration"}));
    EXPECT_EQ(socket().sent()[1].items, json::array());

    // A queued one that finds the client gone takes the failure step.
    socket().deliver("statusChange", json::array({"connected", 3}));
    // Must follow the event with no run of the queue in between, or the configuration would still
    // find its client and be sent.
    engine->disconnectSocket();
    EXPECT_EQ(calls(), (Calls{"start", "exception connection client_configuration, socketManager is nil"}));
}

// The half second is checked as the time-out passed with the event, not waited for: FakeSocket
// never lets an acknowledgement expire by itself.
TEST_F(EngineTest, ReportFailureStopsFramesAndTearsDownOnTheAckOrAfterHalfASecond) {
    for (const bool acked : {true, false}) {
        SCOPED_TRACE(acked);
        delegate = std::make_shared<RecordingDelegate>();
        startOpen();
        engine->reportFailure("why");
        // The gate closes at once, while the client stays connected until the acknowledgement
        // arrives.
        EXPECT_FALSE(engine->canEmitframe());
        const auto sent = socket().sent().back();
        EXPECT_EQ(sent.event, "report_failure");
        EXPECT_TRUE(sent.withAck);
        EXPECT_EQ(sent.ackTimeout, 0.5);
        EXPECT_EQ(sent.items, json::array({{{"error_message", "why"}}}));
        EXPECT_EQ(socket().disconnects(), 0);
        // The list ["NO ACK"] plays the expired time-out. Both answers must lead to the same
        // teardown.
        socket().acknowledge("report_failure", acked ? json::array({"anything"}) : json::array({"NO ACK"}));
        EXPECT_TRUE(tornDown());
        EXPECT_EQ(calls(), Calls{"start"});  // nothing reported from here
    }
    // Without a client: the failure step.
    engine->reportFailure("again");
    // This is the engine of the last pass, already torn down, so the call finds no client; its
    // recorder still holds the "start" of that pass.
    EXPECT_EQ(calls(), (Calls{"start", "exception connection reportFailure, socketManager is nil"}));
}

// The second cancel comes before anything is read, so it must be absorbed whether or not the first
// has run: one "canceled" and one "report_failure".
TEST_F(EngineTest, CancelReportsUserCanceledThenCanceledOnceAndNothingAfterAnOutcome) {
    startOpen();
    engine->cancelSession();
    engine->cancelSession();
    EXPECT_TRUE(engine->finishSession());
    EXPECT_EQ(calls(), (Calls{"start", "canceled"}));
    EXPECT_EQ(socket().sentNames(), (Calls{"doReset", "report_failure"}));
    EXPECT_EQ(socket().sent().back().items, json::array({{{"error_message", "userCanceled"}}}));
    clock.advance(platform::seconds(0.5));
    // The fake kept the callback while the clock moved, so the time-out is played by hand.
    socket().acknowledge("report_failure", json::array({"NO ACK"}));
    EXPECT_TRUE(tornDown());

    delegate = std::make_shared<RecordingDelegate>();
    startOpen();
    socket().deliver("finalFrameResponse", json::array({json::object()}));
    // The outcome came first, so the cancel adds no delegate line and sends no "report_failure".
    engine->cancelSession();
    EXPECT_EQ(calls(), (Calls{"start", "succeeded {}"}));
    EXPECT_EQ(socket().sentNames(), Calls{"doReset"});
}

// Nothing at 2.9 s after the opening and the report at 3.1 s, which puts the limit between the
// two. No frame is sent, as a frame would cancel the watchdog.
TEST_F(EngineTest, WatchdogEndsASessionWithoutFramesAsBufferTimeout) {
    startOpen();
    clock.advance(platform::seconds(2.9));
    EXPECT_EQ(calls(), Calls{"start"});
    clock.advance(platform::seconds(0.2));
    EXPECT_EQ(calls(), (Calls{"start", "exception camera Buffer timeout"}));
    EXPECT_TRUE(engine->finishSession());
    // The server gets the same description as the delegate, with the name of the step in front.
    EXPECT_EQ(socket().sent().back().items, json::array({{{"error_message", "stopAfterTimeout: Buffer timeout"}}}));
    socket().acknowledge("report_failure");
    EXPECT_TRUE(tornDown());
}

TEST_F(EngineTest, ARepeatedOnInitLibraryReArmsTheOneWatchdog) {
    startOpen();
    clock.advance(platform::seconds(2));
    socket().deliver("onInitLibrary");
    clock.advance(platform::seconds(2));  // the first one would have fired by now
    EXPECT_EQ(calls(), (Calls{"start", "start"}));
    EXPECT_EQ(socket().sentNames(), (Calls{"doReset", "doReset"}));
    clock.advance(platform::seconds(1.1));
    EXPECT_EQ(calls(), (Calls{"start", "start", "exception camera Buffer timeout"}));
    // One report waits for its answer; a second watchdog left running would have shown up as
    // another.
    EXPECT_EQ(socket().pendingAcks("report_failure"), 1);
}

// Covers both ways a late watchdog can be harmless: the timer is cancelled by the stop, and its
// handler does nothing if it runs all the same.
TEST_F(EngineTest, AStoppedSessionNeverTimesOutAndAnEarlyWatchdogRunDoesNothing) {
    startOpen();
    engine->stopSession();
    clock.advance(platform::seconds(5));
    EXPECT_EQ(calls(), Calls{"start"});
    // Called after a cancellation (as when it was due while being cancelled): nothing.
    engine->stopAfterTimeout();
    EXPECT_EQ(calls(), Calls{"start"});
}

// The first disconnectSocket() removes the client and the second finds none, yet both write their
// two log lines: one removal and one disconnect against two runs.
TEST_F(LogFileTest, EveryRunOfTheSocketTeardownLogsAndUploadsOnlyWithLoggingOn) {
    auto params = MVTessalOCRConnectionParams(*platform::URL::make("http://127.0.0.1:9"), "case-1", MVOCRService::mrz);
    params.secure = false;
    params.logToFile = true;
    makeEngine(params);
    engine->disconnectSocket();
    engine->disconnectSocket();
    EXPECT_EQ(manager->removals(), 1);
    EXPECT_EQ(socket().disconnects(), 1);
    const auto lines = messages();
    long runs = std::count(lines.begin(), lines.end(), "MVTessalOCRManager - disconnectSocket");
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "MVTessalOCRManager - sending Log to server"), 2);

    params.logToFile = false;
    makeEngine(params);
    // Emptied after makeEngine(), which abandons the first engine, so that only lines of the
    // engine without logging could be found below.
    std::ofstream(docs_ / "log" / "case-1.txt", std::ios::trunc).close();
    engine->disconnectSocket();
    engine->disconnectSocket();
    EXPECT_TRUE(messages().empty());
}

// The delegate is gone before the outcome arrives. The outcome must still be marked as reported
// and close the client, or the session would stay open with nobody to end it.
TEST_F(EngineTest, TheScreenGoneBeforeAnOutcomeTearsDownAndCallsNothing) {
    startOpen();
    delegate.reset();
    socket().deliver("finalFrameResponse", json::array({json::object()}));
    clock.runUntilIdle();
    EXPECT_TRUE(engine->delegateCalled());
    EXPECT_TRUE(tornDown());
}

// A host (or the screen) letting the engine go: the facade over a FakeSocket, logging to the case's file.
class LetGoTest : public LogFileTest {
  protected:
    // Logging is on so that a run of disconnectSocket() would leave its lines in the file. The
    // caller holds the returned pointer, and resetting it is how these tests let the engine go.
    std::shared_ptr<MVTessalOCRManager> makeFacade() {
        auto params =
            MVTessalOCRConnectionParams(*platform::URL::make("http://127.0.0.1:9"), "case-1", MVOCRService::mrz);
        params.secure = false;
        params.logToFile = true;
        auto facade = MVTessalOCRManager::make(params, socketManagerFactory());
        facade->setDelegate(delegate);
        return facade;
    }
    // Counts whole messages equal to `line`, after messages() has cut off the time stamps.
    long linesOf(const std::string& line) {
        const auto lines = messages();
        return std::count(lines.begin(), lines.end(), line);
    }
};

// The client must be closed without going through disconnectSocket(), whose lines would otherwise
// appear in the log.
TEST_F(LetGoTest, AnEngineLetGoClosesItsClientWithoutTheLogSteps) {
    // With no device registered, createSession() in the first row ends in a camera failure.
    platform::CaptureDevice::removeAllDevices();
    const std::vector<std::pair<std::string, std::function<void(MVTessalOCRManager&)>>> rows = {
        {"after a camera failure", [](MVTessalOCRManager& e) { e.createSession(); }},
        {"started, no outcome yet", [](MVTessalOCRManager& e) { e.start(); }},
        {"stopped by the host before an outcome",
         [](MVTessalOCRManager& e) {
             e.start();
             e.stopSession();
         }},
    };
    for (const auto& [name, before] : rows) {
        SCOPED_TRACE(name);
        std::ofstream(docs_ / "log" / "case-1.txt", std::ios::trunc).close();
        auto facade = makeFacade();
        before(*facade);
        // Work queued by the row finishes first, so letting go is tested on an idle engine; the
        // queued case has its own test below.
        clock.runUntilIdle();
        facade.reset();
        clock.runUntilIdle();
        EXPECT_TRUE(tornDown());
        EXPECT_EQ(linesOf("MVTessalOCRManager - disconnectSocket"), 0);
        EXPECT_EQ(linesOf("MVTessalOCRManager - sending Log to server"), 0);
    }
}

// Here the full teardown with its log step is expected, unlike in the test above, because a cancel
// was already under way when the facade went.
TEST_F(LetGoTest, AnEngineLetGoWithItsCancelStillQueuedCompletesTheCancelAndTearsDownOnce) {
    for (const bool acknowledged : {true, false}) {
        SCOPED_TRACE(acknowledged);
        std::ofstream(docs_ / "log" / "case-1.txt", std::ios::trunc).close();
        delegate = std::make_shared<RecordingDelegate>();
        auto facade = makeFacade();
        facade->start();
        socket().deliver("onInitLibrary");
        clock.runUntilIdle();
        facade->cancelSession();  // the back tap; the screen goes before the main queue runs the cancel
        facade.reset();
        clock.runUntilIdle();
        const auto sent = socket().sent();
        ASSERT_EQ(sent.back().event, "report_failure");
        EXPECT_EQ(sent.back().items, json::array({{{"error_message", "userCanceled"}}}));
        // The facade is gone but the client must stay, or "report_failure" could not be answered.
        EXPECT_FALSE(tornDown());  // the cancel's acknowledgement ends the session
        socket().acknowledge("report_failure", acknowledged ? json::array() : json::array({"NO ACK"}));
        EXPECT_TRUE(tornDown());
        // Exactly one upload: letting go and the acknowledgement must not both run the logged
        // teardown.
        EXPECT_EQ(linesOf("MVTessalOCRManager - sending Log to server"), 1);
        // This line would mean that letting go had removed the client before the queued cancel
        // could send its report.
        EXPECT_EQ(linesOf("returnScanExeption:connection description:reportFailure, socketManager is nil"), 0);
        EXPECT_EQ(delegate->calls(), Calls{"start"});  // the screen is gone: nothing reaches it
    }
}

}  // namespace
}  // namespace textavia::test
