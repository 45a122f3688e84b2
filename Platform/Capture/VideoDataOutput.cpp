/*
 * Carries frames from the camera's thread to the delegate's queue. deliverFrame copies the
 * delegate, queue and connection under the mutex, then orients and posts the frame without holding
 * it. An atomic count of unfinished frames limits how many can pile up when the delegate is slow.
 */
#include "Platform/Capture/VideoDataOutput.h"

namespace platform {

std::shared_ptr<VideoDataOutput> VideoDataOutput::create() { return std::make_shared<VideoDataOutput>(); }

VideoSettings VideoDataOutput::videoSettings() const {
    std::lock_guard lock(mutex_);
    return settings_;
}

void VideoDataOutput::setVideoSettings(const VideoSettings& settings) {
    // An unset format is accepted; an unsupported one leaves the earlier settings untouched.
    if (settings.pixelFormatType && *settings.pixelFormatType != kPixelFormatType_32BGRA) return;
    std::lock_guard lock(mutex_);
    settings_ = settings;
}

void VideoDataOutput::setSampleBufferDelegate(std::weak_ptr<VideoDataOutputSampleBufferDelegate> delegate,
                                              std::shared_ptr<TaskQueue> queue) {
    // Both change under one lock, so deliverFrame cannot pair a new delegate with the old queue.
    // Frames already posted keep the delegate they were posted with.
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
    queue_ = std::move(queue);
}

std::shared_ptr<CaptureConnection> VideoDataOutput::connection(MediaType mediaType) const {
    std::lock_guard lock(mutex_);
    return mediaType == MediaType::video ? connection_ : nullptr;
}

void VideoDataOutput::setConnection(std::shared_ptr<CaptureConnection> connection) {
    std::lock_guard lock(mutex_);
    connection_ = std::move(connection);
}

void VideoDataOutput::deliverFrame(const std::shared_ptr<PixelBuffer>& sensorFrame, TimePoint time) {
    std::weak_ptr<VideoDataOutputSampleBufferDelegate> delegate;
    std::shared_ptr<TaskQueue> queue;
    std::shared_ptr<CaptureConnection> connection;
    {
        std::lock_guard lock(mutex_);
        delegate = delegate_;
        queue = queue_;
        connection = connection_;
    }
    // Frames with nowhere to go count neither as delivered nor as dropped.
    if (!queue || !connection || delegate.expired()) return;
    // Only the camera's thread adds to `pending_`, so testing it and then adding needs no lock.
    const int limit = discardsLate_.load() ? 1 : kMaxQueuedFrames;
    // The running frame counts too: with a limit of 1, a frame arriving during captureOutput is
    // dropped.
    if (pending_.load() >= limit) {
        dropped_.fetch_add(1);
        return;
    }
    // Counted before posting, since the task could finish and subtract before post returns.
    pending_.fetch_add(1);
    delivered_.fetch_add(1);
    auto sample = std::make_shared<SampleBuffer>(
        orientFrame(sensorFrame, connection->videoOrientation(), connection->isVideoMirrored()), time);
    // The frame stops counting as pending when its task has run or was discarded with its queue.
    auto self = shared_from_this();
    // The deleter runs when the last owner lets go, even though the pointer is null.
    std::shared_ptr<void> pending(nullptr, [self](void*) { self->pending_.fetch_sub(1); });
    queue->post([self, delegate = std::move(delegate), connection = std::move(connection), sample = std::move(sample),
                 pending = std::move(pending)]() mutable {
        if (auto d = delegate.lock()) d->captureOutput(*self, *sample, *connection);
        // Frees the slot as soon as the delegate returns, however long the queue keeps the task
        // object.
        pending.reset();
    });
}

}  // namespace platform
