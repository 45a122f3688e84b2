/*
 * Turns a camera sample buffer into JPEG bytes, returning early when no image can be made.
 */
#include "Textavia/Manager/MVScanFrame.h"

namespace textavia {

std::optional<platform::Bytes> scanFrameJPEG(const platform::SampleBuffer& sampleBuffer) {
    const auto image = imageFromSampleBuffer(sampleBuffer);
    if (!image) return std::nullopt;
    return image->jpegData(kScanFrameJPEGQuality);
}

}  // namespace textavia
