/*
 * Drives a real client against the scripted Node server, running each test over websocket,
 * polling, and polling that upgrades. A test starts its own SioPeer, builds a manager through
 * configFor and connects the default socket. Client callbacks arrive on the main queue and write
 * to locals, so the test has to pump that queue until the expected value appears. What the server
 * saw is read separately from the peer's reported events, which lets both ends of an exchange be
 * compared.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Platform/Net/HTTPCookie.h"
#include "tests/Platform/SocketIO/SioPeer.h"

namespace platform::test {
namespace {

using nlohmann::json;
using Option = SocketIOClientOption;

enum class Mode { websocket, polling, upgrade };

// These names end up in the GoogleTest test names, so they must be made of letters, digits or
// underscores.
std::string modeName(Mode m) { return m == Mode::websocket ? "websocket" : m == Mode::polling ? "polling" : "upgrade"; }

// insert replaces an option of the same kind, so the settings made here win over any the caller
// passed in config.
SocketIOClientConfiguration configFor(Mode mode, SocketIOClientConfiguration config = {}) {
    config.insert(Option::secure(false));
    if (mode == Mode::websocket) config.insert(Option::forceWebsockets(true));
    if (mode == Mode::polling) config.insert(Option::forcePolling(true));
    if (mode == Mode::upgrade) {
        // Both forced means neither: polling first, then the upgrade.
        config.insert(Option::forcePolling(true));
        config.insert(Option::forceWebsockets(true));
    }
    return config;
}

class Transports : public ::testing::TestWithParam<Mode> {};

TEST_P(Transports, HandshakeCarriesPathQueryAndCookiesThenStatusChangeAndConnect) {
    SioPeer peer({"--path", "/liveness/v1"});
    auto cookie = HTTPCookie::make({{HTTPCookiePropertyKey::name, std::string("MVCookie")},
                                    {HTTPCookiePropertyKey::value, std::string("abc123")},
                                    {HTTPCookiePropertyKey::domain, std::string("127.0.0.1")},
                                    {HTTPCookiePropertyKey::path, std::string("/")}});
    // This cookie belongs to another domain and must stay out of the request. The server is
    // expected to see "MVCookie=abc123" alone.
    auto foreign = HTTPCookie::make({{HTTPCookiePropertyKey::name, std::string("other")},
                                     {HTTPCookiePropertyKey::value, std::string("x")},
                                     {HTTPCookiePropertyKey::domain, std::string("elsewhere.example")},
                                     {HTTPCookiePropertyKey::path, std::string("/")}});
    ASSERT_TRUE(cookie && foreign);
    auto manager =
        makeManager(peer.url() + "/ignored/path",
                    configFor(GetParam(), {Option::compress(),
                                           Option::connectParams({{"caseId", "case 1&2"}, {"token", "tokEIOx"}}),
                                           Option::path("/liveness/v1"), Option::cookies({*cookie, *foreign})}));
    auto socket = manager->defaultSocket();
    EXPECT_EQ(socket, manager->defaultSocket());
    EventLog log;
    // Attached before connecting; otherwise the first "connecting" status change could be missed.
    log.attach(*socket);
    socket->connect(5, [] { ADD_FAILURE() << "connect timed out"; });
    ASSERT_TRUE(pumpUntil([&] { return log.count("connect") == 1; }));

    auto connection = peer.node.waitForEvent("connection");
    ASSERT_TRUE(connection);
    // The space and "&" in the value show that parameters are escaped on the way out: unescaped,
    // "case 1&2" would split into two query items.
    EXPECT_EQ((*connection)["query"]["caseId"], "case 1&2");
    EXPECT_EQ((*connection)["query"]["token"], "tokEIOx");
    EXPECT_EQ((*connection)["query"]["EIO"], "4");
    EXPECT_EQ((*connection)["cookie"], "MVCookie=abc123");
    // rfind with position 0 is a prefix test. The path option takes the place of the
    // "/ignored/path" in the manager's URL.
    EXPECT_EQ((*connection)["url"].get<std::string>().rfind("/liveness/v1/?", 0), 0u);
    // In upgrade mode the connection is made over polling, and the switch is reported later as its
    // own event.
    EXPECT_EQ((*connection)["transport"], GetParam() == Mode::websocket ? "websocket" : "polling");
    // connectParams travel in the query and not in the CONNECT payload, so auth stays empty.
    EXPECT_EQ((*connection)["auth"], json::object());

    ASSERT_GE(log.events.size(), 3u);
    EXPECT_EQ(log.events[0].event, "statusChange");
    EXPECT_EQ(log.events[0].items, json::array({"connecting", 2}));
    const auto* connected = log.first("connect");
    EXPECT_EQ(connected->items[0], "/");
    EXPECT_TRUE(connected->items[1]["sid"].is_string());
    // statusChange(connected) comes right before connect.
    for (size_t i = 0; i < log.events.size(); ++i) {
        if (log.events[i].event == "connect") {
            ASSERT_GT(i, 0u);
            EXPECT_EQ(log.events[i - 1].event, "statusChange");
            EXPECT_EQ(log.events[i - 1].items, json::array({"connected", 3}));
        }
    }
    EXPECT_EQ(socket->status(), SocketIOStatus::connected);
    // The upgrade may finish after "connect", so it is waited for on both sides instead of being
    // expected in the log already.
    if (GetParam() == Mode::upgrade) {
        ASSERT_TRUE(peer.node.waitForEvent("upgrade"));
        ASSERT_TRUE(pumpUntil([&] { return log.count("websocketUpgrade") == 1; }));
    }
}

TEST_P(Transports, BinaryRoundTripsAndAcks) {
    // The limit is raised because the largest case is 2 * 1024 * 1024 = 2097152 bytes, above the
    // roughly 1 MB that Socket.IO servers accept by default.
    SioPeer peer({"--maxHttpBufferSize", "1e8"});
    auto manager = makeManager(peer.url(), configFor(GetParam()));
    auto socket = manager->defaultSocket();
    EventLog log;
    log.attach(*socket);
    socket->connect(5, [] { ADD_FAILURE() << "connect timed out"; });
    ASSERT_TRUE(pumpUntil([&] { return socket->status() == SocketIOStatus::connected; }));
    // Waiting here means the payloads below are sent after the switch to websocket, not in the
    // middle of it.
    if (GetParam() == Mode::upgrade) {
        ASSERT_TRUE(pumpUntil([&] { return log.count("websocketUpgrade") == 1; }));
    }

    // The server acks with what it got: 0, 1 and 2 attachments, nested, and a 2 MB frame.
    const std::vector<json> cases = {
        json::array({"text", 1, json{{"k", true}}}),
        json::array({json{{"timestamp", 12}, {"frame", bytes(60000)}}}),
        json::array({bytes(3, 1), json::array({bytes(0), "x"})}),
        json::array({bytes(2 * 1024 * 1024, 7)}),
    };
    for (const auto& items : cases) {
        // A fresh value for each case, so an earlier ack can't satisfy the wait.
        std::optional<json> acked;
        socket->emitWithAck("echo", items).timingOut(20, [&](const json& got) { acked = got; });
        // The dump is cut to 200 characters to keep a failed 2 MB case from flooding the output.
        ASSERT_TRUE(pumpUntil([&] { return acked.has_value(); }, 20)) << items.dump().substr(0, 200);
        EXPECT_EQ(*acked, items);
    }
    auto message = peer.node.waitFor([](const json& j) { return j["event"] == "message" && j["name"] == "echo"; });
    ASSERT_TRUE(message);
    EXPECT_TRUE((*message)["ack"].get<bool>());

    // Server binary events reach the handlers as binary values.
    std::optional<json> got;
    // Registered before the command is sent, so the event can't arrive without a handler.
    // {"$bytes": 5} makes the server send five bytes, which must equal bytes(5): 0, 1, 2, 3, 4.
    socket->on("fromServer", [&](const json& items) { got = items; });
    peer.command({{"cmd", "emit"}, {"event", "fromServer"}, {"args", json::array({json{{"$bytes", 5}}, "t"})}});
    ASSERT_TRUE(pumpUntil([&] { return got.has_value(); }));
    EXPECT_EQ(*got, json::array({bytes(5), "t"}));
    const auto* any = log.first("fromServer");
    ASSERT_TRUE(any);
    EXPECT_EQ(any->items, *got);
}

TEST_P(Transports, EachEmitCompletesOnceAfterWritingInOrder) {
    SioPeer peer;
    auto manager = makeManager(peer.url(), configFor(GetParam()));
    auto socket = manager->defaultSocket();
    socket->connect(5, {});
    ASSERT_TRUE(pumpUntil([&] { return socket->status() == SocketIOStatus::connected; }));
    constexpr int kCount = 50;
    std::vector<int> completed;
    for (int i = 0; i < kCount; ++i) {
        // Every third record carries 1000 bytes and the others an empty attachment, so a small
        // record overtaking a large one would show up as a wrong order. The index is captured by
        // value because the callback can run after the loop has moved on.
        socket->emit("record", json::array({i, bytes(i % 3 == 0 ? 1000 : 0)}),
                     [&completed, i] { completed.push_back(i); });
    }
    ASSERT_TRUE(pumpUntil([&] { return completed.size() == kCount; }));
    for (int i = 0; i < kCount; ++i) EXPECT_EQ(completed[i], i);
    for (int i = 0; i < kCount; ++i) {
        // Repeated waits with the same predicate step through the server's messages, so the one
        // read in round i must carry i.
        auto m = peer.node.waitFor([](const json& j) { return j["event"] == "message" && j["name"] == "record"; });
        ASSERT_TRUE(m);
        EXPECT_EQ((*m)["args"][0], i);
    }
    // Drains what is still queued: a completion that ran twice would push the count above 50.
    MainLoop::runUntilIdle();
    EXPECT_EQ(completed.size(), size_t{kCount});
}

INSTANTIATE_TEST_SUITE_P(SocketIO, Transports, ::testing::Values(Mode::websocket, Mode::polling, Mode::upgrade),
                         [](const auto& info) { return modeName(info.param); });

}  // namespace
}  // namespace platform::test
