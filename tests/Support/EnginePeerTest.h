#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "Platform/Capture/CaptureDevice.h"
#include "tests/Support/EngineSupport.h"
#include "tests/Support/PeerTest.h"

namespace platform::test {

// An engine against its Node peer in real time: no camera registered and an empty shared cookie
// storage at the start of each test.
class EnginePeerTest : public PeerTest {
  protected:
    using SteadyClock = std::chrono::steady_clock;

    void SetUp() override {
        CaptureDevice::removeAllDevices();
        clearCookieStorage();
    }

    static double since(SteadyClock::time_point t) {
        return std::chrono::duration<double>(SteadyClock::now() - t).count();
    }

    // The peer emits `event` with `args` to the client.
    void serverEmits(const std::string& event, nlohmann::json args = nlohmann::json::array()) {
        node->send({{"cmd", "emit"}, {"event", event}, {"args", args}});
    }

    // Runs the main queue, handing each "frame" line of the peer to `onFrame`, until `done` or
    // `seconds` passed; whether `done`.
    bool collectFramesUntil(const std::function<void(const nlohmann::json&)>& onFrame,
                            const std::function<bool()>& done, double seconds = 15) {
        return pumpUntil(
            [&] {
                while (auto f = node->waitFor([](const nlohmann::json& j) { return j.value("event", "") == "frame"; },
                                              std::chrono::milliseconds(1))) {
                    onFrame(*f);
                }
                return done();
            },
            seconds);
    }

    // After the engine's start(): the client joins, the peer opens the session with "onInitLibrary"
    // and the client answers "doReset".
    void joinAndOpenSession() {
        ASSERT_TRUE(waitEvent("connection"));
        serverEmits("onInitLibrary");
        ASSERT_TRUE(waitMessage("doReset"));
    }

    // "report_failure" goes out, awaiting its acknowledgement, with the one item
    // {"error_message": `reason`}; `sentAt` is when the peer had it.
    void expectReportFailure(const std::string& reason, SteadyClock::time_point& sentAt) {
        const auto report = waitMessage("report_failure");
        sentAt = SteadyClock::now();
        ASSERT_TRUE(report);
        EXPECT_EQ((*report)["args"], nlohmann::json::array({{{"error_message", reason}}}));
        EXPECT_TRUE((*report)["ack"]);
    }
    // The client leaves once the report is acknowledged, else at the report's 0.5-second time-out.
    void expectLeaveAfterReport(SteadyClock::time_point sentAt, bool acknowledged) {
        ASSERT_TRUE(waitEvent("disconnect"));
        if (acknowledged) {
            EXPECT_LT(since(sentAt), 0.45);
        } else {
            EXPECT_GT(since(sentAt), 0.4);
        }
    }

    // After the engine's start(), its camera running: the client joins and no frame goes out while the
    // session is not open; then the peer opens it, and the client answers "dev_mode" first in
    // developer mode, then "doReset", neither with items.
    void joinQuietlyThenOpenSession(bool devMode) {
        ASSERT_TRUE(waitEvent("connection"));
        pumpFor(0.3);
        for (const auto& line : node->pending()) EXPECT_NE(line.value("event", ""), "frame") << line;
        serverEmits("onInitLibrary");
        const auto first = waitEvent("message");
        ASSERT_TRUE(first);
        EXPECT_EQ((*first)["name"], devMode ? "dev_mode" : "doReset");
        EXPECT_EQ((*first)["args"], nlohmann::json::array());
        if (devMode) {
            ASSERT_TRUE(waitMessage("doReset"));
        }
    }
};

}  // namespace platform::test
