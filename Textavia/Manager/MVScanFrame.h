#pragma once

#include <optional>

#include "Platform/Capture/SampleBuffer.h"
#include "Platform/Graphics/Image.h"

namespace textavia {

// The JPEG quality of every frame sent to the document server.
inline constexpr double kScanFrameJPEGQuality = 0.68;

// The frame's pixels as an image (scale 1, orientation up), read through a bitmap context over the
// pixel buffer's memory, which the image shares; none for a buffer without pixels.
std::optional<platform::Image> imageFromSampleBuffer(const platform::SampleBuffer& sampleBuffer);

// One frame as the engine sends it: the full frame converted once and encoded as JPEG at 0.68. None
// when it cannot be converted or encoded. Thread-safe; the frame path a benchmark measures.
std::optional<platform::Bytes> scanFrameJPEG(const platform::SampleBuffer& sampleBuffer);

}  // namespace textavia
