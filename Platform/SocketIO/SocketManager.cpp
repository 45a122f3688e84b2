#include "Platform/SocketIO/SocketManager.h"

#include "Platform/Dispatch/TaskQueue.h"

namespace platform {

// First cut: the interface only; the engine-backed implementation follows.
SocketManager::SocketManager() = default;
SocketManager::SocketManager(const URL&, SocketIOClientConfiguration config) : config_(std::move(config)) {}
SocketManager::~SocketManager() = default;
std::shared_ptr<SocketIOClient> SocketManager::defaultSocket() { return socket("/"); }
std::shared_ptr<SocketIOClient> SocketManager::socket(const std::string&) {
    return std::shared_ptr<SocketIOClient>(new SocketIOClient(nullptr));
}
std::shared_ptr<SocketIOClient> SocketManager::removeSocket(const std::shared_ptr<SocketIOClient>& socket) {
    return socket;
}
bool SocketManager::reconnects() const { return true; }
void SocketManager::setReconnects(bool) {}
SocketIOStatus SocketManager::status() const { return SocketIOStatus::notConnected; }
std::shared_ptr<TaskQueue> SocketManager::handleQueue() const { return mainQueue(); }
const SocketIOClientConfiguration& SocketManager::config() const { return config_; }
void SocketManager::disconnect() {}

}  // namespace platform
