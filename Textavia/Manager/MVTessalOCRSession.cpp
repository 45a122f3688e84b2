#include "Textavia/Manager/MVTessalOCRSession.h"

namespace textavia {

std::shared_ptr<MVTessalOCRSession> MVTessalOCRSession::make(const MVTessalOCRConnectionParams&,
                                                             MVTessalOCRManager::SocketManagerFactory) {
    return std::make_shared<MVTessalOCRSession>();
}

void MVTessalOCRSession::setDelegate(std::weak_ptr<MVTessalOCRManagerDelegate>) {}
void MVTessalOCRSession::createSession() {}
std::shared_ptr<platform::VideoPreviewLayer> MVTessalOCRSession::captureVideoPreviewLayer() const { return nullptr; }
void MVTessalOCRSession::start() {}
void MVTessalOCRSession::stopSession() {}
void MVTessalOCRSession::disconnectSocket() {}
void MVTessalOCRSession::cancelSession() {}
void MVTessalOCRSession::reportFailure(const std::string&) {}
void MVTessalOCRSession::focus() {}
void MVTessalOCRSession::abandon() {}

}  // namespace textavia
