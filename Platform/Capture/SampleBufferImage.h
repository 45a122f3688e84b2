#pragma once

#include "Platform/Export.h"

#include <optional>

#include "Platform/Capture/SampleBuffer.h"
#include "Platform/Graphics/Image.h"

namespace platform {

// A camera frame's pixels as an image (scale 1, orientation up), read through a bitmap context over
// the pixel buffer's memory, which the image shares (a delivered frame is never written again); none
// for a buffer without pixels. Any queue.
PLATFORM_EXPORT std::optional<Image> imageFromSampleBuffer(const SampleBuffer& sampleBuffer);

}  // namespace platform
