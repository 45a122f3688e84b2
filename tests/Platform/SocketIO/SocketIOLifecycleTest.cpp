/*
 * Runs the client against a real peer server and checks the events, callbacks and statuses that
 * come out, from the first connect to teardown and TLS. Most tests start a SioPeer, set its
 * behaviour by arguments or commands, then run the main loop in pumpUntil until an EventLog or a
 * counter shows the outcome. Handlers run on that loop and write to the test's locals by
 * reference, so a test has to see its callbacks finished or cancelled before its frame ends. Where
 * "once" matters, the loop is run on after the first call so that a second one would show. The two
 * ping-time tests hold the platform clock still and wait with pumpRealTimeUntil instead.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "tests/Platform/SocketIO/SioPeer.h"
#include "tests/Support/ManualClockScope.h"

namespace platform::test {
namespace {

using nlohmann::json;
using Option = SocketIOClientOption;

// Takes the caller's options by value and adds an insecure, WebSocket-only transport to them, so a
// test names just what differs, as in wsConfig({Option::reconnectWait(5)}).
SocketIOClientConfiguration wsConfig(SocketIOClientConfiguration extra = {}) {
    extra.insert(Option::secure(false));
    extra.insert(Option::forceWebsockets(true), true);
    return extra;
}

// A client that has been waited for until connected when the constructor returns. The log is
// attached before connect(), so it holds the first "connect" too; that is why tests wait for a
// count of 2 after a reconnect.
struct Connected {
    explicit Connected(SioPeer& peer, SocketIOClientConfiguration config = wsConfig())
        : manager(makeManager(peer.url(), std::move(config))), socket(manager->defaultSocket()) {
        log.attach(*socket);
        socket->connect(5, {});
        // EXPECT and not ASSERT, because a constructor cannot use the return inside ASSERT. If the
        // wait fails, the failure is recorded and the test goes on with a socket that is not
        // connected.
        EXPECT_TRUE(pumpUntil([&] { return socket->status() == SocketIOStatus::connected; }));
    }
    // Must stay declared before `socket`: members are initialised in declaration order, and
    // `socket` is obtained from `manager`.
    std::shared_ptr<SocketManager> manager;
    std::shared_ptr<SocketIOClient> socket;
    EventLog log;
};

TEST(SocketIOAcks, AnsweredUnansweredLateAndWithoutTimeOut) {
    SioPeer peer({"--ack", "none"});
    Connected c(peer);
    // `calls` counts every run of the first callback and `noAck` just those with the time-out
    // marker. One of each at the end means the time-out was its only call.
    int noAck = 0;
    std::vector<json> calls;
    c.socket->emitWithAck("silent", json::array({1})).timingOut(0.5, [&](const json& items) {
        calls.push_back(items);
        noAck += items == json::array({"NO ACK"});
    });
    std::vector<json> withoutTimeOut;
    c.socket->emitWithAck("silent", json::array({2})).timingOut(0, [&](const json& items) {
        withoutTimeOut.push_back(items);
    });
    ASSERT_TRUE(pumpUntil([&] { return noAck == 1; }, 5));

    // A late ack (after the 0.5 s time-out) is dropped: the callback stays at one call.
    peer.command({{"cmd", "set"}, {"ack", "late:1200"}});
    std::vector<json> late;
    c.socket->emitWithAck("late", json::array({"x"})).timingOut(0.5, [&](const json& items) { late.push_back(items); });
    // Waits until the peer has the emit, so that its 1200 ms delay is running. The 2 s of pumping
    // that follow then cover both the 0.5 s time-out and the late answer.
    ASSERT_TRUE(peer.node.waitFor([](const json& j) { return j["event"] == "message" && j["name"] == "late"; }));
    pumpUntil([] { return false; }, 2.0);
    ASSERT_EQ(late.size(), 1u);
    EXPECT_EQ(late[0], json::array({"NO ACK"}));

    // The elements of the JSON array after "value:" become the callback's items, here one object.
    peer.command({{"cmd", "set"}, {"ack", "value:[{\"ok\":true}]"}});
    std::optional<json> answered;
    c.socket->emitWithAck("asked").timingOut(5, [&](const json& items) { answered = items; });
    ASSERT_TRUE(pumpUntil([&] { return answered.has_value(); }));
    EXPECT_EQ(*answered, json::array({json{{"ok", true}}}));
    MainLoop::runUntilIdle();
    // More than two seconds and two other acks later, the first callback still has its single call
    // and the one without a time-out has none.
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_TRUE(withoutTimeOut.empty());

    // The one without a time-out waits for its answer until its socket goes, then runs once with the
    // disconnected marker (here, not in a later test after this frame is gone).
    c.socket->disconnect();
    ASSERT_TRUE(pumpUntil([&] { return !withoutTimeOut.empty(); }));
    MainLoop::runUntilIdle();
    ASSERT_EQ(withoutTimeOut.size(), 1u);
    EXPECT_TRUE(OnAckCallback::isDisconnected(withoutTimeOut[0]));
}

// Each emit carries its own id and expects it back, so an answer handed to the wrong callback
// shows as well as a lost or doubled one.
TEST(SocketIOAcks, ThousandAcksFromTwoThreadsEachCalledOnce) {
    SioPeer peer;
    Connected c(peer);
    constexpr int kPerThread = 500;
    std::vector<int> calls(2 * kPerThread, 0);
    std::atomic<int> total{0};
    auto run = [&](int base) {
        for (int i = 0; i < kPerThread; ++i) {
            const int id = base + i;
            // `id` is copied because the callback runs long after this loop iteration has ended.
            c.socket->emitWithAck("n", json::array({id})).timingOut(30, [&, id](const json& items) {
                if (items == json::array({id})) ++calls[id];  // handler queue: the main thread
                // Counted for a wrong answer too: the wait below then still ends, and the check of
                // `calls` names the id that failed.
                ++total;
            });
        }
    };
    // The ranges do not overlap: the first thread sends 0 to 499, the second 500 to 999. Both are
    // joined while the main loop stands still, so an emit that waited for the main thread would
    // hang here.
    std::thread a(run, 0), b(run, kPerThread);
    a.join();
    b.join();
    ASSERT_TRUE(pumpUntil([&] { return total == 2 * kPerThread; }, 30));
    MainLoop::runUntilIdle();
    for (int i = 0; i < 2 * kPerThread; ++i) ASSERT_EQ(calls[i], 1) << i;
}

// The socket never calls connect(), so both emits are dropped. The plain one still completes, and
// the ack with a time-out gets "NO ACK" as if the server had stayed silent.
TEST(SocketIOEmit, NotConnectedCompletesOnceAndRaisesError) {
    SioPeer peer;
    auto manager = makeManager(peer.url(), wsConfig());
    auto socket = manager->defaultSocket();
    EventLog log;
    log.attach(*socket);
    int completions = 0;
    socket->emit("early", json::array({1}), [&] { ++completions; });
    std::vector<json> acks;
    socket->emitWithAck("early").timingOut(0.3, [&](const json& items) { acks.push_back(items); });
    ASSERT_TRUE(pumpUntil([&] { return completions == 1 && acks.size() == 1; }, 5));
    ASSERT_TRUE(log.first("error"));
    EXPECT_EQ(log.first("error")->items, json::array({"Tried emitting when not connected"}));
    EXPECT_EQ(acks[0], json::array({"NO ACK"}));
}

TEST(SocketIOEmit, TeardownCompletesQueuedEmitsOnce) {
    SioPeer peer;
    // Lives outside the block below because completions may run after the client is gone, and they
    // write here.
    std::vector<int> completions(200, 0);
    {
        // Polling replaces the WebSocket that wsConfig() asks for. The 200 emits of 20000 bytes
        // make 4 MB, which gives the teardown a queue to deal with.
        Connected c(peer, [] {
            auto config = wsConfig();
            config.insert(Option::forcePolling(true));
            config.insert(Option::forceWebsockets(false));
            return config;
        }());
        for (int i = 0; i < 200; ++i) c.socket->emit("bulk", json::array({bytes(20000)}), [&, i] { ++completions[i]; });
        c.socket->disconnect();
        c.manager->setReconnects(false);
        c.manager->removeSocket(c.socket);
    }  // the manager goes with packets still queued
    // Waits for "none is zero" rather than "all are one": an emit completed twice then ends the
    // wait and is reported by the exact check below, not as a time-out.
    ASSERT_TRUE(pumpUntil([&] {
        for (int n : completions) {
            if (n == 0) return false;
        }
        return true;
    }));
    MainLoop::runUntilIdle();
    for (int n : completions) EXPECT_EQ(n, 1);
}

TEST(SocketIOConnect, TimeOutOnRefusedPortAndOnMissingConnectReply) {
    // A port nobody listens on: "error" first, then the handler once at the deadline.
    int port;
    {
        // Started just to obtain a port number that was free a moment ago; the peer ends with this
        // block.
        SioPeer gone;
        port = gone.node.port();
    }
    auto manager = makeManager("http://127.0.0.1:" + std::to_string(port), wsConfig());
    auto socket = manager->defaultSocket();
    EventLog log;
    log.attach(*socket);
    int timeouts = 0;
    // The refused port raises "error" early, but that does not settle the attempt: the handler
    // still runs at the 1 s deadline.
    socket->connect(1.0, [&] { ++timeouts; });
    ASSERT_TRUE(pumpUntil([&] { return timeouts == 1; }, 5));
    ASSERT_TRUE(log.first("error"));
    // The first event logged is the change of status, so "error" comes after it.
    EXPECT_EQ(log.names().front(), "statusChange");
    EXPECT_EQ(socket->status(), SocketIOStatus::disconnected);
    pumpUntil([] { return false; }, 0.3);
    EXPECT_EQ(timeouts, 1);

    // A server that opens Engine.IO but never answers CONNECT.
    SioPeer silent({"--connect", "never"});
    auto manager2 = makeManager(silent.url(), wsConfig());
    auto socket2 = manager2->defaultSocket();
    int timeouts2 = 0;
    // Here the transport does open, so it is the unanswered CONNECT alone that lets the deadline
    // pass.
    socket2->connect(0.5, [&] { ++timeouts2; });
    ASSERT_TRUE(pumpUntil([&] { return timeouts2 == 1; }, 5));
    EXPECT_EQ(socket2->status(), SocketIOStatus::disconnected);
}

// The peer answers CONNECT after 600 ms, inside the 1.2 s deadline. Pumping 1 s more reaches at
// least 1.6 s, past the point where a handler left armed would run.
TEST(SocketIOConnect, ConnectJustBeforeTheDeadlineAndDisconnectCancelTheHandler) {
    SioPeer peer({"--connect", "delay:600"});
    auto manager = makeManager(peer.url(), wsConfig());
    auto socket = manager->defaultSocket();
    int timeouts = 0;
    socket->connect(1.2, [&] { ++timeouts; });
    ASSERT_TRUE(pumpUntil([&] { return socket->status() == SocketIOStatus::connected; }, 5));
    pumpUntil([] { return false; }, 1.0);
    EXPECT_EQ(timeouts, 0);

    auto other = makeManager(peer.url(), wsConfig())->defaultSocket();
    int otherTimeouts = 0;
    other->connect(0.3, [&] { ++otherTimeouts; });
    other->disconnect();
    // Twice the 0.3 s deadline, so a handler that disconnect() had not cancelled would have run by
    // now.
    pumpUntil([] { return false; }, 0.6);
    EXPECT_EQ(otherTimeouts, 0);
}

TEST(SocketIOConnection, ServerDisconnectAndConnectError) {
    SioPeer peer;
    Connected c(peer);
    peer.command({{"cmd", "disconnect"}});
    ASSERT_TRUE(pumpUntil([&] { return c.log.count("disconnect") == 1; }));
    EXPECT_EQ(c.log.first("disconnect")->items, json::array({"Got Disconnect"}));
    EXPECT_EQ(c.socket->status(), SocketIOStatus::disconnected);

    SioPeer refusing({"--connect", "reject:Not authorized"});
    auto manager = makeManager(refusing.url(), wsConfig());
    auto socket = manager->defaultSocket();
    EventLog log;
    log.attach(*socket);
    socket->connect(0, {});
    ASSERT_TRUE(pumpUntil([&] { return log.count("error") == 1; }));
    // The server's refusal arrives as an object with its text under "message", unlike the client's
    // own "Tried emitting when not connected", which is a plain string.
    EXPECT_EQ(log.first("error")->items[0]["message"], "Not authorized");
    EXPECT_NE(socket->status(), SocketIOStatus::connected);
}

// Runs the main queue in real time until `done` holds, with the platform clock standing still.
bool pumpRealTimeUntil(const std::function<bool()>& done, double seconds = 5) {
    // Measured on steady_clock because a ManualClockScope holds the platform clock still, and a
    // deadline on that clock would not come by itself. With a condition that is always false the
    // function is a plain pause of `seconds`.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        MainLoop::runUntilIdle();
        if (done()) return true;
        // Leaves time for the I/O thread and the peer, whose work the condition usually depends
        // on, instead of spinning.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // One last look, for a condition that another thread fulfilled during the final sleep.
    return done();
}

// The heartbeat and the reconnect delay read the platform clock: with the server's default 25 s
// ping interval and 20 s ping timeout, the silence is noticed when the manual clock passes 45 s,
// and the next attempt goes out when it passes the reconnect wait, in no time at all.
TEST(SocketIOConnection, HeartbeatAndReconnectDelayFollowThePlatformClock) {
    SioPeer peer;
    // Declared before the manager, so the manager's timers start on the manual clock and the clock
    // outlives them when the frame unwinds.
    ManualClockScope clock;
    auto manager = makeManager(peer.url(), wsConfig({Option::reconnectWait(5)}));
    auto socket = manager->defaultSocket();
    EventLog log;
    log.attach(*socket);
    socket->connect(0, {});
    ASSERT_TRUE(pumpRealTimeUntil([&] { return socket->status() == SocketIOStatus::connected; }));
    clock.advance(seconds(44));
    // A real pause after the jump to 44 s: a link given up too early would show its "reconnect"
    // here.
    pumpRealTimeUntil([] { return false; }, 0.2);
    EXPECT_EQ(log.count("reconnect"), 0u);
    // 44 + 1.1 = 45.1 s, just past the 25 + 20 s the client allows for silence.
    clock.advance(seconds(1.1));
    ASSERT_TRUE(pumpRealTimeUntil([&] { return log.count("reconnect") == 1; }, 3));
    EXPECT_EQ(log.first("reconnect")->items, json::array({"Ping timeout"}));
    clock.advance(seconds(8));  // past the wait and its jitter
    ASSERT_TRUE(pumpRealTimeUntil([&] { return log.count("connect") == 2; }, 5));
    socket->disconnect();
    MainLoop::runUntilIdle();
}

// A long poll lasts as long as the server's ping times allow: with a ping interval of 130 s the
// server holds it for 130 s, past any fixed bound of two minutes. At 125 s on the platform clock the
// first poll still stands and brings the next event; the link goes only with the heartbeat.
TEST(SocketIOConnection, LongPollIsBoundByTheServersPingTimes) {
    SioPeer peer({"--pingInterval", "130000", "--pingTimeout", "20000"});
    ManualClockScope clock;
    // Built by hand because wsConfig() would force the WebSocket, and this test needs a long poll.
    SocketIOClientConfiguration config{Option::secure(false), Option::forcePolling(true)};
    auto manager = makeManager(peer.url(), config);
    auto socket = manager->defaultSocket();
    EventLog log;
    log.attach(*socket);
    socket->connect(0, {});
    ASSERT_TRUE(pumpRealTimeUntil([&] { return socket->status() == SocketIOStatus::connected; }));
    pumpRealTimeUntil([] { return false; }, 0.2);  // the long poll is out
    clock.advance(seconds(125));
    pumpRealTimeUntil([] { return false; }, 0.3);
    peer.command({{"cmd", "emit"}, {"event", "still"}, {"args", json::array({1})}});
    ASSERT_TRUE(pumpRealTimeUntil([&] { return log.count("still") == 1; }, 3));
    EXPECT_EQ(log.count("error"), 0u);
    EXPECT_EQ(log.count("reconnect"), 0u);
    // The "still" event at 125 s restarted the wait, so the limit of 130 + 20 = 150 s counts from
    // there, and 151 s more passes it.
    clock.advance(seconds(151));  // past the interval and time-out since the last packet
    ASSERT_TRUE(pumpRealTimeUntil([&] { return log.count("reconnect") == 1; }, 3));
    EXPECT_EQ(log.first("reconnect")->items, json::array({"Ping timeout"}));
    socket->disconnect();
    MainLoop::runUntilIdle();
}

TEST(SocketIOConnection, HeartbeatLossReconnectsAndReconnectsOffDisconnects) {
    SioPeer peer({"--pingInterval", "300", "--pingTimeout", "300"});
    Connected c(peer, wsConfig({Option::reconnectWait(0.1)}));
    // Pings over more than twice the 600 ms deadline keep the session up.
    ASSERT_TRUE(pumpUntil([&] { return c.log.count("ping") >= 5 && c.log.count("pong") >= 5; }));
    EXPECT_EQ(c.log.count("reconnect"), 0u);
    peer.command({{"cmd", "stopHeartbeat"}});
    ASSERT_TRUE(pumpUntil([&] { return c.log.count("reconnect") == 1; }, 5));
    EXPECT_EQ(c.log.first("reconnect")->items, json::array({"Ping timeout"}));
    ASSERT_TRUE(pumpUntil([&] { return c.log.count("connect") == 2; }, 10));
    EXPECT_GE(c.log.count("reconnectAttempt"), 1u);
    EXPECT_EQ(c.log.first("reconnectAttempt")->items, json::array({-2}));

    // Reconnection off: the next loss ends in "disconnect".
    c.manager->setReconnects(false);
    EXPECT_FALSE(c.manager->reconnects());
    peer.command({{"cmd", "closeEngine"}});
    ASSERT_TRUE(pumpUntil([&] { return c.log.count("disconnect") == 1; }));
    pumpUntil([] { return false; }, 0.5);
    // Still the one from the heartbeat loss above. The 0.5 s pause is five times the 0.1 s
    // reconnect wait, enough for an unwanted second attempt to show.
    EXPECT_EQ(c.log.count("reconnect"), 1u);
    EXPECT_EQ(c.socket->status(), SocketIOStatus::disconnected);
}

// The engines' teardown, from inside a handler: nothing is delivered afterwards.
TEST(SocketIOTeardown, FromInsideAHandlerStopsEveryDelivery) {
    SioPeer peer;
    auto manager = makeManager(peer.url(), wsConfig());
    std::shared_ptr<SocketIOClient> socket = manager->defaultSocket();
    // Watches the manager without keeping it alive, to prove that the handler let go of the last
    // reference.
    std::weak_ptr<SocketManager> weakManager = manager;
    int after = 0;
    bool tornDown = false;
    socket->onAny([&](const SocketAnyEvent& e) {
        if (tornDown) {
            ++after;
            return;
        }
        if (e.event != "stop") return;
        socket->emit("bye", json::array(), [] {});
        socket->disconnect();
        manager->setReconnects(false);
        manager->removeSocket(socket);
        socket.reset();
        manager.reset();
        // Set last on purpose. Events that the teardown itself raises while it runs pass through
        // this handler with the flag still false and are ignored by name; what arrives later
        // counts in `after`.
        tornDown = true;
    });
    socket->connect(5, {});
    // The handler resets `socket`, which this condition shares with it, hence the null check.
    ASSERT_TRUE(pumpUntil([&] { return socket && socket->status() == SocketIOStatus::connected; }));
    peer.command({{"cmd", "emit"}, {"event", "stop"}, {"args", json::array()}});
    ASSERT_TRUE(pumpUntil([&] { return tornDown; }));
    EXPECT_TRUE(weakManager.expired());
    ASSERT_TRUE(peer.node.waitForEvent("disconnect"));
    ASSERT_TRUE(peer.node.waitForEvent("engineClose"));
    pumpUntil([] { return false; }, 0.3);
    EXPECT_EQ(after, 0);
}

// TLS with a throw-away CA: trusted through SSL_CERT_FILE connects; a wrong host name or an untrusted
// certificate raises "error" and never connects.
class SocketIOTls : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = std::string(MV_BINARY_DIR) + "/sio-tls";
        // `set -e` stops the script at the first command that fails, so its exit status covers
        // every step. The directory is rebuilt each time, so no files of an earlier run remain.
        const std::string script =
            "set -e; rm -rf " + dir_ + "; mkdir -p " + dir_ + "; cd " + dir_ +
            "; openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj /CN=TestCA "
            "-addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign 2>/dev/null"
            "; openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj /CN=localhost 2>/dev/null"
            "; printf 'subjectAltName=DNS:localhost,IP:127.0.0.1' > ext.cnf"
            "; openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 "
            "-extfile ext.cnf 2>/dev/null"
            "; openssl req -x509 -newkey rsa:2048 -nodes -keyout other.key -out other.pem -days 2 -subj /CN=localhost "
            "-addext subjectAltName=DNS:localhost 2>/dev/null"
            "; openssl req -newkey rsa:2048 -nodes -keyout wrong.key -out wrong.csr -subj /CN=wrong.example 2>/dev/null"
            "; printf 'subjectAltName=DNS:wrong.example' > wrong.cnf"
            "; openssl x509 -req -in wrong.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out wrong.pem -days 2 "
            "-extfile wrong.cnf 2>/dev/null";
        ASSERT_EQ(std::system(script.c_str()), 0);
        // Applies to the whole process and is therefore set before this suite makes a client. It
        // names the CA alone, which leaves the self-signed certificate untrusted.
        setenv("SSL_CERT_FILE", (dir_ + "/ca.pem").c_str(), 1);
    }
    static std::string dir_;
};
std::string SocketIOTls::dir_;

TEST_F(SocketIOTls, TrustedConnectsWrongHostAndUntrustedFail) {
    SioPeer trusted({"--tlsCert", dir_ + "/server.pem", "--tlsKey", dir_ + "/server.key"});
    SioPeer untrusted({"--tlsCert", dir_ + "/other.pem", "--tlsKey", dir_ + "/other.key"});
    SioPeer wrongHost({"--tlsCert", dir_ + "/wrong.pem", "--tlsKey", dir_ + "/wrong.key"});
    struct Case {
        std::string url;
        bool connects;
    };
    const std::vector<Case> cases = {
        {trusted.url("https", "localhost"), true},
        {trusted.url("https", "127.0.0.1"), true},
        {wrongHost.url("https", "localhost"), false},  // trusted, but for another host
        {untrusted.url("https", "localhost"), false},
    };
    for (const auto& tc : cases) {
        for (bool polling : {false, true}) {
            // Without reconnects a failed handshake is tried once, which the check for exactly one
            // "error" relies on. wsConfig() is not used because it turns `secure` off.
            SocketIOClientConfiguration config{Option::reconnects(false)};
            config.insert(polling ? Option::forcePolling(true) : Option::forceWebsockets(true));
            auto manager = makeManager(tc.url, config);
            auto socket = manager->defaultSocket();
            EventLog log;
            log.attach(*socket);
            socket->connect(0, {});
            // Ends on either outcome, so a connection that should have failed is caught by the
            // counts below and not by running out the wait.
            ASSERT_TRUE(pumpUntil([&] { return log.count("connect") + log.count("error") > 0; }))
                << tc.url << " polling " << polling;
            EXPECT_EQ(log.count("connect"), tc.connects ? 1u : 0u) << tc.url << " polling " << polling;
            EXPECT_EQ(log.count("error"), tc.connects ? 0u : 1u) << tc.url << " polling " << polling;
        }
    }
}

}  // namespace
}  // namespace platform::test
