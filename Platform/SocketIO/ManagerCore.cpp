#include "Platform/SocketIO/ManagerCore.h"

#include <cmath>
#include <iostream>
#include <random>

#include "Platform/SocketIO/SocketState.h"

namespace platform::sio {

using nlohmann::json;

ManagerCore::ManagerCore(ManagerSettings settings, IoThread io)
    : settings_(std::move(settings)), io_(std::move(io)), reconnects_(settings_.reconnects) {}

bool ManagerCore::post(std::function<void(ManagerCore&)> task) {
    std::lock_guard lock(mutex_);
    if (!accepting_) return false;
    io_.post([self = shared_from_this(), task = std::move(task)] { task(*self); });
    return true;
}

std::shared_ptr<SocketState> ManagerCore::socket(const std::string& nsp) {
    std::lock_guard lock(mutex_);
    auto& slot = sockets_[nsp];
    // Not make_shared: timers still waiting for their deadline hold it weakly, and should keep no
    // more than the control block.
    if (!slot)
        slot = std::shared_ptr<SocketState>(new SocketState(nsp, settings_.handleQueue, weak_from_this(), ackIds_));
    if (!accepting_) slot->stopDelivery();
    return slot;
}

void ManagerCore::remove(const std::shared_ptr<SocketState>& state) {
    state->stopDelivery();
    {
        std::lock_guard lock(mutex_);
        auto it = sockets_.find(state->nsp());
        if (it == sockets_.end() || it->second != state) return;
        sockets_.erase(it);
    }
    post([nsp = state->nsp()](ManagerCore& core) { core.leaveRemoved(nsp); });
}

std::map<std::string, std::shared_ptr<SocketState>> ManagerCore::sockets() const {
    std::lock_guard lock(mutex_);
    return sockets_;
}

void ManagerCore::setReconnects(bool on) {
    reconnects_ = on;
    if (!on) {
        post([](ManagerCore& core) {
            if (core.reconnecting_) core.giveUp("Reconnect Failed");
        });
    }
}

void ManagerCore::log(const std::string& line) const {
    if (settings_.log) std::cerr << "SocketIO: " + line + "\n";
}

void ManagerCore::disconnect() {
    post([](ManagerCore& core) { core.closeEngine(true); });
}

void ManagerCore::shutdown(std::chrono::milliseconds grace) {
    std::lock_guard lock(mutex_);
    for (auto& [nsp, state] : sockets_) state->stopDelivery();
    // The last task: close the connection in order, then let the thread end. What is still queued
    // at the deadline is dropped with the thread (each emit's completion runs as it goes).
    io_.post([self = shared_from_this(), grace] {
        self->shutDown_ = true;
        if (self->cancelReconnect_) std::exchange(self->cancelReconnect_, nullptr)();
        self->reconnecting_ = false;
        if (self->engine_) self->closeSession(std::exchange(self->engine_, nullptr));
        if (self->closingSessions_ == 0) return self->endThread();
        self->cancelShutdownGrace_ = self->io_.postAfter(grace, [self] { self->endThread(); });
    });
    accepting_ = false;
}

void ManagerCore::closeSession(std::shared_ptr<EngineSession> session) {
    ++closingSessions_;
    std::weak_ptr<ManagerCore> weak = weak_from_this();
    session->close([weak] {
        auto self = weak.lock();
        if (!self) return;
        --self->closingSessions_;
        if (self->shutDown_ && self->closingSessions_ == 0) self->endThread();
    });
}

void ManagerCore::endThread() {
    if (std::exchange(threadEnding_, true)) return;
    io_.finish([self = shared_from_this()] { self->releaseIo(); });
}

// The I/O thread, once it stops: the session goes here, not inside one of its own calls.
void ManagerCore::releaseIo() {
    engine_.reset();
    cancelReconnect_ = nullptr;
    cancelShutdownGrace_ = nullptr;
}

// --- I/O thread --------------------------------------------------------------------------------------

void ManagerCore::openEngine() {
    PLATFORM_DCHECK_ON_IO(io_);
    status_ = SocketIOStatus::connecting;
    assembler_.reset();
    joins_.clear();
    ++session_;
    engine_ = settings_.makeSession(io_, settings_.engine, this);
    engine_->open();
}

void ManagerCore::sendRaw(const std::string& text) {
    if (engine_ && engine_->isOpen()) engine_->send({EnginePacket::text(EnginePacketType::message, text)}, {});
}

void ManagerCore::join(const std::string& nsp) {
    PLATFORM_DCHECK_ON_IO(io_);
    if (!engine_) {
        if (reconnecting_) return;  // the next attempt opens it
        attempt_ = 0;
        return openEngine();
    }
    if (!engine_->isOpen()) return;  // CONNECT goes out when it opens
    auto& join = joins_[nsp];
    if (join != Join::idle) return;  // leaving: joined again once settled
    join = Join::connectSent;
    sendRaw(encodeSocketPacket({SocketPacketType::connect, nsp, std::nullopt, nullptr, 0}).text);
}

// The server handles a namespace's DISCONNECT on its next tick: a CONNECT for the namespace read in
// the same tick (one WebSocket read, one POST body) finds the old server socket and makes the server
// close the whole connection. No answer tells when the DISCONNECT has been handled, so the namespace
// is joined again only once it has been written and then this long has passed: a timing heuristic.
constexpr std::chrono::milliseconds kRejoinSettle{100};

void ManagerCore::leave(const std::string& nsp) {
    PLATFORM_DCHECK_ON_IO(io_);
    auto it = joins_.find(nsp);
    // Until the server answers a CONNECT it has no socket for the namespace, and any other packet for
    // it makes the server close the whole connection: the answer decides (see route).
    if (it != joins_.end() && it->second == Join::joined) {
        if (engine_ && engine_->isOpen()) {
            it->second = Join::leaving;
            std::weak_ptr<ManagerCore> weak = weak_from_this();
            const std::string text =
                encodeSocketPacket({SocketPacketType::disconnect, nsp, std::nullopt, nullptr, 0}).text;
            engine_->send({EnginePacket::text(EnginePacketType::message, text)}, [weak, nsp, session = session_] {
                if (auto self = weak.lock()) {
                    self->io_.postAfter(kRejoinSettle, [weak, nsp, session] {
                        if (auto self = weak.lock()) self->didSettle(nsp, session);
                    });
                }
            });
        } else {
            it->second = Join::idle;
        }
    }
    closeIfUnwanted();
}

void ManagerCore::didSettle(const std::string& nsp, uint64_t session) {
    PLATFORM_DCHECK_ON_IO(io_);
    if (session != session_ || !engine_) return;
    auto it = joins_.find(nsp);
    if (it == joins_.end() || it->second != Join::leaving) return;
    it->second = Join::idle;
    std::shared_ptr<SocketState> state;
    {
        std::lock_guard lock(mutex_);
        if (auto s = sockets_.find(nsp); s != sockets_.end()) state = s->second;
    }
    if (state && state->status() == SocketIOStatus::connecting) join(nsp);
}

void ManagerCore::leaveRemoved(const std::string& nsp) {
    PLATFORM_DCHECK_ON_IO(io_);
    std::shared_ptr<SocketState> state;
    {
        std::lock_guard lock(mutex_);
        if (auto it = sockets_.find(nsp); it != sockets_.end()) state = it->second;
    }
    if (state && state->status() == SocketIOStatus::connected) return;
    leave(nsp);
}

void ManagerCore::closeIfUnwanted() {
    PLATFORM_DCHECK_ON_IO(io_);
    if (shutDown_ || (!engine_ && !reconnecting_)) return;
    for (auto& [nsp, state] : sockets()) {
        const auto s = state->status();
        if (s == SocketIOStatus::connected || s == SocketIOStatus::connecting) return;
    }
    log("no socket wants the connection; closing it");
    closeEngine(false);
}

void ManagerCore::sendPacket(const std::string& nsp, EncodedSocketPacket packet, std::function<void()> written) {
    PLATFORM_DCHECK_ON_IO(io_);
    // A packet for a namespace not joined would make the server close the whole connection.
    auto it = joins_.find(nsp);
    if (!engine_ || !engine_->isOpen() || it == joins_.end() || it->second != Join::joined) return;
    std::vector<EnginePacket> packets;
    packets.reserve(1 + packet.attachments.size());
    packets.push_back(EnginePacket::text(EnginePacketType::message, std::move(packet.text)));
    for (auto& bytes : packet.attachments) packets.push_back(EnginePacket::bytes(std::move(bytes)));
    engine_->send(std::move(packets), std::move(written));
}

void ManagerCore::engineDidOpen(const EngineHandshake&) {
    PLATFORM_DCHECK_ON_IO(io_);
    status_ = SocketIOStatus::connected;
    reconnecting_ = false;
    attempt_ = 0;
    log("connected");
    for (auto& [nsp, state] : sockets()) {
        if (state->status() == SocketIOStatus::connecting) join(nsp);
    }
}

void ManagerCore::engineDidReceive(EnginePacket packet) {
    PLATFORM_DCHECK_ON_IO(io_);
    SocketPacket decoded;
    SocketPacketAssembler::Result result;
    if (packet.binary) {
        result = assembler_.addBinary(std::move(packet.binaryData), decoded);
    } else {
        // The text goes before the packet is routed: a large one is not held beside its items.
        const std::string text = std::move(packet.data);
        result = assembler_.addText(text, decoded);
    }
    if (result == SocketPacketAssembler::Result::tooDeep) {
        const std::string error =
            "Dropped a packet nested deeper than " + std::to_string(kSocketIOMaxNestingDepth) + " levels";
        log(error);
        for (auto& [nsp, state] : sockets()) state->deliver("error", json::array({error}));
        return;
    }
    if (result == SocketPacketAssembler::Result::error) {
        log(packet.binary ? "Got data when not remaking packet" : "Got invalid packet");
        return;
    }
    if (result == SocketPacketAssembler::Result::packet) route(std::move(decoded));
}

void ManagerCore::route(SocketPacket packet) {
    std::shared_ptr<SocketState> state;
    {
        std::lock_guard lock(mutex_);
        if (auto it = sockets_.find(packet.nsp); it != sockets_.end()) state = it->second;
    }
    auto& join = joins_[packet.nsp];
    // A CONNECT's answer is for the namespace's socket if it is still connecting: a newer one, when
    // the socket that asked was removed or gave up meanwhile.
    switch (packet.type) {
        case SocketPacketType::connect:
            if (join != Join::connectSent) return;
            join = Join::joined;
            if (!state || !state->didConnect(packet.data)) leave(packet.nsp);  // nobody wants it
            return;
        case SocketPacketType::connectError:
            // Refused: not asked for again until the host connects the socket once more.
            if (join != Join::connectSent) return;
            join = Join::idle;
            if (state) state->didRefuse(packet.data);
            closeIfUnwanted();
            return;
        case SocketPacketType::disconnect:
            if (!state || join == Join::leaving) return;  // the socket that left; `state` is a newer one
            join = Join::idle;
            state->didDisconnect("Got Disconnect");
            closeIfUnwanted();
            return;
        case SocketPacketType::event:
        case SocketPacketType::binaryEvent:
            if (state && join == Join::joined) state->didReceiveEvent(std::move(packet.data), packet.id);
            return;
        case SocketPacketType::ack:
        case SocketPacketType::binaryAck:
            if (state && packet.id) state->didReceiveAck(*packet.id, std::move(packet.data));
            return;
    }
}

void ManagerCore::engineDidError(const std::string& error) {
    PLATFORM_DCHECK_ON_IO(io_);
    log("error: " + error);
    for (auto& [nsp, state] : sockets()) state->deliver("error", json::array({error}));
}

void ManagerCore::engineDidClose(const std::string& reason) {
    PLATFORM_DCHECK_ON_IO(io_);
    // The session is still on the stack: release it later.
    io_.post([dead = std::move(engine_)] {});
    status_ = SocketIOStatus::notConnected;
    joins_.clear();
    assembler_.reset();
    auto all = sockets();
    bool wanted = false;
    for (auto& [nsp, state] : all) {
        auto s = state->status();
        wanted = wanted || s == SocketIOStatus::connected || s == SocketIOStatus::connecting;
    }
    if (reconnects_ && wanted) {
        if (!reconnecting_) {
            reconnecting_ = true;
            for (auto& [nsp, state] : all) state->willReconnect(reason);
        }
        return scheduleReconnect();
    }
    reconnecting_ = false;
    for (auto& [nsp, state] : all) state->didDisconnect(reason);
}

void ManagerCore::engineDidPing() {
    for (auto& [nsp, state] : sockets()) state->deliver("ping", json::array());
}

void ManagerCore::engineDidPong() {
    for (auto& [nsp, state] : sockets()) state->deliver("pong", json::array());
}

void ManagerCore::engineDidUpgrade(const json& headers) {
    for (auto& [nsp, state] : sockets()) state->deliver("websocketUpgrade", json::array({headers}));
}

void ManagerCore::scheduleReconnect() {
    PLATFORM_DCHECK_ON_IO(io_);
    if (settings_.reconnectAttempts >= 0 && attempt_ >= settings_.reconnectAttempts) {
        return giveUp("Reconnect Failed");
    }
    // wait * 1.5^attempt, at most 30 s (or the base when larger), plus up to 50 % jitter.
    static thread_local std::mt19937 random{std::random_device{}()};
    const double base = std::max(0.0, settings_.reconnectWait);
    const double ceiling = std::max(30.0, base);
    const double grown = std::min(ceiling, base * std::pow(1.5, std::min(attempt_, 30)));
    const double delay = std::min(ceiling, grown * (1 + std::uniform_real_distribution<double>(0, 0.5)(random)));
    log("reconnecting in " + std::to_string(delay) + " s");
    std::weak_ptr<ManagerCore> weak = weak_from_this();
    cancelReconnect_ = io_.postAfter(std::chrono::milliseconds(static_cast<int64_t>(delay * 1000)), [weak] {
        if (auto self = weak.lock()) self->reconnectTick();
    });
}

void ManagerCore::reconnectTick() {
    cancelReconnect_ = nullptr;
    if (!reconnecting_ || engine_) return;
    if (!reconnects_) return giveUp("Reconnect Failed");
    auto all = sockets();
    bool wanted = false;
    for (auto& [nsp, state] : all) wanted = wanted || state->status() == SocketIOStatus::connecting;
    if (!wanted) {
        reconnecting_ = false;
        return;
    }
    ++attempt_;
    const int left = settings_.reconnectAttempts - attempt_;
    for (auto& [nsp, state] : all) {
        if (state->status() == SocketIOStatus::connecting) state->deliver("reconnectAttempt", json::array({left}));
    }
    openEngine();
}

void ManagerCore::giveUp(const std::string& reason) {
    reconnecting_ = false;
    if (cancelReconnect_) std::exchange(cancelReconnect_, nullptr)();
    for (auto& [nsp, state] : sockets()) state->didDisconnect(reason);
}

void ManagerCore::closeEngine(bool byUser) {
    PLATFORM_DCHECK_ON_IO(io_);
    if (cancelReconnect_) std::exchange(cancelReconnect_, nullptr)();
    reconnecting_ = false;
    if (engine_) {
        for (auto& [nsp, join] : joins_) {
            if (join == Join::joined)  // not one still unanswered (see leave)
                sendRaw(encodeSocketPacket({SocketPacketType::disconnect, nsp, std::nullopt, nullptr, 0}).text);
        }
        closeSession(std::exchange(engine_, nullptr));
    }
    joins_.clear();
    status_ = SocketIOStatus::disconnected;
    if (byUser) {
        for (auto& [nsp, state] : sockets()) state->didDisconnect("Disconnect");
    }
}

}  // namespace platform::sio
