#include "Platform/SocketIO/SocketIOClient.h"

namespace platform {

// First cut: the interface only; the engine-backed implementation follows.
SocketIOClient::SocketIOClient() = default;
SocketIOClient::SocketIOClient(std::shared_ptr<sio::SocketState> state) : state_(std::move(state)) {}
SocketIOClient::~SocketIOClient() = default;
std::string SocketIOClient::nsp() const { return "/"; }
SocketIOStatus SocketIOClient::status() const { return SocketIOStatus::notConnected; }
void SocketIOClient::onAny(AnyHandler) {}
void SocketIOClient::on(const std::string&, EventHandler) {}
void SocketIOClient::emit(const std::string&, nlohmann::json, Completion completion) {
    if (completion) completion();
}
OnAckCallback SocketIOClient::emitWithAck(const std::string&, nlohmann::json) {
    return OnAckCallback([](double, OnAckCallback::AckCallback) {});
}
void SocketIOClient::connect(double, std::function<void()>) {}
void SocketIOClient::disconnect() {}

}  // namespace platform
