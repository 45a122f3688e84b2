/*
 * Keeps one namespace's side of a Socket.IO connection: its status, event handlers, pending acks
 * and connect time-out. Requests leave as tasks posted to the manager core, which joins, leaves
 * and sends; the methods that take its outcomes turn them into status changes and events. Whatever
 * the application hears is posted to the handler queue, so callbacks run outside `mutex_`, which
 * guards the state shared between threads. Status changes and their events are posted under that
 * lock, so they queue in the order they happened. Once `delivering_` is false, no event reaches a
 * handler, though released acks are still answered.
 */
#include "Platform/SocketIO/SocketState.h"

#include "Platform/SocketIO/ManagerCore.h"
#include "Platform/SocketIO/SocketPacket.h"

namespace platform::sio {

using nlohmann::json;

// The manager is held weakly: a socket does not keep it alive, so each use locks the pointer and
// copes with it being gone.
SocketState::SocketState(std::string nsp, std::shared_ptr<TaskQueue> queue, std::weak_ptr<ManagerCore> manager,
                         std::shared_ptr<std::atomic<uint64_t>> ackIds)
    : nsp_(std::move(nsp)), queue_(std::move(queue)), manager_(std::move(manager)), ackIds_(std::move(ackIds)) {}

// A snapshot: the status may change as soon as the lock is released, so code that must act on it
// consistently checks `status_` under its own lock instead.
SocketIOStatus SocketState::status() const {
    std::lock_guard lock(mutex_);
    return status_;
}

// Replaces the previous handler. Events already queued use the new one, because the handler is
// read when the event is delivered, not when it is posted.
void SocketState::setAnyHandler(SocketIOClient::AnyHandler handler) {
    std::lock_guard lock(mutex_);
    any_ = std::move(handler);
}

void SocketState::addHandler(const std::string& event, SocketIOClient::EventHandler handler) {
    // Tested before wrapping: the lambda below is never empty, so the other overload's test would
    // let an empty handler through.
    if (!handler) return;
    addHandler(event, [handler = std::move(handler)](const json& items, const SocketAckEmitter&) { handler(items); });
}

void SocketState::addHandler(const std::string& event, SocketIOClient::AckEventHandler handler) {
    if (!handler) return;
    std::lock_guard lock(mutex_);
    handlers_[event].push_back(std::move(handler));
}

// Final for this socket, as no method here sets `delivering_` back. Events queued earlier are
// dropped too, since their tasks test the flag again when they run.
void SocketState::stopDelivery() {
    Acks released;
    {
        std::lock_guard lock(mutex_);
        delivering_ = false;
        ++connectGeneration_;
        cancelConnectTimeoutLocked();
        // No status event: nothing is delivered any more.
        if (status_ == SocketIOStatus::connecting || status_ == SocketIOStatus::connected) {
            status_ = SocketIOStatus::disconnected;
        }
        // Taking the whole map under the lock gives each ack one owner: an answer or time-out that
        // comes later finds its id gone and does nothing.
        released = std::exchange(acks_, {});
    }
    release(std::move(released));
}

// Answers acks already taken out of `acks_`. Their timers are cancelled only when the task runs,
// which is soon enough: one that fires earlier no longer finds its id. The task holds no reference
// to the socket, so the callbacks run even if it is destroyed first.
void SocketState::release(Acks acks) {
    if (acks.empty()) return;
    auto taken = std::make_shared<Acks>(std::move(acks));
    queue_->post([taken] {
        for (auto& [id, ack] : *taken) {
            ack.timer.cancel();
            ack.callback(OnAckCallback::kDisconnected);
        }
    });
}

// The caller holds `mutex_`. The handler is dropped along with the timer, so a timer task already
// under way finds no time-out, or one of another generation, and returns.
void SocketState::cancelConnectTimeoutLocked() {
    if (!connectTimeout_) return;
    connectTimeout_->timer.cancel();
    connectTimeout_.reset();
}

void SocketState::setStatusLocked(SocketIOStatus status) {
    status_ = status;
    deliverLocked("statusChange", json::array({toString(status), static_cast<int>(status)}));
}

void SocketState::deliver(std::string event, json items) {
    std::lock_guard lock(mutex_);
    deliverLocked(std::move(event), std::move(items));
}

// The caller holds `mutex_`. Handlers are looked up when the task runs, so one added after the
// event was posted still receives it. They are copied under the lock and called outside it, which
// lets a handler call back into this socket, to add handlers or disconnect for instance.
void SocketState::deliverLocked(std::string event, json items, SocketAckEmitter ack) {
    if (!delivering_) return;
    std::weak_ptr<SocketState> weak = weak_from_this();
    // The items are moved along, not copied: the handlers see them by reference.
    auto shared = std::make_shared<SocketAnyEvent>(SocketAnyEvent{std::move(event), std::move(items)});
    queue_->post([weak, shared, ack = std::move(ack)] {
        auto self = weak.lock();
        if (!self) return;
        SocketIOClient::AnyHandler any;
        std::vector<SocketIOClient::AckEventHandler> handlers;
        {
            std::lock_guard lock(self->mutex_);
            if (!self->delivering_) return;
            any = self->any_;
            if (auto it = self->handlers_.find(shared->event); it != self->handlers_.end()) handlers = it->second;
        }
        if (any) any(*shared);
        for (const auto& handler : handlers) handler(shared->items, ack);
    });
}

void SocketState::emit(const std::string& event, json items, SocketIOClient::Completion completion) {
    send(event, std::move(items), std::nullopt, std::move(completion));
}

// False means only that the socket was not connected, which sendWithAck() uses to answer a dropped
// emit at once.
bool SocketState::send(const std::string& event, json items, std::optional<uint64_t> ackId,
                       SocketIOClient::Completion completion) {
    // Without a completion (an ack emit, say) nothing is posted to the handler queue.
    auto done = std::make_shared<CompletionOnce>(std::move(completion), queue_);
    if (status() != SocketIOStatus::connected) {
        deliver("error", json::array({"Tried emitting when not connected"}));
        return false;  // `done` posts the completion as it goes
    }
    // A single value becomes a one-element array, null included. Emitting "chat" with "hi" and ack
    // id 7 on "/admin" gives the data ["chat","hi"] and the text 2/admin,7["chat","hi"].
    if (!items.is_array()) items = json::array({std::move(items)});
    json data = json::array({event});
    for (auto& item : items) data.push_back(std::move(item));
    SocketPacket packet;
    packet.type = SocketPacketType::event;
    packet.nsp = nsp_;
    packet.id = ackId;
    packet.data = std::move(data);
    auto encoded = std::make_shared<EncodedSocketPacket>(encodeSocketPacket(std::move(packet)));
    auto manager = manager_.lock();
    if (!manager) return true;
    if (manager->logs()) {
        manager->log("emitting \"" + event + "\" (" + std::to_string(encoded->attachments.size()) + " attachments)");
    }
    // The task carries its own copy of the namespace and does not need the socket to be alive when
    // it runs.
    manager->post([nsp = nsp_, encoded, done](ManagerCore& core) {
        core.sendPacket(nsp, std::move(*encoded), [done] { done->run(); });
    });
    return true;
}

// Answers an event from the server, so `id` is the one that came with that event, not one from
// `ackIds_`. The items go out as given, without the wrapping that send() does, and the answer is
// dropped silently when not connected.
void SocketState::sendAck(uint64_t id, json items) {
    if (status() != SocketIOStatus::connected) return;
    auto manager = manager_.lock();
    if (!manager) return;
    SocketPacket packet;
    packet.type = SocketPacketType::ack;
    packet.nsp = nsp_;
    packet.id = id;
    packet.data = std::move(items);
    auto encoded = std::make_shared<EncodedSocketPacket>(encodeSocketPacket(std::move(packet)));
    manager->post([nsp = nsp_, encoded](ManagerCore& core) { core.sendPacket(nsp, std::move(*encoded), {}); });
}

OnAckCallback SocketState::emitWithAck(const std::string& event, json items) {
    // The id is taken now, but nothing is registered or sent until the returned object runs the
    // closure. The items are moved out on that run, so the closure serves one emit.
    const uint64_t id = (*ackIds_)++;
    std::weak_ptr<SocketState> weak = weak_from_this();
    return OnAckCallback([weak, queue = queue_, id, event, items = std::move(items)](
                             double seconds, OnAckCallback::AckCallback callback) mutable {
        if (auto self = weak.lock()) return self->sendWithAck(id, event, std::move(items), seconds, std::move(callback));
        dropUnanswerable(*queue, seconds, std::move(callback));
    });
}

// As for a socket that is not connected, which drops the emit too.
void SocketState::dropUnanswerable(TaskQueue& queue, double seconds, OnAckCallback::AckCallback callback) {
    if (!callback) return;
    // With 5 seconds the callback gets ["NO ACK"] after that delay; with 0 it gets the
    // disconnected marker as soon as the queue reaches it.
    if (seconds > 0) {
        queue.postDelayed(platform::seconds(seconds), [cb = std::move(callback)] { cb(json::array({"NO ACK"})); });
    } else {
        queue.post([cb = std::move(callback)] { cb(OnAckCallback::kDisconnected); });
    }
}

void SocketState::sendWithAck(uint64_t id, const std::string& event, json items, double seconds,
                              OnAckCallback::AckCallback callback) {
    bool stopped;
    {
        std::lock_guard lock(mutex_);
        // Removed, or its manager gone: nothing would release a pending ack any more.
        stopped = !delivering_;
        // Registered before sending, so that even an immediate answer finds its entry. The
        // callback is moved only on this path, leaving it intact for the stopped case below. An
        // empty one becomes a no-op, so later code can call it without a test.
        if (!stopped) acks_[id] = PendingAck{callback ? std::move(callback) : [](const json&) {}, {}};
    }
    if (stopped) return dropUnanswerable(*queue_, seconds, std::move(callback));
    if (seconds > 0) {
        std::weak_ptr<SocketState> weak = weak_from_this();
        TimerHandle timer = queue_->postDelayed(platform::seconds(seconds), [weak, id] {
            auto self = weak.lock();
            if (!self) return;
            OnAckCallback::AckCallback cb;
            {
                std::lock_guard lock(self->mutex_);
                auto it = self->acks_.find(id);
                if (it == self->acks_.end()) return;
                cb = std::move(it->second.callback);
                // Whoever erases the entry runs the callback. The answer, the time-out, a release
                // and a dropped emit all compete for it under the lock, so it runs once.
                self->acks_.erase(it);
            }
            cb(json::array({"NO ACK"}));
        });
        std::lock_guard lock(mutex_);
        // The entry may have been answered, released or timed out since the lock was last held;
        // the timer handle is then not needed.
        if (auto it = acks_.find(id); it != acks_.end()) it->second.timer = timer;
    }
    // A dropped emit without a time-out could never be answered: its callback runs now, with the
    // marker (one with a time-out gets "NO ACK" at its deadline).
    if (!send(event, std::move(items), id, {}) && seconds <= 0) {
        OnAckCallback::AckCallback cb;
        {
            std::lock_guard lock(mutex_);
            auto it = acks_.find(id);
            if (it == acks_.end()) return;  // released meanwhile
            cb = std::move(it->second.callback);
            acks_.erase(it);
        }
        queue_->post([cb = std::move(cb)] { cb(OnAckCallback::kDisconnected); });
    }
}

// An answer for an unknown id is ignored. The callback is moved out before the erase and posted
// after the lock is released.
void SocketState::didReceiveAck(uint64_t id, json items) {
    OnAckCallback::AckCallback cb;
    {
        std::lock_guard lock(mutex_);
        auto it = acks_.find(id);
        if (it == acks_.end()) return;  // timed out already, or not ours
        cb = std::move(it->second.callback);
        it->second.timer.cancel();
        acks_.erase(it);
    }
    queue_->post([cb = std::move(cb), items = std::move(items)] { cb(items); });
}

void SocketState::connect(double timeoutAfter, std::function<void()> handler) {
    {
        std::lock_guard lock(mutex_);
        // Removed (or its manager gone): nothing would ever join for it.
        if (status_ == SocketIOStatus::connected || !delivering_) return;
        // Each attempt has its own number, by which a late timer task can tell that it belongs to
        // an earlier one. Calling connect() again while connecting starts a new attempt and drops
        // the earlier time-out and its handler.
        const uint64_t generation = ++connectGeneration_;
        cancelConnectTimeoutLocked();
        setStatusLocked(SocketIOStatus::connecting);
        if (timeoutAfter > 0 && handler && delivering_) {
            std::weak_ptr<SocketState> weak = weak_from_this();
            // Stored before the timer starts and under the same lock, so a timer that fires at
            // once still finds its record complete.
            connectTimeout_ = ConnectTimeout{generation, std::move(handler), {}};
            connectTimeout_->timer = queue_->postDelayed(platform::seconds(timeoutAfter), [weak, generation] {
                if (auto self = weak.lock()) self->connectTimedOut(generation);
            });
        }
    }
    if (auto manager = manager_.lock()) {
        manager->post([nsp = nsp_](ManagerCore& core) { core.join(nsp); });
    }
}

// Handler queue.
void SocketState::connectTimedOut(uint64_t generation) {
    std::function<void()> handler;
    uint64_t current;
    {
        std::lock_guard lock(mutex_);
        // A later connect, disconnect() or a successful connect decides instead.
        if (!connectTimeout_ || connectTimeout_->generation != generation || generation != connectGeneration_) return;
        handler = std::move(connectTimeout_->handler);
        connectTimeout_.reset();
        if (status_ == SocketIOStatus::connected) return;
        // Ends the attempt under a new number that the handler's task checks. If attempt 4 times
        // out, this makes it 5; a connect() that makes it 6 before the task runs keeps the handler
        // from being called.
        current = ++connectGeneration_;
        // didDisconnect() leaves the time-out armed, so the status may be disconnected already. No
        // second status event is posted then, but the handler still runs.
        if (status_ != SocketIOStatus::disconnected) setStatusLocked(SocketIOStatus::disconnected);
    }
    if (auto manager = manager_.lock()) {
        manager->post([nsp = nsp_](ManagerCore& core) { core.leave(nsp); });
    }
    // After the status event, in queue order; still only while this attempt is the current one (a
    // disconnect() or connect() from another thread may come in between).
    std::weak_ptr<SocketState> weak = weak_from_this();
    queue_->post([weak, current, handler = std::move(handler)] {
        auto self = weak.lock();
        if (!self) return;
        {
            std::lock_guard lock(self->mutex_);
            if (!self->delivering_ || self->connectGeneration_ != current) return;
        }
        handler();
    });
}

void SocketState::disconnect() {
    bool current;
    Acks released;
    {
        std::lock_guard lock(mutex_);
        // A removed socket has left already; its namespace may be a newer socket's by now.
        current = delivering_;
        // Raised even when already disconnected, so that the handler of an attempt that has just
        // timed out, if still queued, is not called.
        ++connectGeneration_;
        cancelConnectTimeoutLocked();
        if (status_ != SocketIOStatus::disconnected) {
            setStatusLocked(SocketIOStatus::disconnected);
            deliverLocked("disconnect", json::array({"Namespace leave"}));
        }
        released = std::exchange(acks_, {});
    }
    release(std::move(released));
    if (auto manager = manager_.lock(); manager && current) {
        manager->post([nsp = nsp_](ManagerCore& core) { core.leave(nsp); });
    }
}

// False tells the caller that the socket no longer waits for this connection, for instance because
// it disconnected or timed out while the join was under way. On success the status event comes
// before "connect", whose items are the namespace and, if the payload is an object, that payload.
bool SocketState::didConnect(const json& payload) {
    std::lock_guard lock(mutex_);
    if (status_ != SocketIOStatus::connecting) return false;
    cancelConnectTimeoutLocked();
    setStatusLocked(SocketIOStatus::connected);
    json items = json::array({nsp_});
    if (payload.is_object()) items.push_back(payload);
    deliverLocked("connect", std::move(items));
    return true;
}

// The connection ended from the other side, so unlike disconnect() this posts no leave to the
// manager. Repeated calls do nothing, and the status event precedes "disconnect".
void SocketState::didDisconnect(const std::string& reason) {
    Acks released;
    {
        std::lock_guard lock(mutex_);
        if (status_ == SocketIOStatus::disconnected) return;
        setStatusLocked(SocketIOStatus::disconnected);
        deliverLocked("disconnect", json::array({reason}));
        released = std::exchange(acks_, {});
    }
    release(std::move(released));
}

// The connection went: acks asked on it can never be answered on the next one.
bool SocketState::willReconnect(const std::string& reason) {
    Acks released;
    {
        std::lock_guard lock(mutex_);
        // A disconnected socket stays so, and false reports it. No new time-out is armed here; one
        // still running from connect() keeps its deadline.
        if (status_ != SocketIOStatus::connected && status_ != SocketIOStatus::connecting) return false;
        setStatusLocked(SocketIOStatus::connecting);
        deliverLocked("reconnect", json::array({reason}));
        released = std::exchange(acks_, {});
    }
    release(std::move(released));
    return true;
}

// The attempt is over: its connect time-out goes with it.
void SocketState::didRefuse(const json& payload) {
    std::lock_guard lock(mutex_);
    if (status_ != SocketIOStatus::connecting) return;  // it gave up on the attempt already
    ++connectGeneration_;
    cancelConnectTimeoutLocked();
    deliverLocked("error", json::array({payload}));
    setStatusLocked(SocketIOStatus::disconnected);
}

// `data` must be a non-empty array, as the packet decoder ensures for events. ["chat","hi",2] is
// delivered as "chat" with the items ["hi",2], and a numeric name such as 7 becomes the text "7".
void SocketState::didReceiveEvent(json data, std::optional<uint64_t> ackId) {
    SocketAckEmitter ack;
    if (ackId) {
        std::weak_ptr<SocketState> weak = weak_from_this();
        // The emitter may outlive the socket; an answer given after the socket is gone is dropped.
        ack = SocketAckEmitter([weak, id = *ackId](json items) {
            if (auto self = weak.lock()) self->sendAck(id, std::move(items));
        });
    }
    std::lock_guard lock(mutex_);
    // Tested under the lock that also posts the event, so no event is queued behind the status
    // change that ended the connection.
    if (status_ != SocketIOStatus::connected) return;
    std::string event = data[0].is_string() ? data[0].get<std::string>() : data[0].dump();
    json items = json::array();
    for (size_t i = 1; i < data.size(); ++i) items.push_back(std::move(data[i]));
    deliverLocked(std::move(event), std::move(items), std::move(ack));
}

}  // namespace platform::sio
