/*
 * Shows the newest sensor frame of a session. The session supplies the connection and pushes
 * frames in, and drawing later orients the stored frame and scales it to the bounds. A mutex
 * guards the session, connection, gravity and frame, and is released before calls into the session
 * or the orienting work.
 */
#include "Platform/Capture/VideoPreviewLayer.h"

#include "Platform/Capture/CaptureSession.h"

#include <algorithm>

#include "Platform/Graphics/Image.h"
#include "Platform/UI/BezierPath.h"
#include "Platform/UI/GraphicsContext.h"

namespace platform {

std::shared_ptr<VideoPreviewLayer> VideoPreviewLayer::create(std::shared_ptr<CaptureSession> session) {
    auto layer = std::make_shared<VideoPreviewLayer>();
    // Attaching needs shared_from_this, which works only once a shared_ptr owns the layer, so this
    // cannot move into the constructor.
    layer->setSession(std::move(session));
    return layer;
}

VideoPreviewLayer::~VideoPreviewLayer() {
    // Passes a raw pointer because shared_from_this no longer works during destruction.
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
        // Cleared with the switch, so the old session's picture is not shown for the new one.
        connection_ = nullptr;
        latest_ = nullptr;
    }
    // Called with the mutex released: a session that sets the connection while attaching comes
    // back through setConnection, which locks it again.
    if (old) old->detachPreviewLayer(this);
    if (session) session->attachPreviewLayer(std::static_pointer_cast<VideoPreviewLayer>(shared_from_this()));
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

void VideoPreviewLayer::receiveFrame(std::shared_ptr<PixelBuffer> sensorFrame) {
    std::lock_guard lock(mutex_);
    // Only the newest frame is kept; one that was never drawn is simply replaced.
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
    // Without a connection the frame is returned as the sensor delivered it.
    if (!frame || !connection) return frame;
    return orientFrame(frame, connection->videoOrientation(), connection->isVideoMirrored());
}

void VideoPreviewLayer::drawInContext(GraphicsContext& ctx) const {
    const auto frame = currentFrame();
    const Rect area = bounds();
    // Also keeps the scale divisions below away from zero sizes.
    if (!frame || frame->width() <= 0 || frame->height() <= 0 || area.width() <= 0 || area.height() <= 0) return;
    // Delivered frames are never written again, so the image may share their memory.
    const Image picture(frame->width(), frame->height(), frame->bytesPerRow(),
                        std::shared_ptr<const std::uint8_t>(frame, frame->data()));
    // A 480 by 640 frame in a 300 by 600 area gives sx 0.625 and sy 0.9375. Aspect fit takes the
    // smaller, 300 by 400; aspect fill takes the larger, 450 by 600.
    const double sx = area.width() / picture.width(), sy = area.height() / picture.height();
    double w = area.width(), h = area.height();
    switch (videoGravity()) {
        case LayerVideoGravity::resize: break;
        case LayerVideoGravity::resizeAspect:
            w = picture.width() * std::min(sx, sy), h = picture.height() * std::min(sx, sy);
            break;
        case LayerVideoGravity::resizeAspectFill:
            w = picture.width() * std::max(sx, sy), h = picture.height() * std::max(sx, sy);
            break;
    }
    ctx.saveState();
    // Aspect fill can exceed the area: in the 450 by 600 case x is -75, and the clip cuts 75 from
    // each side. Restoring the state keeps the clip off later drawing.
    ctx.clipTo(BezierPath::rect(area));
    ctx.drawImage(picture, Rect((area.width() - w) / 2, (area.height() - h) / 2, w, h));
    ctx.restoreState();
}

}  // namespace platform
