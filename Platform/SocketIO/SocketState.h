#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Dispatch/TaskQueue.h"
#include "Platform/SocketIO/OnAckCallback.h"
#include "Platform/SocketIO/SocketIOClient.h"
#include "Platform/SocketIO/SocketIOStatus.h"

namespace platform::sio {

class ManagerCore;

// A completion that runs exactly once on its queue: when `run()` is called, or else when the last
// reference goes (the packet was dropped).
class CompletionOnce {
  public:
    CompletionOnce(std::function<void()> fn, std::shared_ptr<TaskQueue> queue)
        : fn_(std::move(fn)), queue_(std::move(queue)) {}
    ~CompletionOnce() { run(); }
    CompletionOnce(const CompletionOnce&) = delete;
    CompletionOnce& operator=(const CompletionOnce&) = delete;
    void run() {
        if (fn_) queue_->post(std::exchange(fn_, nullptr));
    }

  private:
    std::function<void()> fn_;
    std::shared_ptr<TaskQueue> queue_;
};

// The state of one socket, shared by its SocketIOClient, the manager's routing and the tasks posted to
// the handler queue (which hold it weakly). Status changes and the events they raise are posted under
// one lock, so the handler queue sees them in the order they happened.
class SocketState : public std::enable_shared_from_this<SocketState> {
  public:
    // `ackIds` is the manager's counter, shared by all its sockets: an id never repeats on one
    // connection, so a late answer meant for a removed socket is never taken for a newer one's.
    SocketState(std::string nsp, std::shared_ptr<TaskQueue> queue, std::weak_ptr<ManagerCore> manager,
                std::shared_ptr<std::atomic<uint64_t>> ackIds);

    const std::string& nsp() const { return nsp_; }
    const std::shared_ptr<TaskQueue>& queue() const { return queue_; }
    SocketIOStatus status() const;

    // The public operations (any thread).
    void setAnyHandler(SocketIOClient::AnyHandler handler);
    void addHandler(const std::string& event, SocketIOClient::EventHandler handler);
    void addHandler(const std::string& event, SocketIOClient::AckEventHandler handler);
    void emit(const std::string& event, nlohmann::json items, SocketIOClient::Completion completion);
    OnAckCallback emitWithAck(const std::string& event, nlohmann::json items);
    void connect(double timeoutAfter, std::function<void()> handler);
    void disconnect();
    // Nothing more reaches the handlers (removed from the manager, or the manager is gone): the
    // socket turns disconnected, a pending connect time-out is cancelled and pending acks are released.
    void stopDelivery();

    // From the manager's I/O thread.
    // The server accepted the namespace; false when the socket no longer wants it.
    bool didConnect(const nlohmann::json& payload);
    void didDisconnect(const std::string& reason);
    // The server refused the namespace (CONNECT_ERROR): "error" with its payload, then disconnected.
    void didRefuse(const nlohmann::json& payload);
    // `data` is the event's array; `ackId` when the server asked for an acknowledgement.
    void didReceiveEvent(nlohmann::json data, std::optional<uint64_t> ackId);
    void didReceiveAck(uint64_t id, nlohmann::json items);
    // A lost connection is being tried again; false when the socket did not want it.
    bool willReconnect(const std::string& reason);
    // Posts a client event to the handlers.
    void deliver(std::string event, nlohmann::json items);

  private:
    struct PendingAck {
        OnAckCallback::AckCallback callback;
        TimerHandle timer;
    };
    // The pending connect(timeoutAfter): its handler is held here, not by the timer, so cancelling
    // releases it at once.
    struct ConnectTimeout {
        uint64_t generation = 0;
        std::function<void()> handler;
        TimerHandle timer;
    };
    void setStatusLocked(SocketIOStatus status);
    void deliverLocked(std::string event, nlohmann::json items, SocketAckEmitter ack = {});
    void cancelConnectTimeoutLocked();
    using Acks = std::map<uint64_t, PendingAck>;
    // The acks taken out of `acks_` under the lock, passed here after it: their callbacks run with
    // OnAckCallback::kDisconnected in one task on the handler queue, which also cancels their
    // time-outs, so letting a socket go costs its caller the same whatever is pending.
    void release(Acks acks);
    void connectTimedOut(uint64_t generation);
    // False when dropped at once (not connected).
    bool send(const std::string& event, nlohmann::json items, std::optional<uint64_t> ackId,
              SocketIOClient::Completion completion);
    void sendAck(uint64_t id, nlohmann::json items);
    void sendWithAck(uint64_t id, const std::string& event, nlohmann::json items, double seconds,
                     OnAckCallback::AckCallback callback);
    // Any thread. The callback of an emit that can never be answered, posted to `queue` (the handler
    // queue): "NO ACK" at the time-out, or the disconnected marker now when it has none.
    static void dropUnanswerable(TaskQueue& queue, double seconds, OnAckCallback::AckCallback callback);

    const std::string nsp_;
    const std::shared_ptr<TaskQueue> queue_;
    const std::weak_ptr<ManagerCore> manager_;
    const std::shared_ptr<std::atomic<uint64_t>> ackIds_;

    mutable std::mutex mutex_;
    SocketIOStatus status_ = SocketIOStatus::notConnected;
    bool delivering_ = true;
    uint64_t connectGeneration_ = 0;
    SocketIOClient::AnyHandler any_;
    std::map<std::string, std::vector<SocketIOClient::AckEventHandler>> handlers_;
    std::optional<ConnectTimeout> connectTimeout_;
    Acks acks_;
};

}  // namespace platform::sio
