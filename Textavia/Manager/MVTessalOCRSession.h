#pragma once

#include <memory>
#include <string>

#include "Textavia/Manager/MVTessalOCRManager.h"

namespace textavia {

// The scan engine's working part, shared by the engine and the handlers that the Socket.IO client
// and the camera hold.
class MVTessalOCRSession : public std::enable_shared_from_this<MVTessalOCRSession> {
  public:
    static std::shared_ptr<MVTessalOCRSession> make(const MVTessalOCRConnectionParams& params,
                                                    MVTessalOCRManager::SocketManagerFactory socketManagerFactory);

    void setDelegate(std::weak_ptr<MVTessalOCRManagerDelegate> delegate);
    void createSession();
    std::shared_ptr<platform::VideoPreviewLayer> captureVideoPreviewLayer() const;
    void start();
    void stopSession();
    void disconnectSocket();
    void cancelSession();
    void reportFailure(const std::string& reason);
    void focus();
    // The engine went away: stop, tear down when still up, report nothing.
    void abandon();
};

}  // namespace textavia
