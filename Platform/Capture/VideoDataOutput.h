#pragma once

#include "Platform/Export.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "Platform/Capture/CaptureConnection.h"
#include "Platform/Capture/CaptureDevice.h"
#include "Platform/Capture/SampleBuffer.h"
#include "Platform/Dispatch/TaskQueue.h"

namespace platform {

class VideoDataOutput;

// Receives the frames of a video data output.
class PLATFORM_EXPORT VideoDataOutputSampleBufferDelegate {
public:
    virtual ~VideoDataOutputSampleBufferDelegate() = default;
    // On the delegate queue, one frame at a time.
    virtual void captureOutput(VideoDataOutput& output, const SampleBuffer& sampleBuffer,
                               CaptureConnection& connection) = 0;
};

// Pixel format settings of a video data output; 32-bit BGRA is the only format (and the default).
struct PLATFORM_EXPORT VideoSettings {
    std::optional<std::uint32_t> pixelFormatType;
};

// Hands a capture session's frames to a delegate on a queue. Late frames: while the delegate queue
// still holds or runs an earlier frame, a new frame is dropped when `alwaysDiscardsLateVideoFrames`
// is on (the default); otherwise it waits in line, up to kMaxQueuedFrames. Thread-safe.
class PLATFORM_EXPORT VideoDataOutput : public std::enable_shared_from_this<VideoDataOutput> {
public:
    static constexpr int kMaxQueuedFrames = 8;

    static std::shared_ptr<VideoDataOutput> create();

    VideoSettings videoSettings() const;
    // A format other than BGRA is ignored.
    void setVideoSettings(const VideoSettings& settings);
    bool alwaysDiscardsLateVideoFrames() const { return discardsLate_.load(); }
    void setAlwaysDiscardsLateVideoFrames(bool discards) { discardsLate_.store(discards); }

    // The delegate is held weakly; frames go to it on `queue`. A null delegate or queue stops delivery.
    void setSampleBufferDelegate(std::weak_ptr<VideoDataOutputSampleBufferDelegate> delegate,
                                 std::shared_ptr<TaskQueue> queue);

    // The connection from the session's camera for `mediaType`; null until the output and a video
    // input are in one session.
    std::shared_ptr<CaptureConnection> connection(MediaType mediaType) const;

    // Frames handed to the delegate queue, and frames dropped as late, so far.
    std::uint64_t deliveredFrameCount() const { return delivered_.load(); }
    std::uint64_t droppedFrameCount() const { return dropped_.load(); }

    // Used by the capture session: one sensor frame, on the camera's thread.
    void deliverFrame(const std::shared_ptr<PixelBuffer>& sensorFrame, TimePoint time);
    void setConnection(std::shared_ptr<CaptureConnection> connection);

    VideoDataOutput() = default;

private:
    mutable std::mutex mutex_;
    VideoSettings settings_;
    std::weak_ptr<VideoDataOutputSampleBufferDelegate> delegate_;
    std::shared_ptr<TaskQueue> queue_;
    std::shared_ptr<CaptureConnection> connection_;
    std::atomic<bool> discardsLate_{true};
    std::atomic<int> pending_{0};
    std::atomic<std::uint64_t> delivered_{0};
    std::atomic<std::uint64_t> dropped_{0};
};

}  // namespace platform
