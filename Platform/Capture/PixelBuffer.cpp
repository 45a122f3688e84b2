/*
 * Owns a frame's zero-filled pixel memory and counts locks, which decide whether baseAddress hands
 * out the pointer.
 */
#include "Platform/Capture/PixelBuffer.h"

#include <cassert>

namespace platform {

namespace {
// With packed rows this caps a buffer at 65536 * 16384 bytes, 1 GiB.
constexpr int kMaxDimension = 16384;
}

PixelBuffer::PixelBuffer(int width, int height, std::size_t bytesPerRow)
    : width_(width), height_(height), bytesPerRow_(bytesPerRow), memory_(new std::uint8_t[bytesPerRow * height]()) {}

std::shared_ptr<PixelBuffer> PixelBuffer::create(int width, int height, std::size_t bytesPerRow) {
    if (width <= 0 || height <= 0 || width > kMaxDimension || height > kMaxDimension) return nullptr;
    const std::size_t packed = static_cast<std::size_t>(width) * 4;
    // For width 100, a request of 0 becomes 400, while 512 is kept as padding.
    if (bytesPerRow < packed) bytesPerRow = packed;
    return std::make_shared<PixelBuffer>(width, height, bytesPerRow);
}

bool PixelBuffer::lockBaseAddress(LockFlags) {
    lockCount_.fetch_add(1);
    return true;
}

void PixelBuffer::unlockBaseAddress(LockFlags) {
    // fetch_sub returns the count before the decrement, so the last valid unlock sees 1.
    [[maybe_unused]] const int before = lockCount_.fetch_sub(1);
    assert(before > 0 && "unlock without lock");
}

std::uint8_t* PixelBuffer::baseAddress() const { return lockCount_.load() > 0 ? memory_.get() : nullptr; }

}  // namespace platform
