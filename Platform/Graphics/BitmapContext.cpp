/*
 * Draws images into 32-bit pixel memory through Cairo and hands the result out as images. A
 * context either owns its pixels, borrows writable ones from the caller, or reads ones kept alive
 * by an owner; that choice decides whether drawing is possible and whether an image shares the
 * pixels or copies them. Sharing owned pixels is copy-on-write: taking an image sets a flag, and
 * the next drawing moves the context to a fresh copy first.
 */
#include "Platform/Graphics/BitmapContext.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Platform/Graphics/CairoImage.h"

namespace platform {

struct BitmapContext::Impl {
    // Image contexts own `memory`; contexts over caller memory leave it empty.
    std::shared_ptr<std::uint8_t[]> memory;
    // Keeps read-only caller memory alive.
    std::shared_ptr<const void> owner;
    std::uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    std::size_t bytesPerRow = 0;
    double scale = 1.0;
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    // Set when an image shares `memory`: the next drawing copies it first.
    mutable bool shared = false;
    // Still all transparent: drawing over it equals copying, which Cairo does faster.
    bool pristine = false;

    // Runs before the members are destroyed, so the surface is gone before the pixel memory it
    // points into can be freed.
    ~Impl() { release(); }

    void release() {
        if (cr) cairo_destroy(cr);
        if (surface) cairo_surface_destroy(surface);
        cr = nullptr;
        surface = nullptr;
    }

    // Builds the surface and drawing context over the current data, so it must run again whenever
    // data moves. A surface that failed to be created passes its error on to the context, so the
    // one status check covers both.
    bool attach() {
        release();
        surface = cairo_image_surface_create_for_data(data, CAIRO_FORMAT_ARGB32, width, height,
                                                      static_cast<int>(bytesPerRow));
        cr = cairo_create(surface);
        if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) return false;
        // Points to pixels.
        cairo_scale(cr, scale, scale);
        return true;
    }

    // Must come before any use of cr in a drawing, since it may replace it. The images keep the
    // old block alive through their own references. The flag does not notice when they are gone,
    // so one copy is made even then.
    void prepareToDraw() {
        if (!shared) return;
        std::shared_ptr<std::uint8_t[]> copy(new std::uint8_t[bytesPerRow * height]);
        std::memcpy(copy.get(), data, bytesPerRow * height);
        memory = std::move(copy);
        data = memory.get();
        shared = false;
        attach();
    }
};

BitmapContext::BitmapContext(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
BitmapContext::BitmapContext(BitmapContext&&) noexcept = default;
BitmapContext& BitmapContext::operator=(BitmapContext&&) noexcept = default;
// Defined here, where Impl is complete, because deleting it through the unique_ptr needs the full
// type.
BitmapContext::~BitmapContext() = default;

std::optional<BitmapContext> BitmapContext::create(std::uint8_t* data, int width, int height, int bitsPerComponent,
                                                   std::size_t bytesPerRow, ColorSpace space, std::uint32_t bitmapInfo,
                                                   std::shared_ptr<const void> owner) {
    if (!data || width <= 0 || height <= 0 || bitsPerComponent != 8 || space != ColorSpace::deviceRGB ||
        bitmapInfo != (kBitmapByteOrder32Little | kImageAlphaPremultipliedFirst) ||
        bytesPerRow < static_cast<std::size_t>(width) * 4) {
        return std::nullopt;
    }
    auto impl = std::make_unique<Impl>();
    impl->data = data;
    impl->width = width;
    impl->height = height;
    impl->bytesPerRow = bytesPerRow;
    impl->owner = std::move(owner);
    // Cairo draws only into rows aligned to 4 bytes; such memory can still be read into an image.
    if (!impl->owner && bytesPerRow % 4 == 0 && !impl->attach()) return std::nullopt;
    return BitmapContext(std::move(impl));
}

std::optional<BitmapContext> BitmapContext::imageContext(double width, double height, bool opaque, double scale) {
    // The negated comparison also catches NaN; infinity needs its own test.
    if (!(scale > 0) || !std::isfinite(scale)) scale = 1.0;
    // Rounded up so that a partly covered pixel is kept: 10.5 points at scale 1 give 11 pixels.
    const double w = std::ceil(width * scale);
    const double h = std::ceil(height * scale);
    // Tested as doubles, before the casts to int, so a huge size cannot overflow; NaN fails the
    // comparisons and is refused as well.
    if (!(w >= 1 && h >= 1 && w <= Image::kMaxDecodeDimension && h <= Image::kMaxDecodeDimension &&
          w * h <= static_cast<double>(Image::kMaxDecodePixels))) {
        return std::nullopt;
    }
    auto impl = std::make_unique<Impl>();
    impl->width = static_cast<int>(w);
    impl->height = static_cast<int>(h);
    impl->bytesPerRow = static_cast<std::size_t>(cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, impl->width));
    impl->scale = scale;
    impl->memory.reset(new std::uint8_t[impl->bytesPerRow * impl->height]);
    impl->data = impl->memory.get();
    if (opaque) {
        auto* words = reinterpret_cast<std::uint32_t*>(impl->data);
        // Alpha 255 with zero colour in every pixel. Cairo's stride is a multiple of 4, so
        // dividing it by 4 loses nothing.
        std::fill(words, words + impl->bytesPerRow / 4 * impl->height, 0xFF000000u);
    } else {
        std::memset(impl->data, 0, impl->bytesPerRow * impl->height);
        impl->pristine = true;
    }
    if (!impl->attach()) return std::nullopt;
    return BitmapContext(std::move(impl));
}

void BitmapContext::drawImage(const Image& image, double x, double y, double width, double height) {
    Impl& d = *impl_;
    // Besides read-only contexts, cr is null for caller memory whose rows are not aligned to 4
    // bytes: drawing there does nothing, while makeImage still works.
    if (!d.cr || d.owner || !(width > 0) || !(height > 0)) return;
    d.prepareToDraw();
    detail::paintStretched(d.cr, image, x, y, width, height, d.scale, false, d.pristine);
    d.pristine = false;
}

std::optional<Image> BitmapContext::makeImage() const {
    const Impl& d = *impl_;
    // Cairo may hold back drawing, so it is flushed before the pixels are read directly.
    if (d.surface) cairo_surface_flush(d.surface);
    if (d.owner) {
        // The pointer shares ownership with the owner but points at the pixels, so the image keeps
        // the whole owner alive.
        return Image(d.width, d.height, d.bytesPerRow,
                     std::shared_ptr<const std::uint8_t>(d.owner, static_cast<const std::uint8_t*>(d.data)), d.scale);
    }
    // The caller may change or free this memory later, so the image gets its own pixels.
    if (!d.memory) return Image::copyOf(d.data, d.width, d.height, d.bytesPerRow, d.scale);
    d.shared = true;
    return Image(d.width, d.height, d.bytesPerRow, std::shared_ptr<const std::uint8_t>(d.memory, d.data), d.scale);
}

int BitmapContext::pixelWidth() const { return impl_->width; }
int BitmapContext::pixelHeight() const { return impl_->height; }
double BitmapContext::scale() const { return impl_->scale; }

}  // namespace platform
