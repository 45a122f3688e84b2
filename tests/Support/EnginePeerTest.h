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

    // The session opened: "dev_mode" first in developer mode, then "doReset", neither with items.
    void expectOpeningMessages(bool devMode) {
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
