#pragma once

#include "Platform/Export.h"

#include <memory>

#include "Platform/Capture/PixelBuffer.h"
#include "Platform/Dispatch/Clock.h"

namespace platform {

// One captured frame as a video data output delivers it: its pixel buffer (absent for a buffer that
// carries none), whether its data is ready, and its capture time on the platform clock. Immutable.
class PLATFORM_EXPORT SampleBuffer {
public:
    SampleBuffer(std::shared_ptr<PixelBuffer> imageBuffer, TimePoint presentationTime, bool dataReady = true)
        : imageBuffer_(std::move(imageBuffer)), presentationTime_(presentationTime), dataReady_(dataReady) {}

    bool dataIsReady() const { return dataReady_; }
    // The frame's pixels, or null.
    const std::shared_ptr<PixelBuffer>& imageBuffer() const { return imageBuffer_; }
    TimePoint presentationTime() const { return presentationTime_; }

private:
    std::shared_ptr<PixelBuffer> imageBuffer_;
    TimePoint presentationTime_;
    bool dataReady_;
};

}  // namespace platform
