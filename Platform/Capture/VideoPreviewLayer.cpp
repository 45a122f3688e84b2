#include "Platform/Capture/VideoPreviewLayer.h"

#include "Platform/Capture/CaptureSession.h"

namespace platform {

std::shared_ptr<VideoPreviewLayer> VideoPreviewLayer::create(std::shared_ptr<CaptureSession> session) {
    auto layer = std::make_shared<VideoPreviewLayer>();
    layer->setSession(std::move(session));
    return layer;
}

VideoPreviewLayer::~VideoPreviewLayer() {
    if (session_) session_->detachPreviewLayer(this);
}

std::shared_ptr<CaptureSession> VideoPreviewLayer::session() const {
    std::lock_guard lock(mutex_);
    return session_;
}

void VideoPreviewLayer::setSession(std::shared_ptr<CaptureSession> session) {
    std::shared_ptr<CaptureSession> old;
    {
        std::lock_guard lock(mutex_);
        if (session_ == session) return;
        old = std::exchange(session_, session);
        connection_ = nullptr;
        latest_ = nullptr;
    }
    if (old) old->detachPreviewLayer(this);
    if (session) session->attachPreviewLayer(shared_from_this());
}

std::shared_ptr<CaptureConnection> VideoPreviewLayer::connection() const {
    std::lock_guard lock(mutex_);
    return connection_;
}

void VideoPreviewLayer::setConnection(std::shared_ptr<CaptureConnection> connection) {
    std::lock_guard lock(mutex_);
    connection_ = std::move(connection);
}

LayerVideoGravity VideoPreviewLayer::videoGravity() const {
    std::lock_guard lock(mutex_);
    return gravity_;
}

void VideoPreviewLayer::setVideoGravity(LayerVideoGravity gravity) {
    std::lock_guard lock(mutex_);
    gravity_ = gravity;
}

VideoPreviewLayer::Frame VideoPreviewLayer::frame() const {
    std::lock_guard lock(mutex_);
    return frame_;
}

void VideoPreviewLayer::setFrame(Frame frame) {
    std::lock_guard lock(mutex_);
    frame_ = frame;
}

void VideoPreviewLayer::removeFromSuperlayer() {
    std::function<void()> handler;
    {
        std::lock_guard lock(mutex_);
        handler = removeHandler_;
    }
    if (handler) handler();
}

void VideoPreviewLayer::setRemoveFromSuperlayerHandler(std::function<void()> handler) {
    std::lock_guard lock(mutex_);
    removeHandler_ = std::move(handler);
}

void VideoPreviewLayer::receiveFrame(std::shared_ptr<PixelBuffer> sensorFrame) {
    std::lock_guard lock(mutex_);
    latest_ = std::move(sensorFrame);
}

std::shared_ptr<PixelBuffer> VideoPreviewLayer::currentFrame() const {
    std::shared_ptr<PixelBuffer> frame;
    std::shared_ptr<CaptureConnection> connection;
    {
        std::lock_guard lock(mutex_);
        frame = latest_;
        connection = connection_;
    }
    if (!frame || !connection) return frame;
    return orientFrame(frame, connection->videoOrientation(), connection->isVideoMirrored());
}

}  // namespace platform
