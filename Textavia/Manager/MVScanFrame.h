#pragma once

#include <optional>

#include "Platform/Capture/SampleBuffer.h"
#include "Platform/Capture/SampleBufferImage.h"
#include "Platform/Graphics/Image.h"

namespace textavia {

// The JPEG quality of every frame sent to the document server.
inline constexpr double kScanFrameJPEGQuality = 0.68;

using platform::imageFromSampleBuffer;

// One frame as the engine sends it: the full frame converted once and encoded as JPEG at 0.68. None
// when it cannot be converted or encoded. Thread-safe; the frame path a benchmark measures.
std::optional<platform::Bytes> scanFrameJPEG(const platform::SampleBuffer& sampleBuffer);

}  // namespace textavia
