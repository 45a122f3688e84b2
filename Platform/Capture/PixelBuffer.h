#pragma once

#include "Platform/Export.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform {

// Four-character code of 32-bit BGRA pixels ("BGRA").
inline constexpr std::uint32_t kPixelFormatType_32BGRA = 0x42475241;

// A frame's pixel memory: `height` rows of `bytesPerRow` bytes of 32-bit BGRA (premultiplied; camera
// frames are opaque). The base address is readable only between lock and unlock; locks nest and may be
// taken from several threads. The camera writes a buffer before it is delivered and never afterwards.
class PLATFORM_EXPORT PixelBuffer {
public:
    enum class LockFlags { none, readOnly };

    // A buffer of `width` by `height` pixels, rows `bytesPerRow` apart (width * 4 when 0 or too small),
    // cleared to zero. None for non-positive or oversize dimensions.
    static std::shared_ptr<PixelBuffer> create(int width, int height, std::size_t bytesPerRow = 0);

    // Always succeeds for a valid buffer; returns true.
    bool lockBaseAddress(LockFlags flags);
    void unlockBaseAddress(LockFlags flags);
    // The first byte of the first row while locked; null while not locked.
    std::uint8_t* baseAddress() const;

    int width() const { return width_; }
    int height() const { return height_; }
    std::size_t bytesPerRow() const { return bytesPerRow_; }
    std::uint32_t pixelFormatType() const { return kPixelFormatType_32BGRA; }

    // The memory regardless of locking, for the producer that fills the buffer.
    std::uint8_t* mutableData() { return memory_.get(); }
    const std::uint8_t* data() const { return memory_.get(); }

    PixelBuffer(int width, int height, std::size_t bytesPerRow);

private:
    int width_;
    int height_;
    std::size_t bytesPerRow_;
    std::unique_ptr<std::uint8_t[]> memory_;
    std::atomic<int> lockCount_{0};
};

}  // namespace platform
