#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Net/URL.h"
#include "Platform/SocketIO/SocketIOClient.h"
#include "Platform/SocketIO/SocketManager.h"

namespace platform::test {

// A socket that records what the engine asks of it and lets the test play the server, with the
// real client's contract: a plain emit completes when the test says the packet was written
// (complete()); an acknowledgement not given by the test comes as ["NO ACK"] at its time-out, on the
// main queue's clock, and as the disconnected marker (on the main queue) once the socket is
// disconnected or removed; after disconnect() the connect time-out never runs, and after the removal
// from its manager no event is delivered; callbacks the client had already begun when the engine tore
// down are played with the *InFlight calls. Thread-safe; callbacks run on the thread of the test call
// that triggers them (the test plays the handler queue).
class FakeSocket : public platform::SocketIOClient {
  public:
    struct Sent {
        std::string event;
        nlohmann::json items;
        bool withAck = false;
        double ackTimeout = 0;
    };

    void onAny(AnyHandler handler) override;
    void emit(const std::string& event, nlohmann::json items, Completion completion) override;
    platform::OnAckCallback emitWithAck(const std::string& event, nlohmann::json items) override;
    void connect(double timeoutAfter, std::function<void()> handler) override;
    void disconnect() override;

    // The server (or the client itself) raises `event`; false when no handler is registered or the
    // socket was removed from its manager (as the real client, which stops delivering then).
    bool deliver(const std::string& event, nlohmann::json items = nlohmann::json::array());
    // Runs the connect time-out handler; false when there is none, or after disconnect() or the
    // removal.
    bool fireConnectTimeout();
    // As above, also after the removal: a callback the client had already begun when the engine
    // tore the session down.
    bool deliverInFlight(const std::string& event, nlohmann::json items = nlohmann::json::array());
    bool fireConnectTimeoutInFlight();
    // Called by the manager's removeSocket.
    void markRemoved();
    // Runs inside connect(), after it is recorded: what another queue does meanwhile.
    void setDuringConnect(std::function<void()> hook);
    // Completes the oldest pending plain emit of `event` (the packet was written); false when none.
    bool complete(const std::string& event);
    // Acknowledges the oldest pending acknowledged emit of `event` with `items` (["NO ACK"] for a
    // time-out); false when none.
    bool acknowledge(const std::string& event, nlohmann::json items = nlohmann::json::array());
    // Acknowledged emits of `event` still waiting for their acknowledgement.
    int pendingAcks(const std::string& event) const;

    std::vector<Sent> sent() const;
    std::vector<std::string> sentNames() const;
    int connects() const;
    double connectTimeout() const;
    int disconnects() const;
    bool hasHandler() const;

  private:
    struct Pending {
        std::string event;
        std::function<void(const nlohmann::json&)> callback;
        std::uint64_t id = 0;
    };
    // Runs the pending acknowledgement `id` with ["NO ACK"], when it still waits.
    void timeOut(std::uint64_t id);
    void releasePendingAcks();

    mutable std::mutex mutex_;
    AnyHandler handler_;
    std::function<void()> timeoutHandler_;
    std::vector<Sent> sent_;
    std::vector<Pending> completions_;
    std::vector<Pending> acks_;
    int connects_ = 0;
    double connectTimeout_ = 0;
    int disconnects_ = 0;
    bool removed_ = false;  // from its manager
    std::function<void()> duringConnect_;
    std::uint64_t nextAckId_ = 0;
    // Seen weakly by the time-outs still queued when the socket goes.
    std::shared_ptr<int> alive_ = std::make_shared<int>();
};

class FakeSocketManager : public platform::SocketManager {
  public:
    FakeSocketManager(platform::URL url, platform::SocketIOClientConfiguration config)
        : url_(std::move(url)), config_(std::move(config)), socket_(std::make_shared<FakeSocket>()) {}

    std::shared_ptr<platform::SocketIOClient> defaultSocket() override { return socket_; }
    std::shared_ptr<platform::SocketIOClient> socket(const std::string&) override { return socket_; }
    std::shared_ptr<platform::SocketIOClient> removeSocket(const std::shared_ptr<platform::SocketIOClient>& s) override;
    bool reconnects() const override;
    void setReconnects(bool on) override;
    platform::SocketIOStatus status() const override { return platform::SocketIOStatus::notConnected; }
    std::shared_ptr<platform::TaskQueue> handleQueue() const override;
    const platform::SocketIOClientConfiguration& config() const override { return config_; }
    void disconnect() override {}

    const platform::URL& url() const { return url_; }
    const std::shared_ptr<FakeSocket>& fakeSocket() const { return socket_; }
    int removals() const;

  private:
    mutable std::mutex mutex_;
    platform::URL url_;
    platform::SocketIOClientConfiguration config_;
    std::shared_ptr<FakeSocket> socket_;
    bool reconnects_ = true;
    int removals_ = 0;
};

}  // namespace platform::test
