#pragma once

#include "Platform/Export.h"

#include <functional>
#include <memory>
#include <mutex>

#include "Platform/Capture/CaptureConnection.h"
#include "Platform/Capture/PixelBuffer.h"
#include "Platform/UI/Layer.h"

namespace platform {

class CaptureSession;

enum class LayerVideoGravity { resize, resizeAspect, resizeAspectFill };

// A layer that shows a capture session's picture, scaled by its gravity. Its place in the layer tree
// (frame, superlayer) is used on the main queue, like every layer's; frames arrive on the camera's
// thread.
class PLATFORM_EXPORT VideoPreviewLayer : public Layer {
public:
    // A layer on `session` (which it keeps), or on none.
    static std::shared_ptr<VideoPreviewLayer> create(std::shared_ptr<CaptureSession> session = nullptr);
    ~VideoPreviewLayer();

    std::shared_ptr<CaptureSession> session() const;
    void setSession(std::shared_ptr<CaptureSession> session);
    // Null until the session has a video input.
    std::shared_ptr<CaptureConnection> connection() const;

    LayerVideoGravity videoGravity() const;
    void setVideoGravity(LayerVideoGravity gravity);
    // The latest frame as the layer's connection turns it, or null before the first frame.
    std::shared_ptr<PixelBuffer> currentFrame() const;

    // Used by the capture session.
    void setConnection(std::shared_ptr<CaptureConnection> connection);
    void receiveFrame(std::shared_ptr<PixelBuffer> sensorFrame);

    VideoPreviewLayer() = default;

protected:
    // The latest frame, filling the bounds by the gravity and clipped to them.
    void drawInContext(GraphicsContext& ctx) const override;

private:
    mutable std::mutex mutex_;
    std::shared_ptr<CaptureSession> session_;
    std::shared_ptr<CaptureConnection> connection_;
    LayerVideoGravity gravity_ = LayerVideoGravity::resizeAspect;
    std::shared_ptr<PixelBuffer> latest_;
};

}  // namespace platform
