#pragma once

// Internal to libplatform: the Cairo state behind a GraphicsContext.
#include <cairo.h>

#include <vector>

#include "Platform/UI/GraphicsContext.h"

namespace platform {

struct GraphicsContext::Impl {
    cairo_surface_t* surface = nullptr;  // owned
    cairo_t* cr = nullptr;               // owned
    Size size;
    double scale = 1;
    Color fill = Color::black();
    Color stroke = Color::black();
    std::vector<double> groupAlphas;

    Impl(cairo_surface_t* s, Size sz, double sc);
    ~Impl();
};

// Adds `path` to `cr` as its current path.
void appendCairoPath(cairo_t* cr, const BezierPath& path);

}  // namespace platform
