#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Net/URL.h"
#include "tests/Support/NodeProcess.h"

namespace platform::test {

// A test against a Node peer in real time: the test thread runs the main queue (the client's handler
// queue) while it waits. The peer outlives the members of the fixtures built on this one.
class PeerTest : public ::testing::Test {
  protected:
    // Starts tests/Server/<script>; a fatal failure when it does not listen.
    void startPeer(const std::string& script, const std::vector<std::string>& args = {});
    // http://127.0.0.1:<port> of the peer.
    URL peerURL() const;

    // Runs the main queue for `seconds`.
    static void pumpFor(double seconds);
    // Runs the main queue until `done` or `seconds` passed; whether `done`.
    static bool pumpUntil(const std::function<bool()>& done, double seconds = 15);
    // The next line of the peer that `match` accepts, running the main queue meanwhile.
    std::optional<nlohmann::json> waitFor(const std::function<bool(const nlohmann::json&)>& match, double seconds = 15);
    // The next line whose "event" is `event`.
    std::optional<nlohmann::json> waitEvent(const std::string& event, double seconds = 15);
    // The next "message" line named `name`.
    std::optional<nlohmann::json> waitMessage(const std::string& name, double seconds = 15);

    std::unique_ptr<NodeProcess> node;
};

}  // namespace platform::test
