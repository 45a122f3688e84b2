#include "Platform/SocketIO/SocketState.h"

#include "Platform/SocketIO/ManagerCore.h"
#include "Platform/SocketIO/SocketPacket.h"

namespace platform::sio {

using nlohmann::json;

SocketState::SocketState(std::string nsp, std::shared_ptr<TaskQueue> queue, std::weak_ptr<ManagerCore> manager)
    : nsp_(std::move(nsp)), queue_(std::move(queue)), manager_(std::move(manager)) {}

SocketIOStatus SocketState::status() const {
    std::lock_guard lock(mutex_);
    return status_;
}

void SocketState::setAnyHandler(SocketIOClient::AnyHandler handler) {
    std::lock_guard lock(mutex_);
    any_ = std::move(handler);
}

void SocketState::addHandler(const std::string& event, SocketIOClient::EventHandler handler) {
    std::lock_guard lock(mutex_);
    handlers_[event].push_back(std::move(handler));
}

void SocketState::stopDelivery() {
    std::lock_guard lock(mutex_);
    delivering_ = false;
}

void SocketState::setStatusLocked(SocketIOStatus status) {
    status_ = status;
    deliverLocked("statusChange", json::array({toString(status), static_cast<int>(status)}));
}

void SocketState::deliver(std::string event, json items) {
    std::lock_guard lock(mutex_);
    deliverLocked(std::move(event), std::move(items));
}

void SocketState::deliverLocked(std::string event, json items) {
    if (!delivering_) return;
    std::weak_ptr<SocketState> weak = weak_from_this();
    queue_->post([weak, event = std::move(event), items = std::move(items)] {
        auto self = weak.lock();
        if (!self) return;
        SocketIOClient::AnyHandler any;
        std::vector<SocketIOClient::EventHandler> handlers;
        {
            std::lock_guard lock(self->mutex_);
            if (!self->delivering_) return;
            any = self->any_;
            if (auto it = self->handlers_.find(event); it != self->handlers_.end()) handlers = it->second;
        }
        if (any) any(SocketAnyEvent{event, items});
        for (const auto& handler : handlers) handler(items);
    });
}

void SocketState::emit(const std::string& event, json items, SocketIOClient::Completion completion) {
    send(event, std::move(items), std::nullopt, std::move(completion));
}

void SocketState::send(const std::string& event, json items, std::optional<uint64_t> ackId,
                       SocketIOClient::Completion completion) {
    auto done = std::make_shared<CompletionOnce>(completion ? std::move(completion) : [] {}, queue_);
    if (status() != SocketIOStatus::connected) {
        deliver("error", json::array({"Tried emitting when not connected"}));
        return;  // `done` posts the completion as it goes
    }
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
    if (!manager) return;
    manager->log("emitting \"" + event + "\" (" + std::to_string(encoded->attachments.size()) + " attachments)");
    manager->post([nsp = nsp_, encoded, done](ManagerCore& core) {
        core.sendPacket(nsp, std::move(*encoded), [done] { done->run(); });
    });
}

OnAckCallback SocketState::emitWithAck(const std::string& event, json items) {
    const uint64_t id = nextAckId_++;
    std::weak_ptr<SocketState> weak = weak_from_this();
    return OnAckCallback([weak, id, event, items = std::move(items)](double seconds,
                                                                     OnAckCallback::AckCallback callback) mutable {
        if (auto self = weak.lock()) self->sendWithAck(id, event, std::move(items), seconds, std::move(callback));
    });
}

void SocketState::sendWithAck(uint64_t id, const std::string& event, json items, double seconds,
                              OnAckCallback::AckCallback callback) {
    {
        std::lock_guard lock(mutex_);
        acks_[id] = PendingAck{callback ? std::move(callback) : [](const json&) {}, {}};
    }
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
                self->acks_.erase(it);
            }
            cb(json::array({"NO ACK"}));
        });
        std::lock_guard lock(mutex_);
        if (auto it = acks_.find(id); it != acks_.end()) it->second.timer = timer;
    }
    send(event, std::move(items), id, {});
}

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
    uint64_t generation;
    {
        std::lock_guard lock(mutex_);
        if (status_ == SocketIOStatus::connected) return;
        generation = ++connectGeneration_;
        setStatusLocked(SocketIOStatus::connecting);
    }
    if (auto manager = manager_.lock()) {
        manager->post([nsp = nsp_](ManagerCore& core) { core.join(nsp); });
    }
    if (timeoutAfter <= 0 || !handler) return;
    std::weak_ptr<SocketState> weak = weak_from_this();
    queue_->postDelayed(platform::seconds(timeoutAfter), [weak, generation, handler = std::move(handler)] {
        auto self = weak.lock();
        if (!self) return;
        {
            std::lock_guard lock(self->mutex_);
            // A later connect or disconnect() decides instead.
            if (generation != self->connectGeneration_ || self->status_ == SocketIOStatus::connected) return;
            ++self->connectGeneration_;
            if (self->status_ != SocketIOStatus::disconnected) self->setStatusLocked(SocketIOStatus::disconnected);
        }
        if (auto manager = self->manager_.lock()) {
            manager->post([nsp = self->nsp_](ManagerCore& core) { core.leave(nsp); });
        }
        // After the status event, in queue order.
        self->queue_->post(handler);
    });
}

void SocketState::disconnect() {
    {
        std::lock_guard lock(mutex_);
        ++connectGeneration_;
        if (status_ != SocketIOStatus::disconnected) {
            setStatusLocked(SocketIOStatus::disconnected);
            deliverLocked("disconnect", json::array({"Namespace leave"}));
        }
    }
    if (auto manager = manager_.lock()) {
        manager->post([nsp = nsp_](ManagerCore& core) { core.leave(nsp); });
    }
}

bool SocketState::didConnect(const json& payload) {
    std::lock_guard lock(mutex_);
    if (status_ != SocketIOStatus::connecting) return false;
    setStatusLocked(SocketIOStatus::connected);
    json items = json::array({nsp_});
    if (payload.is_object()) items.push_back(payload);
    deliverLocked("connect", std::move(items));
    return true;
}

void SocketState::didDisconnect(const std::string& reason) {
    std::lock_guard lock(mutex_);
    if (status_ == SocketIOStatus::disconnected) return;
    setStatusLocked(SocketIOStatus::disconnected);
    deliverLocked("disconnect", json::array({reason}));
}

bool SocketState::willReconnect(const std::string& reason) {
    std::lock_guard lock(mutex_);
    if (status_ != SocketIOStatus::connected && status_ != SocketIOStatus::connecting) return false;
    setStatusLocked(SocketIOStatus::connecting);
    deliverLocked("reconnect", json::array({reason}));
    return true;
}

void SocketState::didReceiveEvent(const json& data) {
    std::lock_guard lock(mutex_);
    if (status_ != SocketIOStatus::connected) return;
    std::string event = data[0].is_string() ? data[0].get<std::string>() : data[0].dump();
    json items = json::array();
    for (size_t i = 1; i < data.size(); ++i) items.push_back(data[i]);
    deliverLocked(std::move(event), std::move(items));
}

}  // namespace platform::sio
