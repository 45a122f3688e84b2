#include "Textavia/Manager/MVScanFrame.h"

#include "Platform/Capture/PixelBuffer.h"
#include "Platform/Graphics/BitmapContext.h"

namespace textavia {

std::optional<platform::Image> imageFromSampleBuffer(const platform::SampleBuffer& sampleBuffer) {
    const auto& pixelBuffer = sampleBuffer.imageBuffer();
    if (!pixelBuffer) return std::nullopt;
    using Lock = platform::PixelBuffer::LockFlags;
    pixelBuffer->lockBaseAddress(Lock::readOnly);
    const auto context = platform::BitmapContext::create(
        pixelBuffer->baseAddress(), pixelBuffer->width(), pixelBuffer->height(), 8, pixelBuffer->bytesPerRow(),
        platform::ColorSpace::deviceRGB, platform::kBitmapByteOrder32Little | platform::kImageAlphaPremultipliedFirst,
        pixelBuffer);  // a delivered frame never changes: the image shares its memory
    std::optional<platform::Image> image;
    if (context) image = context->makeImage();
    pixelBuffer->unlockBaseAddress(Lock::readOnly);
    return image;
}

std::optional<platform::Bytes> scanFrameJPEG(const platform::SampleBuffer& sampleBuffer) {
    const auto image = imageFromSampleBuffer(sampleBuffer);
    if (!image) return std::nullopt;
    return image->jpegData(kScanFrameJPEGQuality);
}

}  // namespace textavia
