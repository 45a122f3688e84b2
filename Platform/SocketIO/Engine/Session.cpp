#include "Platform/SocketIO/Engine/Session.h"

#include <algorithm>

namespace platform::sio {

namespace {

using State = Session::State;

[[maybe_unused]] bool allowed(State from, State to) {
    switch (from) {
        case State::opening:
            return to == State::open || to == State::closing || to == State::closed;
        case State::open:
            return to == State::upgrading || to == State::closing || to == State::closed;
        case State::upgrading:
            return to == State::open || to == State::closing || to == State::closed;
        case State::closing:
            return to == State::closed;
        case State::closed:
            return false;
    }
    return false;
}

}  // namespace

std::shared_ptr<EngineSession> EngineSession::make(const IoThread& io, EngineSettings settings, Delegate* delegate) {
    return std::make_shared<Session>(io, std::move(settings), delegate);
}

Session::Session(const IoThread& io, EngineSettings s, Delegate* d) : io_(io), settings_(std::move(s)), delegate_(d) {}

Session::~Session() {
    if (transport_) transport_->detach();
    if (probe_) probe_->detach();
    stopTimers();
}

void Session::enter(State next) {
    assert(allowed(state_, next));
    const State previous = std::exchange(state_, next);
    switch (next) {
        case State::opening:
            break;
        case State::open:
            if (previous == State::opening) {
                if (cancelOpenTimer_) std::exchange(cancelOpenTimer_, nullptr)();
                transport_->setHandshake(handshake_);
                noteReceived();
            } else {
                // Back from upgrading: the WebSocket took over, or polling goes on where it paused.
                transport_->resume();
            }
            break;
        case State::upgrading: {
            std::weak_ptr<Session> weak = shared_from_this();
            transport_->pause([weak] {
                if (auto self = weak.lock()) self->finishUpgrade();
            });
            break;
        }
        case State::closing:
            stopTimers();
            if (probe_) std::exchange(probe_, nullptr)->detach();
            // No long poll starts from here on; POSTs drain the queue and carry the close packet.
            if (transport_) transport_->pause({});
            break;
        case State::closed:
            stopTimers();
            if (transport_) transport_->detach();
            if (probe_) std::exchange(probe_, nullptr)->detach();
            queue_.clear();
            writing_ = false;
            break;
    }
}

void Session::open() {
    PLATFORM_DCHECK_ON_IO(io_);
    log(std::string("opening ") + (settings_.forceWebsockets ? "websocket" : "polling") + " to " +
        (settings_.secure ? "https://" : "http://") + hostHeader(settings_) + settings_.path);
    transport_ = settings_.forceWebsockets ? makeWebSocketTransport(io_, settings_, {}, this)
                                           : makePollingTransport(io_, settings_, this);
    std::weak_ptr<Session> weak = shared_from_this();
    cancelOpenTimer_ = io_.postAfter(settings_.openTimeout, [weak] {
        if (auto self = weak.lock(); self && self->state_ == State::opening) self->fail("Connection timed out", true);
    });
    transport_->open();
}

void Session::send(std::vector<EnginePacket> packets, std::function<void()> written) {
    PLATFORM_DCHECK_ON_IO(io_);
    if (state_ == State::closing || state_ == State::closed || packets.empty()) return;
    for (size_t i = 0; i < packets.size(); ++i) {
        queue_.push_back({std::move(packets[i]), i + 1 == packets.size() ? std::move(written) : nullptr});
    }
    flush();
}

void Session::close(std::function<void()> closed) {
    PLATFORM_DCHECK_ON_IO(io_);
    if (state_ == State::closing || state_ == State::closed) {
        if (closed) closed();
        return;
    }
    delegate_ = nullptr;
    closedCallback_ = std::move(closed);
    if (state_ == State::opening) return end();
    enter(State::closing);
    // The deadline holds the session while it closes; `end()` cancels it, which releases it.
    auto self = shared_from_this();
    cancelCloseTimer_ = io_.postAfter(settings_.closeTimeout, [self] {
        self->log("close timed out");
        self->end();
    });
    std::weak_ptr<Session> weak = self;
    queue_.push_back({EnginePacket::text(EnginePacketType::close), [weak] {
                          auto self = weak.lock();
                          if (!self || self->state_ != State::closing) return;
                          self->transport_->close([weak] {
                              if (auto self = weak.lock()) self->end();
                          });
                      }});
    flush();
}

bool Session::isOpen() const { return state_ == State::open || state_ == State::upgrading; }

void Session::transportDidOpen(EngineTransport* t, const nlohmann::json& headers) {
    PLATFORM_DCHECK_ON_IO(io_);
    if (t == probe_.get()) return probeOpened(headers);
    if (t == transport_.get() && delegate_) delegate_->engineDidUpgrade(headers);
}

void Session::transportDidReceive(EngineTransport* t, EnginePacket packet) {
    PLATFORM_DCHECK_ON_IO(io_);
    if (t == probe_.get()) return probeReceived(packet);
    if (t != transport_.get() || !delegate_) return;
    receive(std::move(packet));
}

void Session::receive(EnginePacket packet) {
    noteReceived();
    switch (packet.type) {
        case EnginePacketType::open: {
            if (state_ != State::opening) return;
            auto handshake = parseHandshake(packet.data);
            if (!handshake) return fail("Open packet contained no sid", true);
            handshake_ = *handshake;
            enter(State::open);
            log("open, sid received, ping interval " + std::to_string(handshake_.pingInterval) + " ms");
            delegate_->engineDidOpen(handshake_);
            startProbe();
            flush();
            return;
        }
        case EnginePacketType::close:
            return fail("Socket Disconnected", false, false);
        case EnginePacketType::ping:
            delegate_->engineDidPing();
            if (!delegate_) return;  // closed from the handler
            queue_.push_back({EnginePacket::text(EnginePacketType::pong), nullptr});
            flush();
            if (delegate_) delegate_->engineDidPong();
            return;
        case EnginePacketType::message:
            delegate_->engineDidReceive(std::move(packet));
            return;
        default:
            return;
    }
}

void Session::transportDidDrain(EngineTransport* t) {
    PLATFORM_DCHECK_ON_IO(io_);
    if (t != transport_.get()) return;
    writing_ = false;
    flush();
}

void Session::transportDidFail(EngineTransport* t, const std::string& error, bool clean) {
    PLATFORM_DCHECK_ON_IO(io_);
    if (t == probe_.get()) return probeFailed();
    if (t != transport_.get()) return;
    if (state_ == State::closing) return end();
    fail(clean ? "Socket Disconnected" : error, !clean);
}

// The upgrade from polling to WebSocket, its steps in order. Writes go over polling until the last
// one; a probe that fails at any step leaves polling on (`probeFailed`).

// 1. The polling handshake offers "websocket" (and polling is not forced): a WebSocket with the sid
//    opens beside the polling transport.
void Session::startProbe() {
    if (state_ != State::open || !transport_->isPolling() || settings_.forcePolling) return;
    const auto& upgrades = handshake_.upgrades;
    if (std::find(upgrades.begin(), upgrades.end(), "websocket") == upgrades.end()) return;
    probe_ = makeWebSocketTransport(io_, settings_, handshake_.sid, this);
    probe_->open();
}

// 2. The probe's WebSocket is open: it sends the probe ping "2probe".
void Session::probeOpened(const nlohmann::json& headers) {
    probeHeaders_ = headers;
    probe_->send({EnginePacket::text(EnginePacketType::ping, "probe")}, {});
}

// 3. The server answers "3probe": the session turns upgrading, which pauses polling; step 4 runs once
//    no request of either direction is in flight (the server ends the long poll with a noop).
void Session::probeReceived(const EnginePacket& packet) {
    if (state_ == State::open && packet.type == EnginePacketType::pong && packet.data == "probe") {
        enter(State::upgrading);
    }
}

// 4. Polling is paused: the upgrade packet "5" goes over the WebSocket, which takes over, and the
//    writes queued meanwhile follow on it.
void Session::finishUpgrade() {
    if (state_ != State::upgrading || !probe_) return;
    probe_->send({EnginePacket::text(EnginePacketType::upgrade)}, {});
    std::exchange(transport_, std::exchange(probe_, nullptr))->detach();
    writing_ = false;
    enter(State::open);
    log("upgraded to websocket");
    if (delegate_) delegate_->engineDidUpgrade(probeHeaders_);
    flush();
}

// The probe failed before step 4 completed: polling goes on (it resumes where step 3 paused it).
void Session::probeFailed() {
    log("websocket upgrade failed; staying on polling");
    probe_ = nullptr;
    if (state_ == State::upgrading) enter(State::open);
}

// Hands the queue to the transport, one batch at a time; a polling batch stays within maxPayload.
void Session::flush() {
    if (writing_ || !transport_ || queue_.empty()) return;
    if (state_ != State::open && state_ != State::closing) return;
    std::vector<EnginePacket> batch;
    std::vector<std::function<void()>> written;
    const bool polling = transport_->isPolling();
    size_t size = 0;
    while (!queue_.empty()) {
        const size_t next = pollingRecordSize(queue_.front().packet) + 1;
        if (polling && !batch.empty() && size + next > static_cast<size_t>(handshake_.maxPayload)) break;
        size += next;
        batch.push_back(std::move(queue_.front().packet));
        if (queue_.front().written) written.push_back(std::move(queue_.front().written));
        queue_.pop_front();
    }
    writing_ = true;
    transport_->send(std::move(batch), [written = std::move(written)] {
        for (const auto& w : written) w();
    });
}

// Any packet from the server shows the link alive until pingInterval + pingTimeout from now. The
// time is noted per packet; the one timer, when it comes due before that, waits for the rest.
void Session::noteReceived() {
    if (state_ != State::open && state_ != State::upgrading) return;
    lastReceived_ = currentClock().now();
    if (!cancelWatchdog_) armWatchdog(watchdogLimit());
}

Duration Session::watchdogLimit() const {
    return std::chrono::milliseconds(handshake_.pingInterval + handshake_.pingTimeout);
}

void Session::armWatchdog(Duration after) {
    std::weak_ptr<Session> weak = shared_from_this();
    cancelWatchdog_ = io_.postAfter(std::chrono::ceil<std::chrono::milliseconds>(after), [weak] {
        auto self = weak.lock();
        if (!self) return;
        self->cancelWatchdog_ = nullptr;
        const Duration silent = currentClock().now() - self->lastReceived_;
        if (silent >= self->watchdogLimit()) return self->fail("Ping timeout", false);
        self->armWatchdog(self->watchdogLimit() - silent);
    });
}

void Session::stopTimers() {
    if (cancelWatchdog_) std::exchange(cancelWatchdog_, nullptr)();
    if (cancelOpenTimer_) std::exchange(cancelOpenTimer_, nullptr)();
    if (cancelCloseTimer_) std::exchange(cancelCloseTimer_, nullptr)();
}

void Session::end() {
    // Cancelling the close deadline releases what may be the last reference to this session.
    auto keep = shared_from_this();
    if (state_ != State::closed) enter(State::closed);
    if (auto closed = std::exchange(closedCallback_, nullptr)) closed();
}

void Session::fail(const std::string& reason, bool withError, bool logIt) {
    if (state_ == State::closed) return;
    if (logIt) log("closed: " + reason);
    auto keep = shared_from_this();
    enter(State::closed);
    auto* d = std::exchange(delegate_, nullptr);
    if (!d) return;
    if (withError) d->engineDidError(reason);
    d->engineDidClose(reason);
}

void Session::log(const std::string& line) const {
    if (settings_.log) settings_.log("engine: " + line);
}

}  // namespace platform::sio
