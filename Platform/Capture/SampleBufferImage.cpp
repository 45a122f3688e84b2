/*
 * Wraps a frame's pixel buffer in a bitmap context and takes an image from it, holding the
 * buffer's lock meanwhile.
 */
#include "Platform/Capture/SampleBufferImage.h"

#include "Platform/Capture/PixelBuffer.h"
#include "Platform/Graphics/BitmapContext.h"

namespace platform {

std::optional<Image> imageFromSampleBuffer(const SampleBuffer& sampleBuffer) {
    const auto& pixelBuffer = sampleBuffer.imageBuffer();
    if (!pixelBuffer) return std::nullopt;
    using Lock = PixelBuffer::LockFlags;
    // Without the lock baseAddress would return null.
    pixelBuffer->lockBaseAddress(Lock::readOnly);
    // Alpha first in a little-endian 32-bit word lies in memory as B, G, R, A, the buffer's
    // layout.
    const auto context = BitmapContext::create(pixelBuffer->baseAddress(), pixelBuffer->width(), pixelBuffer->height(),
                                               8, pixelBuffer->bytesPerRow(), ColorSpace::deviceRGB,
                                               kBitmapByteOrder32Little | kImageAlphaPremultipliedFirst, pixelBuffer);
    std::optional<Image> image;
    if (context) image = context->makeImage();
    pixelBuffer->unlockBaseAddress(Lock::readOnly);
    return image;
}

}  // namespace platform
