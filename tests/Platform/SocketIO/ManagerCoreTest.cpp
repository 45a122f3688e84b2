// The manager's join, routing and reconnect logic in-process, over a scripted Engine.IO session.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "Platform/SocketIO/ManagerCore.h"
#include "Platform/SocketIO/SocketState.h"

namespace platform::test {
namespace {

using nlohmann::json;

// A session that records what the manager sends and opens, answers and closes only when told.
struct ScriptedSession final : sio::EngineSession {
    void open() override { opened = true; }
    void send(std::vector<sio::EnginePacket> packets, std::function<void()> written) override {
        std::lock_guard lock(mutex);
        for (auto& p : packets) sent.push_back(p.data);
        if (written) written();
    }
    void close(std::function<void()> closed) override {
        isOpen_ = false;
        if (closed) closed();
    }
    bool isOpen() const override { return isOpen_; }
    std::vector<std::string> takeSent() {
        std::lock_guard lock(mutex);
        return std::exchange(sent, {});
    }

    sio::EngineSession::Delegate* delegate = nullptr;
    std::atomic<bool> opened{false};
    std::atomic<bool> isOpen_{false};
    std::mutex mutex;
    std::vector<std::string> sent;
};

struct Fixture {
    Fixture() {
        sio::ManagerSettings s;
        s.reconnectWait = 0;
        s.handleQueue = mainQueue();
        s.makeSession = [this](const sio::IoThread&, sio::EngineSettings, sio::EngineSession::Delegate* d) {
            auto session = std::make_shared<ScriptedSession>();
            session->delegate = d;
            std::lock_guard lock(mutex);
            sessions.push_back(session);
            return session;
        };
        core = std::make_shared<sio::ManagerCore>(std::move(s), io);
    }
    ~Fixture() {
        core->shutdown(std::chrono::milliseconds(0));
        io.retire(std::chrono::milliseconds(0));
        MainLoop::runUntilIdle();
    }
    // Runs `task` on the I/O thread and waits for it.
    void onIo(const std::function<void()>& task) {
        std::atomic<bool> done{false};
        io.post([&] {
            task();
            done = true;
        });
        while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::shared_ptr<ScriptedSession> session(size_t i) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            {
                std::lock_guard lock(mutex);
                if (sessions.size() > i && sessions[i]->opened) return sessions[i];
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return nullptr;
    }
    // The session opens; the server's packets follow, each one Engine.IO message.
    void openAndReceive(ScriptedSession& s, const std::vector<std::string>& packets) {
        onIo([&] {
            s.isOpen_ = true;
            s.delegate->engineDidOpen({});
            for (const auto& p : packets)
                s.delegate->engineDidReceive(sio::EnginePacket::text(sio::EnginePacketType::message, p));
        });
    }
    void receive(ScriptedSession& s, const std::string& packet) {
        onIo([&] { s.delegate->engineDidReceive(sio::EnginePacket::text(sio::EnginePacketType::message, packet)); });
    }
    std::shared_ptr<sio::SocketState> socket(const std::string& nsp) {
        auto state = core->socket(nsp);
        state->setAnyHandler([this, nsp](const SocketAnyEvent& e) {
            if (e.event != "statusChange") events.push_back(nsp + " " + e.event + " " + e.items.dump());
        });
        return state;
    }

    sio::IoThread io;
    std::shared_ptr<sio::ManagerCore> core;
    std::mutex mutex;
    std::vector<std::shared_ptr<ScriptedSession>> sessions;
    std::vector<std::string> events;  // main queue
};

TEST(ManagerCore, JoinsRoutesAndJoinsAgainAfterAReconnect) {
    Fixture f;
    auto root = f.socket("/");
    auto admin = f.socket("/admin");
    root->connect(0, {});
    admin->connect(0, {});
    auto first = f.session(0);
    ASSERT_TRUE(first);
    // CONNECT for each namespace once the session is open; nothing before.
    EXPECT_TRUE(first->takeSent().empty());
    f.openAndReceive(*first, {});
    EXPECT_EQ(first->takeSent(), (std::vector<std::string>{"0", "0/admin,"}));
    f.receive(*first, "0{\"sid\":\"a\"}");
    f.receive(*first, "0/admin,{\"sid\":\"b\"}");
    EXPECT_EQ(root->status(), SocketIOStatus::connected);
    EXPECT_EQ(admin->status(), SocketIOStatus::connected);

    // Packets go to their namespace only; one for a namespace nobody joined goes nowhere.
    f.receive(*first, "2[\"hello\",1]");
    f.receive(*first, "2/admin,[\"hi\"]");
    f.receive(*first, "2/nobody,[\"lost\"]");
    MainLoop::runUntilIdle();
    EXPECT_EQ(f.events,
              (std::vector<std::string>{"/ connect [\"/\",{\"sid\":\"a\"}]",
                                        "/admin connect [\"/admin\",{\"sid\":\"b\"}]", "/ hello [1]", "/admin hi []"}));
    f.events.clear();

    // The connection goes: both sockets hear "reconnect", a new session opens and both join again.
    f.onIo([&] {
        first->isOpen_ = false;
        first->delegate->engineDidClose("transport close");
    });
    auto second = f.session(1);
    ASSERT_TRUE(second);
    f.openAndReceive(*second, {"0{\"sid\":\"c\"}"});
    EXPECT_EQ(second->takeSent(), (std::vector<std::string>{"0", "0/admin,"}));
    MainLoop::runUntilIdle();
    ASSERT_GE(f.events.size(), 2u);
    EXPECT_EQ(f.events[0], "/ reconnect [\"transport close\"]");
    EXPECT_EQ(f.events[1], "/admin reconnect [\"transport close\"]");
    EXPECT_EQ(root->status(), SocketIOStatus::connected);
    EXPECT_EQ(admin->status(), SocketIOStatus::connecting);

    // A socket that leaves sends its DISCONNECT, one whose CONNECT is unanswered none (the
    // server has no socket for it yet); the last one closes the session.
    admin->disconnect();
    root->disconnect();
    f.onIo([] {});
    EXPECT_EQ(second->takeSent(), (std::vector<std::string>{"1"}));
    EXPECT_FALSE(second->isOpen());
}

}  // namespace
}  // namespace platform::test
