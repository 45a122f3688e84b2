// The client against the real server with a fault proxy between them: stalled, cut and lost
// responses, teardown with data still queued, and what the server may legally send.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "Platform/SocketIO/Engine/EngineSession.h"
#include "tests/Platform/SocketIO/SioPeer.h"

namespace platform::test {
namespace {

using nlohmann::json;
using Option = SocketIOClientOption;
using Clock = std::chrono::steady_clock;

enum class Path { websocket, polling };

SocketIOClientConfiguration config(Path path, SocketIOClientConfiguration extra = {}) {
    extra.insert(Option::secure(false));
    extra.insert(path == Path::websocket ? Option::forceWebsockets(true) : Option::forcePolling(true), true);
    return extra;
}

size_t openFds() {
    size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) n += !entry.is_directory();
    return n;
}

// Every I/O thread of the managers made since construction has ended and their sockets are closed.
struct Baseline {
    int threads = sio::IoThread::running();
    size_t fds = openFds();
    bool restored(double seconds = 5) const {
        return pumpUntil([&] { return sio::IoThread::running() == threads && openFds() <= fds; }, seconds);
    }
};

struct Client {
    Client(const std::string& url, SocketIOClientConfiguration c)
        : manager(makeManager(url, std::move(c))), socket(manager->defaultSocket()) {
        log.attach(*socket);
    }
    bool connect(double seconds = 5) {
        socket->connect(seconds, {});
        return pumpUntil([&] { return socket->status() == SocketIOStatus::connected; }, seconds);
    }
    std::shared_ptr<SocketManager> manager;
    std::shared_ptr<SocketIOClient> socket;
    EventLog log;
};

std::string pathName(const ::testing::TestParamInfo<Path>& info) {
    return info.param == Path::websocket ? "websocket" : "polling";
}

bool allOnce(const std::vector<int>& counts) {
    for (int n : counts) {
        if (n != 1) return false;
    }
    return true;
}

class SocketIOFaults : public ::testing::TestWithParam<Path> {};

// A stalled path holds 200 large emits in the queue; disconnect() and dropping the manager must
// neither block nor leak: every completion runs once, the I/O thread and its sockets go.
TEST_P(SocketIOFaults, StalledPathThenDisconnectAndDropCompletesEveryEmitAndFreesAll) {
    SioPeer peer;
    FaultProxy proxy(peer.node.port());
    Baseline baseline;
    std::vector<int> completions(200, 0);
    {
        Client c(proxy.url(), config(GetParam()));
        ASSERT_TRUE(c.connect());
        proxy.stall();
        for (size_t i = 0; i < completions.size(); ++i) {
            c.socket->emit("bulk", json::array({bytes(100 * 1024)}), [&, i] { ++completions[i]; });
        }
        c.socket->disconnect();
        c.socket.reset();
        const auto start = Clock::now();
        c.manager.reset();
        EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(pumpUntil([&] { return allOnce(completions); }, 5));
    EXPECT_TRUE(baseline.restored());
    MainLoop::runUntilIdle();
    EXPECT_TRUE(allOnce(completions));
}

// The same queue with the manager kept: a reset path ends the connection and completes every emit.
TEST_P(SocketIOFaults, StalledPathThenResetWithTheManagerKeptCompletesEveryEmit) {
    SioPeer peer;
    FaultProxy proxy(peer.node.port());
    Client c(proxy.url(), config(GetParam(), {Option::reconnects(false)}));
    ASSERT_TRUE(c.connect());
    proxy.stall();
    std::vector<int> completions(200, 0);
    for (size_t i = 0; i < completions.size(); ++i) {
        c.socket->emit("bulk", json::array({bytes(100 * 1024)}), [&, i] { ++completions[i]; });
    }
    pumpUntil([] { return false; }, 0.2);
    proxy.cut();
    ASSERT_TRUE(pumpUntil([&] { return allOnce(completions); }, 5));
    ASSERT_TRUE(pumpUntil([&] { return c.socket->status() == SocketIOStatus::disconnected; }));
    MainLoop::runUntilIdle();
    EXPECT_TRUE(allOnce(completions));
}

// Threads keep emitting while a handler on the main queue drops the manager.
TEST_P(SocketIOFaults, FloodingThreadsWhileAHandlerDropsTheManager) {
    SioPeer peer;
    Baseline baseline;
    auto c = std::make_unique<Client>(peer.url(), config(GetParam()));
    ASSERT_TRUE(c->connect());
    std::atomic<bool> stop{false};
    std::atomic<int> emitted{0};
    std::atomic<int> completed{0};
    std::shared_ptr<SocketIOClient> socket = c->socket;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            while (!stop) {
                ++emitted;
                socket->emit("flood", json::array({bytes(2000)}), [&] { ++completed; });
            }
        });
    }
    std::chrono::nanoseconds dropTook{};
    bool dropped = false;
    c->socket->on("stop", [&](const json&) {
        const auto start = Clock::now();
        c.reset();
        dropTook = Clock::now() - start;
        dropped = true;
    });
    pumpUntil([] { return false; }, 0.3);
    peer.command({{"cmd", "emit"}, {"event", "stop"}, {"args", json::array()}});
    ASSERT_TRUE(pumpUntil([&] { return dropped; }));
    EXPECT_LT(dropTook, std::chrono::milliseconds(50));
    pumpUntil([] { return false; }, 0.1);
    stop = true;
    for (auto& t : threads) t.join();
    socket.reset();
    ASSERT_TRUE(pumpUntil([&] { return completed == emitted; }, 5)) << completed << " of " << emitted;
    EXPECT_TRUE(baseline.restored());
    MainLoop::runUntilIdle();
    EXPECT_EQ(completed, emitted);
}

// A socket that gave up connecting leaves nobody wanting the connection: the manager closes it.
TEST_P(SocketIOFaults, SocketThatGaveUpClosesTheConnection) {
    SioPeer peer;
    FaultProxy proxy(peer.node.port());
    proxy.stall();  // the open packet never comes
    Client c(proxy.url(), config(GetParam()));
    int timeouts = 0;
    c.socket->connect(0.5, [&] { ++timeouts; });
    ASSERT_TRUE(pumpUntil([&] { return proxy.openConnections() > 0; }));
    ASSERT_TRUE(pumpUntil([&] { return timeouts == 1; }, 5));
    EXPECT_TRUE(pumpUntil([&] { return proxy.openConnections() == 0; }, 3));
    EXPECT_NE(c.manager->status(), SocketIOStatus::connecting);
    EXPECT_NE(c.manager->status(), SocketIOStatus::connected);
}

// The peak resident memory of this process since `resetPeakMemory()`, in bytes.
size_t peakMemory() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stoul(line.substr(6)) * 1024;
    }
    return 0;
}
void resetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

// A large text event costs at most three times its size at the peak of receiving it: read, parsed
// and delivered without copies beside the one the items hold.
TEST_P(SocketIOFaults, LargeTextEventCostsAtMostThreeTimesItsSize) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's allocator keeps freed memory resident";
#endif
    constexpr size_t kText = 24 * 1024 * 1024;
    SioPeer peer;
    Client c(peer.url(), config(GetParam()));
    ASSERT_TRUE(c.connect());
    size_t received = 0;
    c.socket->on("big", [&](const json& items) { received = items[0].get_ref<const std::string&>().size(); });
    // A small one first, so that what every message needs is in place before the peak is reset.
    peer.command({{"cmd", "emit"}, {"event", "big"}, {"args", json::array({json{{"$text", 1000}}})}});
    ASSERT_TRUE(pumpUntil([&] { return received == 1000; }));
    resetPeakMemory();
    const size_t before = peakMemory();
    peer.command({{"cmd", "emit"}, {"event", "big"}, {"args", json::array({json{{"$text", kText}}})}});
    ASSERT_TRUE(pumpUntil([&] { return received == kText; }, 20));
    const size_t growth = peakMemory() - before;
    EXPECT_LT(growth, 3 * kText) << growth / (1024 * 1024) << " MB for a " << kText / (1024 * 1024) << " MB text";
}

INSTANTIATE_TEST_SUITE_P(SocketIO, SocketIOFaults, ::testing::Values(Path::websocket, Path::polling), pathName);

// Polling never sends a request again once it may have reached the server: a lost POST answer
// must not deliver the emit twice, a lost GET answer must not lose events silently. Either loss is
// a transport error, followed by a reconnect.
TEST(SocketIOPolling, LostResponseIsATransportErrorNeverAResend) {
    struct Case {
        const char* method;
        const char* event;
    };
    for (const Case& tc : {Case{"POST", "once"}, Case{"GET", "lost"}}) {
        SCOPED_TRACE(tc.method);
        SioPeer peer;
        FaultProxy proxy(peer.node.port());
        Client c(proxy.url(), config(Path::polling, {Option::reconnectWait(0.1)}));
        ASSERT_TRUE(c.connect());
        pumpUntil([] { return false; }, 0.2);  // the first GET is in flight
        if (std::string(tc.method) == "POST") {
            proxy.dropResponse("POST");
            c.socket->emit(tc.event, json::array({1}));
        } else {
            proxy.dropResponse("GET", tc.event);
            peer.command({{"cmd", "emit"}, {"event", tc.event}, {"args", json::array({1})}});
        }
        ASSERT_TRUE(proxy.node.waitForEvent("dropped"));
        ASSERT_TRUE(pumpUntil([&] { return c.log.count("reconnect") == 1; }, 5));
        ASSERT_TRUE(pumpUntil([&] { return c.log.count("connect") == 2; }, 5));
        if (std::string(tc.method) == "POST") {
            pumpUntil([] { return false; }, 0.5);
            int received = 0;
            for (const auto& line : peer.node.pending())
                received += line["event"] == "message" && line["name"] == "once";
            EXPECT_EQ(received, 1);
        }
    }
}

// A server that disconnects the socket, or closes the session, as the upgrade probe arrives: the
// session closes with one long poll at most in flight (a second one beside it reuses the request
// and parser the first is still writing and reading), and the socket ends disconnected once.
TEST(SocketIOUpgrade, ServerEndingTheSessionAtTheProbeClosesItCleanly) {
    for (const char* mode : {"disconnect", "close"}) {
        SCOPED_TRACE(mode);
        SioPeer peer({"--onProbe", mode});
        Baseline baseline;
        for (int run = 0; run < 5; ++run) {
            Client c(peer.url(), {Option::secure(false), Option::reconnects(false)});
            c.socket->connect(5, {});
            ASSERT_TRUE(pumpUntil([&] { return c.log.count("connect") == 1; }));
            ASSERT_TRUE(pumpUntil([&] { return c.socket->status() == SocketIOStatus::disconnected; }));
            pumpUntil([] { return false; }, 0.2);
            EXPECT_EQ(c.log.count("disconnect"), 1u);
        }
        EXPECT_TRUE(baseline.restored());
    }
}

// The open packet is waited for no longer than the session's open time-out.
TEST(SocketIOEngine, OpenPacketTimesOut) {
    SioPeer peer;
    FaultProxy proxy(peer.node.port());
    proxy.stall();
    struct Recorder : sio::EngineSession::Delegate {
        std::mutex mutex;
        std::vector<std::string> errors;
        bool closed = false;
        void engineDidOpen(const sio::EngineHandshake&) override {}
        void engineDidReceive(sio::EnginePacket) override {}
        void engineDidError(const std::string& e) override {
            std::lock_guard lock(mutex);
            errors.push_back(e);
        }
        void engineDidClose(const std::string&) override {
            std::lock_guard lock(mutex);
            closed = true;
        }
        void engineDidPing() override {}
        void engineDidPong() override {}
        void engineDidUpgrade(const nlohmann::json&) override {}
    } recorder;
    for (bool websocket : {true, false}) {
        sio::IoThread io;
        sio::EngineSettings s;
        s.host = "127.0.0.1";
        s.port = static_cast<uint16_t>(proxy.node.port());
        s.query = "EIO=4";
        s.forceWebsockets = websocket;
        s.forcePolling = !websocket;
        s.openTimeout = std::chrono::milliseconds(300);
        std::shared_ptr<sio::EngineSession> session;
        io.post([&] {
            session = sio::EngineSession::make(io, s, &recorder);
            session->open();
        });
        ASSERT_TRUE(pumpUntil(
            [&] {
                std::lock_guard lock(recorder.mutex);
                return recorder.closed;
            },
            3));
        std::lock_guard lock(recorder.mutex);
        EXPECT_EQ(recorder.errors, std::vector<std::string>{"Connection timed out"});
        recorder.errors.clear();
        recorder.closed = false;
        std::atomic<bool> released{false};
        io.post([&] {
            session.reset();
            released = true;
        });
        ASSERT_TRUE(pumpUntil([&] { return released.load(); }));
        io.retire(std::chrono::milliseconds(0));
    }
}

// The ways a socket's attempt or connection ends, and how a test brings each about (`peer` is the
// server `c` talks to).
enum class End { connected, serverDisconnect, connectionLost, disconnect, removeSocket, dropManager };
void bringAbout(End end, Client& c, SioPeer& peer) {
    switch (end) {
        case End::connected:
            ASSERT_TRUE(pumpUntil([&] { return c.socket->status() == SocketIOStatus::connected; }));
            break;
        case End::serverDisconnect:
            peer.command({{"cmd", "disconnect"}});
            break;
        case End::connectionLost:
            peer.command({{"cmd", "closeEngine"}});
            break;
        case End::disconnect:
            c.socket->disconnect();
            break;
        case End::removeSocket:
            c.manager->removeSocket(c.socket);
            break;
        case End::dropManager:
            c.manager.reset();
            break;
    }
}

// The connect time-out's handler is released as soon as the attempt is decided (connected,
// disconnect(), removeSocket, manager dropped), not at its deadline.
TEST(SocketIOConnect, TimeOutHandlerIsReleasedAtOnce) {
    SioPeer peer;
    SioPeer silent({"--connect", "never"});
    for (End end : {End::connected, End::disconnect, End::removeSocket, End::dropManager}) {
        SCOPED_TRACE(static_cast<int>(end));
        auto token = std::make_shared<int>(0);
        std::weak_ptr<int> weak = token;
        auto c = std::make_unique<Client>((end == End::connected ? peer : silent).url(), config(Path::websocket));
        int calls = 0;
        c->socket->connect(30, [token, &calls] { ++calls; });
        token.reset();
        ASSERT_FALSE(weak.expired());
        bringAbout(end, *c, end == End::connected ? peer : silent);
        MainLoop::runUntilIdle();
        EXPECT_TRUE(weak.expired());
        EXPECT_EQ(calls, 0);
        // A socket let go of is not left connecting.
        if (end != End::connected) {
            EXPECT_EQ(c->socket->status(), SocketIOStatus::disconnected);
        }
    }
}

// A refused attempt is over: its connect time-out does not fire at the deadline.
TEST(SocketIOConnect, RefusedAttemptCancelsItsTimeOut) {
    SioPeer refusing({"--connect", "reject:not welcome"});
    Client c(refusing.url(), config(Path::websocket, {Option::reconnects(false)}));
    int calls = 0;
    c.socket->connect(0.5, [&] { ++calls; });
    ASSERT_TRUE(pumpUntil([&] { return c.log.count("error") == 1; }));
    pumpUntil([] { return false; }, 1);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(c.socket->status(), SocketIOStatus::disconnected);
}

// The deadline check and the handler are two tasks: a disconnect() between them (here from the
// status event the time-out raises) still keeps the handler from running.
TEST(SocketIOConnect, TimeOutHandlerRechecksTheAttemptBeforeRunning) {
    SioPeer silent({"--connect", "never"});
    Client c(silent.url(), config(Path::websocket));
    int calls = 0;
    bool disconnectedByTimeOut = false;
    c.socket->on("statusChange", [&](const json& items) {
        if (items[0] == "disconnected" && !disconnectedByTimeOut) {
            disconnectedByTimeOut = true;
            c.socket->disconnect();
        }
    });
    c.socket->connect(0.3, [&] { ++calls; });
    ASSERT_TRUE(pumpUntil([&] { return disconnectedByTimeOut; }, 3));
    pumpUntil([] { return false; }, 0.3);
    EXPECT_EQ(calls, 0);
}

// An emit with an ack that was dropped (not connected) and has no time-out can never be answered:
// its callback runs once, at once, with the disconnected marker, and is released.
TEST(SocketIOAcks, DroppedEmitWithoutTimeOutRunsOnceWithTheMarker) {
    SioPeer peer;
    Client c(peer.url(), config(Path::websocket));
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> weak = token;
    std::vector<json> got;
    c.socket->emitWithAck("early").timingOut(0, [token, &got](const json& items) { got.push_back(items); });
    token.reset();
    MainLoop::runUntilIdle();
    EXPECT_TRUE(weak.expired());
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(OnAckCallback::isDisconnected(got[0]));
    EXPECT_EQ(c.log.count("error"), 1u);
}

// An ack without a time-out that is pending when its socket goes runs once, with the marker no
// answer can be; whatever ends the socket.
TEST(SocketIOAcks, PendingAckRunsOnceWithTheMarkerWhenItsSocketGoes) {
    for (End end : {End::serverDisconnect, End::connectionLost, End::disconnect, End::removeSocket, End::dropManager}) {
        SCOPED_TRACE(static_cast<int>(end));
        SioPeer peer({"--ack", "none"});
        auto c = std::make_unique<Client>(peer.url(), config(Path::websocket, {Option::reconnectWait(0.1)}));
        ASSERT_TRUE(c->connect());
        std::vector<json> got;
        c->socket->emitWithAck("ask", json::array({1})).timingOut(0, [&](const json& items) { got.push_back(items); });
        ASSERT_TRUE(peer.node.waitFor([](const json& j) { return j["event"] == "message" && j["name"] == "ask"; }));
        bringAbout(end, *c, peer);
        ASSERT_TRUE(pumpUntil([&] { return !got.empty(); }, 5));
        pumpUntil([] { return false; }, 0.2);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_TRUE(OnAckCallback::isDisconnected(got[0]));
        EXPECT_FALSE(got[0].is_array());
    }
}

// A server event asking for an ack is answered through the handler's emitter; one without gets an
// emitter that expects nothing.
TEST(SocketIOAcks, ServerEventWithAckIsAnswered) {
    SioPeer peer;
    Client c(peer.url(), config(Path::websocket));
    ASSERT_TRUE(c.connect());
    std::vector<bool> expected;
    c.socket->on("ask", [&](const json& items, const SocketAckEmitter& ack) {
        expected.push_back(ack.expected());
        ack.with(json::array({"answer", items[0], bytes(3)}));
        ack.with(json::array({"twice"}));  // only the first answer goes
    });
    peer.command({{"cmd", "emitWithAck"}, {"event", "ask"}, {"args", json::array({7})}, {"timeout", 2000}});
    std::optional<json> result;
    ASSERT_TRUE(pumpUntil([&] {
        result = peer.node.waitForEvent("ackResult", std::chrono::milliseconds(0));
        return result.has_value();
    }));
    EXPECT_TRUE((*result)["error"].is_null()) << result->dump();
    EXPECT_EQ((*result)["args"], json::array({"answer", 7, json{{"$bytes", 3}}}));
    peer.command({{"cmd", "emit"}, {"event", "ask"}, {"args", json::array({8})}});
    ASSERT_TRUE(pumpUntil([&] { return expected.size() == 2; }));
    EXPECT_EQ(expected, (std::vector<bool>{true, false}));
}

// A namespace the server refuses turns disconnected after "error" and is not asked for again when
// the connection comes back.
TEST(SocketIOConnection, RefusedNamespaceIsDisconnectedAndNotAskedAgain) {
    SioPeer peer;
    Client c(peer.url(), config(Path::websocket, {Option::reconnectWait(0.1)}));
    ASSERT_TRUE(c.connect());
    auto refused = c.manager->socket("/nope");
    EventLog log;
    log.attach(*refused);
    refused->connect(0, {});
    ASSERT_TRUE(
        pumpUntil([&] { return log.count("error") == 1 && refused->status() == SocketIOStatus::disconnected; }));
    MainLoop::runUntilIdle();
    EXPECT_EQ(log.first("error")->items[0]["message"], "Invalid namespace");
    EXPECT_EQ(log.names().back(), "statusChange");
    peer.command({{"cmd", "closeEngine"}});
    ASSERT_TRUE(pumpUntil([&] { return c.log.count("connect") == 2; }, 5));
    pumpUntil([] { return false; }, 0.3);
    EXPECT_EQ(log.count("error"), 1u);
    EXPECT_EQ(refused->status(), SocketIOStatus::disconnected);
}

// What the server may send: unpaired surrogates arrive as U+FFFD; nesting within the limit arrives,
// past it the packet is refused and the connection goes on.
TEST(SocketIOReceive, LoneSurrogatesAndDeepNesting) {
    SioPeer peer;
    Client c(peer.url(), config(Path::websocket));
    ASSERT_TRUE(c.connect());
    std::vector<json> got;
    std::vector<json> errors;
    c.socket->onAny([&](const SocketAnyEvent& e) {
        if (e.event == "text" || e.event == "nested" || e.event == "deep" || e.event == "after") got.push_back(e.items);
        if (e.event == "error") errors.push_back(e.items);
    });
    peer.command(
        {{"cmd", "emit"}, {"event", "text"}, {"args", json::array({json{{"$utf16", {0x61, 0x62, 0x63, 0xd83d}}}})}});
    peer.command({{"cmd", "emit"}, {"event", "text"}, {"args", json::array({json{{"$utf16", {0xdc00, 0x78}}}})}});
    peer.command({{"cmd", "emit"}, {"event", "nested"}, {"args", json::array({json{{"$nest", 200}}})}});
    constexpr int kDeep = 100000;
    // An event packet as is ("2..."): the peer writes it as one Engine.IO message.
    peer.command({{"cmd", "raw"}, {"text", "2[\"deep\"," + std::string(kDeep, '[') + std::string(kDeep, ']') + "]"}});
    peer.command({{"cmd", "emit"}, {"event", "after"}, {"args", json::array({1})}});
    ASSERT_TRUE(pumpUntil([&] { return got.size() == 4; }));
    EXPECT_EQ(got[0], json::array({"abc\xEF\xBF\xBD"}));
    EXPECT_EQ(got[1], json::array({"\xEF\xBF\xBDx"}));
    int depth = 0;
    for (const json* node = &got[2][0]; node->is_array() && !node->empty(); node = &(*node)[0]) ++depth;
    EXPECT_EQ(depth, 199);
    EXPECT_EQ(got[3], json::array({1}));
    EXPECT_EQ(c.socket->status(), SocketIOStatus::connected);
    // The refused packet says why.
    EXPECT_EQ(errors, std::vector<json>{json::array({"Dropped a packet nested deeper than 256 levels"})});
}

// The server's reason for closing reaches the host: a WebSocket close code like polling's status.
// A polling server answers the oversize POST and closes the session on the long poll at once; the
// POST's answer is held back here so that the close always arrives first.
TEST(SocketIOConnection, OversizeEmitReportsTheServersReason) {
    SioPeer peer({"--maxHttpBufferSize", "1000"});
    FaultProxy proxy(peer.node.port());
    struct Case {
        Path path;
        const char* text;
    };
    for (const Case& tc :
         {Case{Path::websocket, "WebSocket close 1009 (message too big)"}, Case{Path::polling, "HTTP status 413"}}) {
        Client c(proxy.url(), config(tc.path, {Option::reconnects(false)}));
        ASSERT_TRUE(c.connect());
        proxy.delayResponse("POST", 300);
        c.socket->emit("big", json::array({std::string(5000, 'x')}));
        ASSERT_TRUE(pumpUntil([&] { return c.log.count("disconnect") == 1; }));
        ASSERT_EQ(c.log.count("error"), 1u) << pathName({tc.path, 0});
        EXPECT_EQ(c.log.first("error")->items, json::array({tc.text}));
    }
}

// A refused handshake says what the server answered, on the WebSocket as over polling, at once:
// the message of a JSON body, else the status. The server's own refusal of a transport it does not
// offer, and a path outside it that the host answers 404.
TEST(SocketIOConnection, RefusedHandshakeReportsTheServersAnswerAtOnce) {
    struct Case {
        std::vector<std::string> peerArgs;
        SocketIOClientOption option;
        Path path;
        const char* text;
    };
    const auto wrongPath = Option::path("/wrong");
    const std::string jsonBody = R"(404:{"code":3,"message":"No such path"})";
    for (const Case& tc : {Case{{"--transports", "polling"}, Option::log(false), Path::websocket, "Transport unknown"},
                           Case{{"--otherPaths", "404"}, wrongPath, Path::websocket, "HTTP status 404"},
                           Case{{"--otherPaths", "404"}, wrongPath, Path::polling, "HTTP status 404"},
                           Case{{"--otherPaths", jsonBody}, wrongPath, Path::websocket, "No such path"},
                           Case{{"--otherPaths", jsonBody}, wrongPath, Path::polling, "No such path"}}) {
        SCOPED_TRACE(std::string(tc.text) + " over " + pathName({tc.path, 0}));
        SioPeer peer(tc.peerArgs);
        Client c(peer.url(), config(tc.path, {Option::reconnects(false), tc.option}));
        int timeouts = 0;
        const auto start = Clock::now();
        c.socket->connect(6, [&] { ++timeouts; });
        ASSERT_TRUE(pumpUntil([&] { return c.log.count("error") == 1; }, 3));
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
        EXPECT_EQ(c.log.first("error")->items, json::array({tc.text}));
        EXPECT_EQ(timeouts, 0);
    }
}

}  // namespace
}  // namespace platform::test
