#pragma once

#include "Platform/Export.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace platform {

// Encoded bytes (a JPEG or PNG file); the same container the Socket.IO client sends as binary data.
using Bytes = std::vector<std::uint8_t>;

// An immutable bitmap: `height` rows of `bytesPerRow` bytes, each pixel 32-bit BGRA with premultiplied
// alpha (B, G, R, A in memory: Cairo's ARGB32 on a little-endian machine, and what a camera delivers
// as "BGRA"). Copies share the pixel memory, so passing images around costs no pixel copy. Thread-safe
// to read from any thread. Orientation is always up.
class PLATFORM_EXPORT Image {
  public:
    enum class Orientation { up };

    // Limits of `decode`: larger inputs give no image, before any pixel memory is taken.
    static constexpr std::size_t kMaxDecodeBytes = 32u << 20;
    static constexpr int kMaxDecodeDimension = 8192;
    static constexpr std::int64_t kMaxDecodePixels = 32'000'000;

    // Adopts `pixels`, which must hold `height` rows of `bytesPerRow` (>= width * 4) bytes and must not
    // change afterwards. `scale` is pixels per point.
    Image(int width, int height, std::size_t bytesPerRow, std::shared_ptr<const std::uint8_t> pixels,
          double scale = 1.0);

    // Copies `height` rows of `width` BGRA pixels from memory whose rows are `bytesPerRow` apart into
    // tightly packed rows (bytes per row = width * 4).
    static Image copyOf(const std::uint8_t* bgra, int width, int height, std::size_t bytesPerRow, double scale = 1.0);

    // An image of any format the platform reads (JPEG, PNG), or none when the bytes are empty, corrupt,
    // truncated, of another format or beyond the limits above. Never exits the process.
    static std::optional<Image> decode(std::span<const std::uint8_t> bytes, double scale = 1.0);

    // The width and height in pixels that the header of a JPEG or PNG states, read without decoding
    // and whatever the limits above: it tells a picture too large to decode from bytes that are none.
    // None for another format or a header that does not parse.
    struct PixelSize {
        std::int64_t width = 0;
        std::int64_t height = 0;
    };
    static std::optional<PixelSize> headerSize(std::span<const std::uint8_t> bytes);

    // Baseline JPEG file bytes at `compressionQuality` in 0..1 (clamped), 4:2:0 chroma, alpha ignored
    // (colours as if composited over black), encoded from the image's YUV planes. None when encoding
    // fails.
    std::optional<Bytes> jpegData(double compressionQuality) const;
    // PNG file bytes (with alpha), or none.
    std::optional<Bytes> pngData() const;

    int width() const { return width_; }    // pixels
    int height() const { return height_; }  // pixels
    std::size_t bytesPerRow() const { return bytesPerRow_; }
    double scale() const { return scale_; }
    // The size in points: pixels divided by scale.
    double pointWidth() const { return width_ / scale_; }
    double pointHeight() const { return height_ / scale_; }
    Orientation orientation() const { return Orientation::up; }

    const std::uint8_t* data() const { return pixels_.get(); }
    const std::shared_ptr<const std::uint8_t>& pixels() const { return pixels_; }

    // The pixel at (x, y) as the little-endian word 0xAARRGGBB (premultiplied), 0 outside the image.
    std::uint32_t pixelAt(int x, int y) const;

  private:
    int width_;
    int height_;
    std::size_t bytesPerRow_;
    double scale_;
    std::shared_ptr<const std::uint8_t> pixels_;
};

}  // namespace platform
