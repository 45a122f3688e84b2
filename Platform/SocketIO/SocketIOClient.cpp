/*
 * Gives callers a thin handle on a socket: each call is passed on to the shared state object that
 * does the work, and this layer adds no lock or queue of its own. A client built by the default
 * constructor has no state, so its queries answer "/" and `notConnected` and its other calls do
 * nothing.
 */
#include "Platform/SocketIO/SocketIOClient.h"

#include "Platform/SocketIO/SocketState.h"

namespace platform {

SocketIOClient::SocketIOClient() = default;
SocketIOClient::SocketIOClient(std::shared_ptr<sio::SocketState> state) : state_(std::move(state)) {}
SocketIOClient::~SocketIOClient() = default;

std::string SocketIOClient::nsp() const { return state_ ? state_->nsp() : "/"; }

SocketIOStatus SocketIOClient::status() const { return state_ ? state_->status() : SocketIOStatus::notConnected; }

void SocketIOClient::onAny(AnyHandler handler) {
    if (state_) state_->setAnyHandler(std::move(handler));
}

void SocketIOClient::on(const std::string& event, EventHandler handler) {
    if (state_) state_->addHandler(event, std::move(handler));
}

void SocketIOClient::on(const std::string& event, AckEventHandler handler) {
    if (state_) state_->addHandler(event, std::move(handler));
}

void SocketIOClient::emit(const std::string& event, nlohmann::json items, Completion completion) {
    if (state_) state_->emit(event, std::move(items), std::move(completion));
}

OnAckCallback SocketIOClient::emitWithAck(const std::string& event, nlohmann::json items) {
    // With no state there is nothing to send through, but the caller still needs a usable object:
    // `timingOut` on it spends the one send and releases the callback unrun.
    if (!state_) return OnAckCallback([](double, OnAckCallback::AckCallback) {});
    return state_->emitWithAck(event, std::move(items));
}

void SocketIOClient::connect(double timeoutAfter, std::function<void()> handler) {
    if (state_) state_->connect(timeoutAfter, std::move(handler));
}

void SocketIOClient::disconnect() {
    if (state_) state_->disconnect();
}

}  // namespace platform
