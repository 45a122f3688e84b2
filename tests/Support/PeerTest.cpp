/*
 * Lets one test thread both run the main queue and wait for the peer, in real time on the steady
 * clock. The waits for peer lines all go through pumpUntil(), which alternates short slices of the
 * main queue with a look at the condition.
 */
#include "tests/Support/PeerTest.h"

#include <chrono>

#include "Platform/Dispatch/TaskQueue.h"

namespace platform::test {

using SteadyClock = std::chrono::steady_clock;
using nlohmann::json;

void PeerTest::startPeer(const std::string& script, const std::vector<std::string>& args) {
    node = std::make_unique<NodeProcess>(script, args);
    // A fatal failure returns from this function only, so a caller has to check for it before it
    // uses the peer.
    ASSERT_GT(node->port(), 0) << node->error();
}

URL PeerTest::peerURL() const { return *URL::make("http://127.0.0.1:" + std::to_string(node->port())); }

void PeerTest::pumpFor(double seconds) {
    const auto until = SteadyClock::now() + std::chrono::duration<double>(seconds);
    while (SteadyClock::now() < until) MainLoop::runUntil([] { return false; }, platform::seconds(0.01));
}

bool PeerTest::pumpUntil(const std::function<bool()>& done, double seconds) {
    const auto until = SteadyClock::now() + std::chrono::duration<double>(seconds);
    while (!done() && SteadyClock::now() < until) MainLoop::runUntil(done, platform::seconds(0.01));
    // Asked once more, so a condition met in the last slice still counts. `done` therefore runs
    // again after it has returned true and must bear that.
    return done();
}

std::optional<json> PeerTest::waitFor(const std::function<bool(const json&)>& match, double seconds) {
    std::optional<json> found;
    pumpUntil(
        [&] {
            // node->waitFor() removes the line it returns, and pumpUntil() asks again after
            // success. Without the guard that second call would overwrite the match. The 1 ms
            // limit soon gives the thread back to the main queue.
            if (!found) found = node->waitFor(match, std::chrono::milliseconds(1));
            return found.has_value();
        },
        seconds);
    return found;
}

std::optional<json> PeerTest::waitEvent(const std::string& event, double seconds) {
    return waitFor([&](const json& j) { return j.value("event", "") == event; }, seconds);
}

std::optional<json> PeerTest::waitMessage(const std::string& name, double seconds) {
    return waitFor([&](const json& j) { return j.value("event", "") == "message" && j.value("name", "") == name; },
                   seconds);
}

}  // namespace platform::test
