// The sockets of one manager over its life, against the real server: a socket
// removed and a new one made for its namespace on the same connection, ack ids
// across them, what a removed socket still does, and what letting a socket go
// costs its caller.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "tests/Platform/SocketIO/SioPeer.h"

namespace platform::test {
namespace {

using nlohmann::json;
using Option = SocketIOClientOption;

enum class Path { websocket, polling };

SocketIOClientConfiguration config(Path path, SocketIOClientConfiguration extra = {}) {
    extra.insert(Option::secure(false));
    extra.insert(path == Path::websocket ? Option::forceWebsockets(true) : Option::forcePolling(true), true);
    return extra;
}

bool connect(SocketIOClient &socket) {
    socket.connect(5, {});
    return pumpUntil([&] { return socket.status() == SocketIOStatus::connected; }, 5);
}

// The server's "connection" line for `nsp`; its sid.
std::string serverSid(SioPeer &peer, const std::string &nsp) {
    auto line = peer.node.waitFor([&](const json &j) { return j["event"] == "connection" && j["nsp"] == nsp; });
    return line ? (*line)["sid"].get<std::string>() : "";
}

// A socket removed from its manager leaves its namespace (the server drops that
// socket), and a new socket for the namespace joins anew: on the same
// connection when another namespace holds it (its socket never notices), at
// once after the removal or later.
TEST(SocketIOSockets, RemovedSocketLeavesItsNamespaceAndANewOneJoins) {
    struct Case {
        Path path;
        bool otherNamespaceHolds;
        bool connectAtOnce;
    };
    const std::vector<Case> cases = {
        {Path::websocket, true, true}, {Path::websocket, true, false}, {Path::websocket, false, true},
        {Path::polling, true, true},   {Path::polling, true, false},   {Path::polling, false, true},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(std::string(tc.path == Path::websocket ? "websocket" : "polling") +
                     (tc.otherNamespaceHolds ? " held" : " alone") + (tc.connectAtOnce ? " at once" : " later"));
        SioPeer peer({"--namespaces", "/,/other"});
        auto manager = makeManager(peer.url(), config(tc.path, {Option::reconnects(false)}));
        std::shared_ptr<SocketIOClient> holder;
        EventLog holderLog;
        if (tc.otherNamespaceHolds) {
            holder = manager->socket("/other");
            holderLog.attach(*holder);
            ASSERT_TRUE(connect(*holder));
            serverSid(peer, "/other");
        }
        auto first = manager->defaultSocket();
        ASSERT_TRUE(connect(*first));
        const std::string firstSid = serverSid(peer, "/");
        EXPECT_EQ(manager->removeSocket(first), first);
        auto firstGone = [&](std::chrono::milliseconds timeout) {
            return peer.node.waitFor([&](const json &j) { return j["event"] == "disconnect" && j["sid"] == firstSid; },
                                     timeout);
        };
        std::optional<json> gone;
        if (!tc.connectAtOnce) {
            gone = firstGone(std::chrono::seconds(3));
            ASSERT_TRUE(gone);
        }
        auto second = manager->defaultSocket();
        ASSERT_NE(second, first);
        ASSERT_TRUE(connect(*second));
        EXPECT_NE(serverSid(peer, "/"), firstSid);
        // The server let the removed socket go, and the new one is live.
        if (!gone) gone = firstGone(std::chrono::seconds(3));
        ASSERT_TRUE(gone);
        if (tc.otherNamespaceHolds) {
            EXPECT_EQ((*gone)["reason"], "client namespace disconnect");
        }
        second->emit("after", json::array({1}));
        ASSERT_TRUE(peer.node.waitFor([](const json &j) { return j["event"] == "message" && j["name"] == "after"; }));
        if (tc.otherNamespaceHolds) {
            MainLoop::runUntilIdle();
            EXPECT_EQ(holder->status(), SocketIOStatus::connected);
            EXPECT_EQ(holderLog.count("disconnect") + holderLog.count("reconnect"), 0u);
            EXPECT_FALSE(peer.node.waitForEvent("engineClose", std::chrono::milliseconds(0)));
        }
    }
}

// A namespace left before the server answered its CONNECT (the socket removed,
// timed out or disconnected while the server's middleware still runs): the
// server has no socket for it yet and would close the whole connection on its
// DISCONNECT, so the answer decides. A newer socket connecting by then takes it;
// otherwise the namespace is left once answered, and joined again later. The
// namespace holding the connection never notices.
TEST(SocketIOSockets, LeavingBeforeTheServerAnswersItsConnectKeepsTheConnection) {
    enum class Way { removed, timedOut, disconnected };
    for (Path path : {Path::websocket, Path::polling}) {
        for (Way way : {Way::removed, Way::timedOut, Way::disconnected}) {
            SCOPED_TRACE(std::string(path == Path::websocket ? "websocket " : "polling ") +
                         (way == Way::removed ? "removed" : way == Way::timedOut ? "timed out" : "disconnected"));
            SioPeer peer({"--namespaces", "/,/other"});
            auto manager = makeManager(peer.url(), config(path, {Option::reconnects(false)}));
            auto holder = manager->socket("/other");
            EventLog holderLog;
            holderLog.attach(*holder);
            ASSERT_TRUE(connect(*holder));
            serverSid(peer, "/other");
            peer.command({{"cmd", "set"}, {"connect", "delay:400"}});

            auto first = manager->defaultSocket();
            first->connect(way == Way::timedOut ? 0.15 : 0, [] {});
            pumpUntil([] { return false; }, 0.2);  // its CONNECT is with the server's middleware
            std::shared_ptr<SocketIOClient> next = first;
            if (way == Way::removed) {
                manager->removeSocket(first);
                next = manager->defaultSocket();
                next->connect(0, {});
            } else if (way == Way::disconnected) {
                first->disconnect();
            }
            const std::string sid = serverSid(peer, "/");
            ASSERT_FALSE(sid.empty());
            if (way != Way::removed) {
                // Nobody wanted the answer: the namespace is left, and joins again when asked.
                ASSERT_TRUE(peer.node.waitFor([&](const json &j) {
                    return j["event"] == "disconnect" && j["sid"] == sid && j["reason"] == "client namespace disconnect";
                }));
                peer.command({{"cmd", "set"}, {"connect", "accept"}});
                ASSERT_TRUE(connect(*next));
                EXPECT_NE(serverSid(peer, "/"), sid);
            }
            ASSERT_TRUE(pumpUntil([&] { return next->status() == SocketIOStatus::connected; }, 3));
            std::vector<json> got;
            next->on("hello", [&](const json &items) { got.push_back(items); });
            peer.command({{"cmd", "emit"}, {"event", "hello"}, {"args", json::array({1})}});
            EXPECT_TRUE(pumpUntil([&] { return !got.empty(); }));
            MainLoop::runUntilIdle();
            EXPECT_EQ(holder->status(), SocketIOStatus::connected);
            EXPECT_EQ(holderLog.count("disconnect") + holderLog.count("reconnect"), 0u);
            EXPECT_FALSE(peer.node.waitForEvent("engineClose", std::chrono::milliseconds(0)));
        }
    }
}

// Ack ids never repeat on one connection: the late answer to a removed socket's
// ack is not taken for the first ack of the socket that follows it on the
// namespace.
TEST(SocketIOSockets, LateAckOfARemovedSocketDoesNotAnswerItsSuccessor) {
    SioPeer peer({"--namespaces", "/,/other", "--ack", "late:800"});
    auto manager = makeManager(peer.url(), config(Path::websocket));
    auto holder = manager->socket("/other");
    ASSERT_TRUE(connect(*holder));
    auto first = manager->defaultSocket();
    ASSERT_TRUE(connect(*first));
    const std::string firstSid = serverSid(peer, "/");
    std::vector<json> firstGot;
    first->emitWithAck("first", json::array({"a"})).timingOut(0, [&](const json &items) { firstGot.push_back(items); });
    ASSERT_TRUE(peer.node.waitFor([](const json &j) { return j["event"] == "message" && j["name"] == "first"; }));
    first->disconnect();
    manager->removeSocket(first);
    ASSERT_TRUE(peer.node.waitFor([&](const json &j) { return j["event"] == "disconnect" && j["sid"] == firstSid; }));

    auto second = manager->defaultSocket();
    ASSERT_TRUE(connect(*second));
    std::vector<json> secondGot;
    second->emitWithAck("second", json::array({"b"})).timingOut(5, [&](const json &items) {
        secondGot.push_back(items);
    });
    ASSERT_TRUE(pumpUntil([&] { return !secondGot.empty(); }, 5));
    pumpUntil([] { return false; }, 0.3);
    ASSERT_EQ(secondGot.size(), 1u);
    EXPECT_EQ(secondGot[0], json::array({"b"}));
    ASSERT_EQ(firstGot.size(), 1u);
    EXPECT_TRUE(OnAckCallback::isDisconnected(firstGot[0]));
}

// A removed socket is done with: connect() opens nothing and leaves it not
// connecting (its handler never runs), and disconnect() does not touch the
// socket that now has its namespace.
TEST(SocketIOSockets, RemovedSocketNeitherConnectsNorLeavesItsSuccessorsNamespace) {
    SioPeer peer;
    auto manager = makeManager(peer.url(), config(Path::websocket));
    auto removed = manager->removeSocket(manager->defaultSocket());
    int timeouts = 0;
    removed->connect(0.3, [&] { ++timeouts; });
    EXPECT_NE(removed->status(), SocketIOStatus::connecting);
    EXPECT_FALSE(peer.node.waitForEvent("connection", std::chrono::milliseconds(500)));
    MainLoop::runUntilIdle();
    EXPECT_EQ(timeouts, 0);
    EXPECT_NE(removed->status(), SocketIOStatus::connecting);
    EXPECT_EQ(manager->status(), SocketIOStatus::notConnected);

    auto current = manager->defaultSocket();
    ASSERT_TRUE(connect(*current));
    removed->disconnect();
    EXPECT_FALSE(peer.node.waitForEvent("disconnect", std::chrono::milliseconds(300)));
    std::vector<json> got;
    current->on("hello", [&](const json &items) { got.push_back(items); });
    peer.command({{"cmd", "emit"}, {"event", "hello"}, {"args", json::array({1})}});
    ASSERT_TRUE(pumpUntil([&] { return !got.empty(); }));
    EXPECT_EQ(current->status(), SocketIOStatus::connected);
}

// removeSocket and defaultSocket on two threads: a socket handed out after the
// removal is a new one, never one bound to the removed state (which would
// ignore connect()).
TEST(SocketIOSockets, RemovalRacingDefaultSocketNeverHandsOutTheRemovedState) {
    // A port that takes connections and never answers: a socket stays connecting
    // until let go.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&address), length), 0);
    ASSERT_EQ(::listen(listener, 16), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length), 0);
    auto manager = makeManager("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)),
                               config(Path::websocket, {Option::reconnects(false)}));
    int stale = 0;
    for (int i = 0; i < 2000; ++i) {
        auto old = manager->defaultSocket();
        std::atomic<int> ready{0};
        std::shared_ptr<SocketIOClient> got;
        std::thread remover([&] {
            ++ready;
            while (ready < 2) {
            }
            manager->removeSocket(old);
        });
        std::thread taker([&] {
            ++ready;
            while (ready < 2) {
            }
            got = manager->defaultSocket();
        });
        remover.join();
        taker.join();
        if (got == old) got = manager->defaultSocket();  // taken before the removal
        got->connect(0, {});
        stale += got->status() != SocketIOStatus::connecting;
        got->disconnect();
        manager->removeSocket(got);
    }
    EXPECT_EQ(stale, 0);
    manager.reset();
    MainLoop::runUntilIdle();
    ::close(listener);
}

// One emit per ack, whichever copy of the returned object sends it (one moved
// from included), also when two threads call `timingOut` on one object at once;
// the callback that sent it runs once with the answer.
TEST(SocketIOSockets, AckEmitSendsOnceFromAnyCopyOrThread) {
    SioPeer peer;
    auto manager = makeManager(peer.url(), config(Path::websocket));
    auto socket = manager->defaultSocket();
    ASSERT_TRUE(connect(*socket));
    std::vector<json> firstGot;
    int secondCalls = 0;
    OnAckCallback original = socket->emitWithAck("copied", json::array({1}));
    OnAckCallback copy = original;
    copy.timingOut(5, [&](const json &items) { firstGot.push_back(items); });
    original.timingOut(5, [&](const json &) { ++secondCalls; });
    OnAckCallback moved = std::move(original);
    original.timingOut(5, [&](const json &) { ++secondCalls; });  // NOLINT(bugprone-use-after-move)
    moved.timingOut(5, [&](const json &) { ++secondCalls; });

    std::atomic<int> racedCalls{0};
    OnAckCallback raced = socket->emitWithAck("raced", json::array({2}));
    auto send = [&] { raced.timingOut(5, [&](const json &items) { racedCalls += items == json::array({2}); }); };
    std::thread a(send), b(send);
    a.join();
    b.join();

    ASSERT_TRUE(pumpUntil([&] { return !firstGot.empty() && racedCalls > 0; }));
    pumpUntil([] { return false; }, 0.3);
    EXPECT_EQ(firstGot, std::vector<json>{json::array({1})});
    EXPECT_EQ(secondCalls, 0);
    EXPECT_EQ(racedCalls, 1);
    for (const char *name : {"copied", "raced"}) {
        EXPECT_TRUE(peer.node.waitFor([&](const json &j) { return j["event"] == "message" && j["name"] == name; }));
        EXPECT_FALSE(peer.node.waitFor([&](const json &j) { return j["event"] == "message" && j["name"] == name; },
                                       std::chrono::milliseconds(0)))
            << name << " sent twice";
    }
}

// An ack object kept after its socket is gone for good (removed and let go, or
// let go with its manager) is a dropped emit, as on a socket not connected: its
// callback runs once, with the marker at once or "NO ACK" at the time-out.
TEST(SocketIOSockets, AnAckObjectOutlivingItsSocketRunsItsCallbackOnce) {
    enum class Gone { removedAndLetGo, letGoWithItsManager };
    for (Gone gone : {Gone::removedAndLetGo, Gone::letGoWithItsManager}) {
        for (double seconds : {0.0, 0.3}) {
            SCOPED_TRACE(std::string(gone == Gone::removedAndLetGo ? "removed" : "manager") + " " +
                         std::to_string(seconds));
            SioPeer peer;
            auto manager = makeManager(peer.url(), config(Path::websocket));
            auto socket = manager->defaultSocket();
            ASSERT_TRUE(connect(*socket));
            OnAckCallback ack = socket->emitWithAck("kept", json::array({1}));
            if (gone == Gone::removedAndLetGo) manager->removeSocket(socket);
            if (gone == Gone::letGoWithItsManager) manager.reset();
            socket.reset();
            std::vector<json> got;
            ack.timingOut(seconds, [&](const json &items) { got.push_back(items); });
            ASSERT_TRUE(pumpUntil([&] { return !got.empty(); }, 2));
            pumpUntil([] { return false; }, 0.4);
            ASSERT_EQ(got.size(), 1u);
            if (seconds > 0) {
                EXPECT_EQ(got[0], json::array({"NO ACK"}));
            } else {
                EXPECT_TRUE(OnAckCallback::isDisconnected(got[0]));
            }
            EXPECT_FALSE(peer.node.waitFor([](const json &j) { return j["event"] == "message"; },
                                           std::chrono::milliseconds(0)));
        }
    }
}

// The handler queue, counting what is posted to it.
struct CountingQueue final : TaskQueue {
    const std::string &label() const override { return inner->label(); }
    void post(Task task) override {
        ++posts;
        inner->post(std::move(task));
    }
    TimerHandle postDelayed(Duration delay, Task task) override {
        ++posts;
        return inner->postDelayed(delay, std::move(task));
    }
    bool isCurrent() const override { return inner->isCurrent(); }
    std::shared_ptr<TaskQueue> inner = mainQueue();
    std::atomic<int> posts{0};
};

// Letting a socket go with many acks pending costs its caller a few posts, not
// one per ack; each callback still runs once with the disconnected marker.
TEST(SocketIOSockets, LettingASocketGoPostsItsPendingAcksAsOneTask) {
    enum class End { disconnect, removeSocket, dropManager };
    for (End end : {End::disconnect, End::removeSocket, End::dropManager}) {
        SCOPED_TRACE(static_cast<int>(end));
        SioPeer peer({"--ack", "none", "--quiet"});
        auto queue = std::make_shared<CountingQueue>();
        auto manager = makeManager(peer.url(), config(Path::websocket, {Option::handleQueue(queue)}));
        auto socket = manager->defaultSocket();
        ASSERT_TRUE(connect(*socket));
        constexpr int kPending = 2000;
        std::vector<int> calls(kPending, 0);
        std::atomic<int> markers{0};
        for (int i = 0; i < kPending; ++i) {
            socket->emitWithAck("ask", json::array({i})).timingOut(0, [&, i](const json &items) {
                ++calls[i];
                markers += OnAckCallback::isDisconnected(items);
            });
        }
        MainLoop::runUntilIdle();
        const int before = queue->posts;
        switch (end) {
            case End::disconnect:
                socket->disconnect();
                break;
            case End::removeSocket:
                manager->removeSocket(socket);
                break;
            case End::dropManager:
                manager.reset();
                break;
        }
        EXPECT_LE(queue->posts - before, 3);
        ASSERT_TRUE(pumpUntil([&] { return markers == kPending; }));
        MainLoop::runUntilIdle();
        for (int i = 0; i < kPending; ++i) ASSERT_EQ(calls[i], 1) << i;
    }
}

}  // namespace
}  // namespace platform::test
