/*
 * Draws images through Cairo: an image's pixels are wrapped, not copied, in a source surface,
 * which is then painted scaled into a rectangle. Painting first repacks rows whose stride Cairo
 * would refuse, then changes the context's state between a save and a restore. Whether the pixels
 * must outlive the call decides if the surface takes a share in them.
 */
#include "Platform/Graphics/CairoImage.h"

#include <algorithm>
#include <memory>

namespace platform::detail {

cairo_surface_t* makeSourceSurface(const Image& image, bool keepPixels) {
    // Cairo only reads a source surface.
    cairo_surface_t* source =
        cairo_image_surface_create_for_data(const_cast<std::uint8_t*>(image.data()), CAIRO_FORMAT_ARGB32, image.width(),
                                            image.height(), static_cast<int>(image.bytesPerRow()));
    if (cairo_surface_status(source) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(source);
        return nullptr;
    }
    // The heap-held shared pointer is freed by Cairo along with the surface, so the pixels live as
    // long as any reference to it.
    if (keepPixels) {
        static cairo_user_data_key_t pixelsKey;
        auto* keep = new std::shared_ptr<const std::uint8_t>(image.pixels());
        cairo_surface_set_user_data(source, &pixelsKey, keep,
                                    [](void* p) { delete static_cast<std::shared_ptr<const std::uint8_t>*>(p); });
    }
    return source;
}

void paintStretched(cairo_t* cr, const Image& image, double x, double y, double width, double height,
                    double deviceScale, bool keepPixels, bool replace) {
    // Written as `!(width > 0)` so that a NaN size is refused too.
    if (image.width() <= 0 || image.height() <= 0 || !(width > 0) || !(height > 0)) return;
    std::optional<Image> aligned;
    const Image* picture = &image;
    if (image.bytesPerRow() % 4 != 0) {
        picture = &aligned.emplace(Image::copyOf(image.data(), image.width(), image.height(), image.bytesPerRow()));
        keepPixels = true;  // the copy dies with this call
    }
    cairo_surface_t* source = makeSourceSurface(*picture, keepPixels);
    if (!source) return;
    cairo_save(cr);
    cairo_rectangle(cr, x, y, width, height);
    // A padded pattern has no outer edge, so this clip alone confines the paint to the rectangle.
    cairo_clip(cr);
    cairo_translate(cr, x, y);
    cairo_scale(cr, width / picture->width(), height / picture->height());
    cairo_set_source_surface(cr, source, 0, 0);
    cairo_pattern_t* pattern = cairo_get_source(cr);
    // Image pixels per device pixel on the tighter axis: 4000 pixels across 500 units at scale 2
    // give 4.0, so the convolution filter.
    const double shrink =
        std::max(picture->width() / (width * deviceScale), picture->height() / (height * deviceScale));
    cairo_pattern_set_filter(pattern, shrink <= 2.0 ? CAIRO_FILTER_BILINEAR : CAIRO_FILTER_GOOD);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    if (replace) cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(source);
}

}  // namespace platform::detail
