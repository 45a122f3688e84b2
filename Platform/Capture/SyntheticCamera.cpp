/*
 * Draws a test picture computed wholly from the frame index and size, so no state is kept between
 * frames. renderFrame, which the device's thread calls, forwards to the static pattern, which can
 * also be called without a camera.
 */
#include "Platform/Capture/SyntheticCamera.h"

namespace platform {

std::shared_ptr<SyntheticCamera> SyntheticCamera::create(CaptureDeviceCapabilities capabilities) {
    return std::make_shared<SyntheticCamera>(std::move(capabilities));
}

SyntheticCamera::SyntheticCamera(CaptureDeviceCapabilities capabilities) : CaptureDevice(std::move(capabilities)) {}

// The device's thread calls renderFrame: it must end before this object goes.
SyntheticCamera::~SyntheticCamera() = default;

std::shared_ptr<PixelBuffer> SyntheticCamera::pattern(std::uint64_t index, int width, int height) {
    auto buffer = PixelBuffer::create(width, height);
    if (!buffer) return nullptr;
    // Bands shift 4 pixels a frame; three bands of 32 make 96, so they repeat every 24 frames.
    const int shift = static_cast<int>(index * 4);
    const int side = std::max(8, height / 4);
    // At 640 by 480 the side is 120 and the cycle 760 pixels, or 95 frames: index 0 starts at
    // -120, just out of sight, and index 15 at 0.
    const int squareX = static_cast<int>((index * 8) % static_cast<std::uint64_t>(width + side)) - side;
    const int squareY = (height - side) / 2;
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(buffer->mutableData() + y * buffer->bytesPerRow());
        for (int x = 0; x < width; ++x) {
            const std::uint32_t band = static_cast<std::uint32_t>((x + y + shift) / 32) % 3;
            const std::uint32_t r = band == 0 ? 200 : 40, g = band == 1 ? 180 : 50, b = band == 2 ? 220 : 60;
            row[x] = 0xFF000000u | (r << 16) | (g << 8) | b;
        }
        if (y >= squareY && y < squareY + side) {
            // The square may hang over either edge, so its span is clamped to the row.
            for (int x = std::max(0, squareX); x < std::min(width, squareX + side); ++x) row[x] = 0xFFFFFFFFu;
        }
    }
    return buffer;
}

std::shared_ptr<PixelBuffer> SyntheticCamera::renderFrame(std::uint64_t index, int width, int height) {
    return pattern(index, width, height);
}

}  // namespace platform
