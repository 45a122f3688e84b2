/*
 * Forwards each engine operation to one shared session object and keeps no other state. The
 * factories build that session and hand it to the facade, whose destructor abandons it. Without a
 * session, every operation returns having done nothing.
 */
#include "Textavia/Manager/MVTessalOCRManager.h"

#include "Textavia/Manager/MVTessalOCRSession.h"

namespace textavia {

std::shared_ptr<MVTessalOCRManager> MVTessalOCRManager::make(const MVTessalOCRConnectionParams& params) {
    // The null becomes an empty std::function, passed on as it is; calling an empty one throws
    // std::bad_function_call.
    return make(params, nullptr);
}

std::shared_ptr<MVTessalOCRManager> MVTessalOCRManager::make(const MVTessalOCRConnectionParams& params,
                                                             SocketManagerFactory socketManagerFactory) {
    return std::make_shared<MVTessalOCRManager>(PassKey{},
                                                MVTessalOCRSession::make(params, std::move(socketManagerFactory)));
}

// Leaves `session_` null, which is why each forwarding method tests it first.
MVTessalOCRManager::MVTessalOCRManager() = default;

MVTessalOCRManager::MVTessalOCRManager(PassKey, std::shared_ptr<MVTessalOCRSession> session)
    : session_(std::move(session)) {}

MVTessalOCRManager::~MVTessalOCRManager() {
    // Ended explicitly, because dropping a shared pointer destroys the session only when no other
    // owner is left.
    if (session_) session_->abandon();
}

void MVTessalOCRManager::setDelegate(std::weak_ptr<MVTessalOCRManagerDelegate> delegate) {
    if (session_) session_->setDelegate(std::move(delegate));
}

void MVTessalOCRManager::createSession() {
    if (session_) session_->createSession();
}

std::shared_ptr<platform::VideoPreviewLayer> MVTessalOCRManager::captureVideoPreviewLayer() const {
    // Null also when there is no session, so callers must check the layer.
    return session_ ? session_->captureVideoPreviewLayer() : nullptr;
}

void MVTessalOCRManager::start() {
    if (session_) session_->start();
}

void MVTessalOCRManager::stopSession() {
    if (session_) session_->stopSession();
}

void MVTessalOCRManager::disconnectSocket() {
    if (session_) session_->disconnectSocket();
}

void MVTessalOCRManager::cancelSession() {
    if (session_) session_->cancelSession();
}

void MVTessalOCRManager::reportFailure(const std::string& reason) {
    if (session_) session_->reportFailure(reason);
}

void MVTessalOCRManager::focus() {
    if (session_) session_->focus();
}

}  // namespace textavia
