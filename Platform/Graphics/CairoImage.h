#pragma once

// Internal to the platform: drawing an Image through Cairo, shared by the bitmap contexts and the
// view toolkit's graphics context.

#include <cairo.h>

#include "Platform/Graphics/Image.h"

namespace platform::detail {

// A Cairo source surface over the image's pixels (never written). With `keepPixels` the surface
// holds a reference to them, for recordings that outlive the call. Rows must be 4-byte aligned
// (Cairo's stride rule); null when Cairo refuses the surface.
cairo_surface_t* makeSourceSurface(const Image& image, bool keepPixels);

// Paints `image` stretched into the rectangle (x, y, width, height) of `cr`'s user space, whose
// device has `deviceScale` pixels per unit. Bilinear sampling up to a 2x shrink (exact there, and
// several times faster), Cairo's convolution filter beyond; edge pixels are repeated so a stretched
// picture does not fade at its border. With `replace`, the rectangle's old content is not blended.
void paintStretched(cairo_t* cr, const Image& image, double x, double y, double width, double height,
                    double deviceScale, bool keepPixels, bool replace = false);

}  // namespace platform::detail
