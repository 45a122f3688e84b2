#pragma once

#include "Platform/Export.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "Platform/Graphics/Image.h"

namespace platform {

enum class ColorSpace { deviceRGB };

// Bitmap information: byte order and alpha placement of 32-bit pixels.
inline constexpr std::uint32_t kImageAlphaPremultipliedFirst = 2;
inline constexpr std::uint32_t kBitmapByteOrder32Little = 0x2000;

// A drawing target over 32-bit BGRA premultiplied pixels, either over memory the caller owns (a
// bitmap context over a pixel buffer) or over its own memory (an image context of a size in points at
// a scale). Origin at the top left, y growing downwards, units in points. One thread at a time.
class PLATFORM_EXPORT BitmapContext {
  public:
    // A context over `data`, which must outlive it. Only 8 bits per component in the device RGB space
    // with 32-bit little-endian pixels and premultiplied alpha first (0x2002: BGRA as it lies in
    // memory) are supported; anything else, a null pointer, non-positive sizes or `bytesPerRow` below
    // width * 4 give no context.
    // With an `owner` that keeps `data` alive and unchanged for its whole life (a delivered camera
    // frame's pixel buffer), the context is read-only and `makeImage` shares the memory instead of
    // copying it, so the image holds the owner.
    static std::optional<BitmapContext> create(std::uint8_t* data, int width, int height, int bitsPerComponent,
                                               std::size_t bytesPerRow, ColorSpace space, std::uint32_t bitmapInfo,
                                               std::shared_ptr<const void> owner = nullptr);

    // An image context of `width` by `height` points at `scale` pixels per point (a scale of 0 or less
    // means 1), cleared to transparent, or to opaque black when `opaque`. None when the pixel size is
    // empty or beyond the decoder's limits.
    static std::optional<BitmapContext> imageContext(double width, double height, bool opaque, double scale);

    BitmapContext(BitmapContext&&) noexcept;
    BitmapContext& operator=(BitmapContext&&) noexcept;
    ~BitmapContext();

    // Draws `image` stretched to fill the rectangle (in points), composited over what is there. Does
    // nothing in a read-only context.
    void drawImage(const Image& image, double x, double y, double width, double height);

    // The context's pixels as an image at the context's scale. A context over caller memory copies
    // them (unless read-only, see `create`); an image context shares its memory with the image until
    // it is drawn into again.
    std::optional<Image> makeImage() const;

    int pixelWidth() const;
    int pixelHeight() const;
    double scale() const;

  private:
    struct Impl;
    explicit BitmapContext(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
