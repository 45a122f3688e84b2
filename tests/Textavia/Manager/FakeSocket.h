#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Net/URL.h"
#include "Platform/SocketIO/SocketIOClient.h"
#include "Platform/SocketIO/SocketManager.h"

namespace textavia::test {

// A socket that records what the engine asks of it and lets the test play the server. Thread-safe;
// callbacks run on the thread of the test call that triggers them (the test plays the handler queue).
// Once its manager removed it, it delivers no event, as the real client does.
class FakeSocket : public platform::SocketIOClient {
  public:
    struct Sent {
        std::string event;
        nlohmann::json items;
        bool withAck = false;
        double ackTimeout = 0;
    };

    FakeSocket() = default;

    void onAny(AnyHandler handler) override;
    void emit(const std::string& event, nlohmann::json items, Completion completion) override;
    platform::OnAckCallback emitWithAck(const std::string& event, nlohmann::json items) override;
    void connect(double timeoutAfter, std::function<void()> handler) override;
    void disconnect() override;

    // The server (or the client itself) raises `event`; false when nothing is delivered (no handler,
    // or the socket was removed).
    bool deliver(const std::string& event, nlohmann::json items = nlohmann::json::array());
    // Runs the connect time-out handler; false when there is none.
    bool fireConnectTimeout();
    // Acknowledges the oldest pending acknowledged emit of `event` with `items` (["NO ACK"] for a
    // time-out); false when none.
    bool acknowledge(const std::string& event, nlohmann::json items = nlohmann::json::array());
    int pendingAcks(const std::string& event) const;

    std::vector<Sent> sent() const;
    std::vector<std::string> sentNames() const;
    int connects() const;
    double connectTimeout() const;
    int disconnects() const;
    void markRemoved();

  private:
    struct Pending {
        std::string event;
        std::function<void(const nlohmann::json&)> callback;
    };

    mutable std::mutex mutex_;
    AnyHandler handler_;
    std::function<void()> timeoutHandler_;
    std::vector<Sent> sent_;
    std::vector<Pending> acks_;
    int connects_ = 0;
    double connectTimeout_ = 0;
    int disconnects_ = 0;
    bool removed_ = false;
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

}  // namespace textavia::test
