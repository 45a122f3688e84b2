#pragma once

#include "Platform/Export.h"

#include <atomic>
#include <memory>

#include "Platform/Capture/PixelBuffer.h"

namespace platform {

// How a connection turns the camera's landscape sensor frames (landscape right: the sensor's own
// orientation) before they reach their output.
enum class VideoOrientation { portrait = 1, portraitUpsideDown = 2, landscapeRight = 3, landscapeLeft = 4 };

// The link between a camera input and an output or preview layer. Settings may be changed from any
// thread and apply from the next frame.
class PLATFORM_EXPORT CaptureConnection {
public:
    bool isVideoOrientationSupported() const { return true; }
    VideoOrientation videoOrientation() const { return orientation_.load(); }
    // Portrait turns a 640x480 sensor frame a quarter turn clockwise into 480x640; landscape right
    // keeps it; landscape left turns it upside down.
    void setVideoOrientation(VideoOrientation orientation) { orientation_.store(orientation); }
    bool isVideoMirroringSupported() const { return true; }
    bool isVideoMirrored() const { return mirrored_.load(); }
    // Mirrored frames are flipped left to right after turning.
    void setVideoMirrored(bool mirrored) { mirrored_.store(mirrored); }

private:
    std::atomic<VideoOrientation> orientation_{VideoOrientation::landscapeRight};
    std::atomic<bool> mirrored_{false};
};

// `frame` as a connection with these settings delivers it: the same buffer when nothing changes,
// otherwise a new one.
PLATFORM_EXPORT std::shared_ptr<PixelBuffer> orientFrame(const std::shared_ptr<PixelBuffer>& frame, VideoOrientation orientation,
                                         bool mirrored);

// The orientation that undoes `orientation`.
PLATFORM_EXPORT VideoOrientation inverseOrientation(VideoOrientation orientation);

}  // namespace platform
