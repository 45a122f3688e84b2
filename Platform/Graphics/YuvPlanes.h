#pragma once

#include "Platform/Export.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "Platform/Graphics/Image.h"

namespace platform {

// A picture as 8-bit YUV 4:2:0 planes (JPEG's YCbCr, full range): a Y plane of width by height and Cb
// and Cr planes of half the width and height, rounded up. A frame converted once can be encoded at
// its size and halved for a smaller copy without going back to BGRA. Immutable; copies share the
// memory; thread-safe to read from any thread.
class PLATFORM_EXPORT YuvPlanes {
  public:
    enum Plane { y = 0, cb = 1, cr = 2 };

    // The image's colours as planes (see `bgraToYuv420`), alpha ignored as `Image::jpegData` ignores
    // it (colours as if composited over black); none when there is no memory for them.
    static std::optional<YuvPlanes> fromImage(const Image& image);

    // Each plane shrunk 2x by a 2x2 box filter (the mean of each 2x2 block, rounded), to half the width
    // and height rounded up; an odd last column or row is averaged with itself. The picture halves as
    // its BGRA pixels would under a 2x2 box, up to rounding. None when there is no memory for them.
    std::optional<YuvPlanes> halved() const;

    // Baseline JPEG file bytes at `compressionQuality` in 0..1 (clamped), 4:2:0, straight from the
    // planes: the picture of the file `Image::jpegData` makes, up to the rounding of the colour
    // conversion. None when encoding fails.
    std::optional<Bytes> jpegData(double compressionQuality) const;

    int width() const { return width_; }
    int height() const { return height_; }
    int planeWidth(Plane p) const { return p == y ? width_ : (width_ + 1) / 2; }
    int planeHeight(Plane p) const { return p == y ? height_ : (height_ + 1) / 2; }
    // Rows of a plane are its width apart.
    const std::uint8_t* plane(Plane p) const { return memory_.get() + offset(p); }

  private:
    YuvPlanes(int width, int height);
    std::size_t offset(Plane p) const;
    std::uint8_t* mutablePlane(Plane p) { return memory_.get() + offset(p); }

    int width_;
    int height_;
    std::shared_ptr<std::uint8_t[]> memory_;
};

// Converts `height` rows of `width` BGRA pixels (rows `bytesPerRow` apart, alpha ignored) to JPEG's
// full-range YCbCr 4:2:0: `y` gets width by height samples, `cb` and `cr` (width + 1) / 2 by
// (height + 1) / 2, rows as wide as the plane. Each chroma sample is the chroma of its 2x2 block's
// mean colour (an odd last column or row repeated); every sample within 1 of the exact conversion.
PLATFORM_EXPORT void bgraToYuv420(const std::uint8_t* bgra, int width, int height, std::size_t bytesPerRow, std::uint8_t* y,
                  std::uint8_t* cb, std::uint8_t* cr);

// Shrinks one 8-bit plane 2x by a 2x2 box: `dst` gets (width + 1) / 2 by (height + 1) / 2 samples,
// each the rounded mean of its block; an odd last column or row counts twice.
PLATFORM_EXPORT void halvePlane(const std::uint8_t* src, int width, int height, std::size_t srcStride, std::uint8_t* dst,
                std::size_t dstStride);

}  // namespace platform
