#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "Platform/Capture/CaptureConnection.h"
#include "Platform/Capture/PixelBuffer.h"

namespace platform {

class CaptureSession;

enum class LayerVideoGravity { resize, resizeAspect, resizeAspectFill };

// Shows a capture session's picture. Placement in a layer tree (frame, removal from the superlayer) is
// the layer's; its view-side members are used on the main queue, while frames arrive on the camera's
// thread.
class VideoPreviewLayer : public std::enable_shared_from_this<VideoPreviewLayer> {
public:
    struct Frame {
        double x = 0, y = 0, width = 0, height = 0;
        bool operator==(const Frame&) const = default;
    };

    // A layer on `session` (which it keeps), or on none.
    static std::shared_ptr<VideoPreviewLayer> create(std::shared_ptr<CaptureSession> session = nullptr);
    ~VideoPreviewLayer();

    std::shared_ptr<CaptureSession> session() const;
    void setSession(std::shared_ptr<CaptureSession> session);
    // Null until the session has a video input.
    std::shared_ptr<CaptureConnection> connection() const;

    LayerVideoGravity videoGravity() const;
    void setVideoGravity(LayerVideoGravity gravity);
    Frame frame() const;
    void setFrame(Frame frame);

    // Main queue. Calls the handler the layer tree installed (once per call), if any.
    void removeFromSuperlayer();
    void setRemoveFromSuperlayerHandler(std::function<void()> handler);

    // The latest frame as the layer's connection turns it, or null before the first frame.
    std::shared_ptr<PixelBuffer> currentFrame() const;

    // Used by the capture session.
    void setConnection(std::shared_ptr<CaptureConnection> connection);
    void receiveFrame(std::shared_ptr<PixelBuffer> sensorFrame);

    VideoPreviewLayer() = default;

private:
    mutable std::mutex mutex_;
    std::shared_ptr<CaptureSession> session_;
    std::shared_ptr<CaptureConnection> connection_;
    LayerVideoGravity gravity_ = LayerVideoGravity::resizeAspect;
    Frame frame_;
    std::function<void()> removeHandler_;
    std::shared_ptr<PixelBuffer> latest_;
};

}  // namespace platform
