// Teardown and outcome races between the main, handler and capture queues (meant for ThreadSanitizer).
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "tests/Vivacore/Manager/EngineFixture.h"

using nlohmann::json;

namespace vivacore::test {
namespace {

using Calls = std::vector<std::string>;

// Counts whole-line matches only, so a message with extra text around the wanted words is not
// counted.
long count(const std::vector<std::string>& lines, const std::string& line) {
    return std::count(lines.begin(), lines.end(), line);
}

TEST_F(LogFileTest, TeardownFromThreeQueuesAtOnceRunsOnceWithOneUploadAndAtMostOneOutcome) {
    auto params = MVLivenessConnectionParams(*platform::URL::make("http://127.0.0.1:9"), "case-1");
    params.secure = false;
    params.logToFile = true;
    for (int round = 0; round < 20; ++round) {
        // Emptying the log each round makes the counts of 1 below belong to this round instead of
        // growing with every pass.
        std::ofstream(docs_ / "log" / "case-1.txt", std::ios::trunc).close();
        delegate = std::make_shared<RecordingDelegate>();
        makeEngine(params);
        engine->start();
        socket().deliver("onInitLibrary");
        clock.runUntilIdle();
        // The nested braces build an array holding one object, {"message": "m"}; its m is the one
        // in "exception server m".
        std::thread handler([&] { socket().deliver("serverError", json::array({{{"message", "m"}}})); });
        std::thread capture([&] { engine->socketIOClientConnectionError(); });
        engine->stopSession();  // the screen disappears
        // Both threads must be joined before the checks: until then the outcome is not final, and
        // a failed ASSERT would return while a std::thread is still joinable, which ends the
        // process.
        handler.join();
        capture.join();
        EXPECT_TRUE(tornDown());
        // The connection failure reports whenever nothing was claimed, so exactly one outcome comes,
        // from whichever of the two claimed first; a dismissal that wins leaves "serverError" silent.
        const auto got = calls();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_TRUE(got[0] == "exception server m" || got[0] == "exception connection") << got[0];
        const auto lines = messages();
        EXPECT_EQ(count(lines, "MVLivenessSocketManager - stopSession"), 1);
        EXPECT_EQ(count(lines, "MVLivenessSocketManager - sending Log to server"), 1);
    }
}

TEST_F(EngineTest, StatusZeroRacingCancelGivesExactlyOneOutcome) {
    for (int round = 0; round < 50; ++round) {
        delegate = std::make_shared<RecordingDelegate>();
        startOpen();
        std::thread handler([&] { socket().deliver("status", json::array({0})); });
        engine->cancel();
        handler.join();
        const auto got = calls();
        ASSERT_EQ(got.size(), 1u);
        // The single entry tells which side claimed the outcome. A winning cancel has sent
        // report_failure, which the test acknowledges itself before it checks the teardown; the
        // success path is expected to be down without that step.
        if (got[0] == "canceled") {
            EXPECT_EQ(socket().sentNames(), (Calls{"doReset", "report_failure"}));
            socket().acknowledge("report_failure");
        } else {
            EXPECT_EQ(got[0], "succeeded none");
        }
        EXPECT_TRUE(tornDown());
        engine->stopSession();
    }
}

TEST_F(EngineTest, StopSessionFromTwoThreadsTearsDownOnce) {
    for (int round = 0; round < 50; ++round) {
        startOpen();
        std::thread other([&] { engine->stopSession(); });
        engine->stopSession();
        other.join();
        EXPECT_TRUE(tornDown());
    }
    // The loop does not replace the delegate, so one check after it covers every round: a plain
    // stop reports no outcome.
    EXPECT_EQ(calls(), Calls{});
}

}  // namespace
}  // namespace vivacore::test
