#pragma once

#include <cmath>

#include "Platform/UI/Geometry.h"

namespace vivacore {

// True when a drawn view of `size` can be drawn: both sides finite, positive and no larger than any
// screen (a larger one would overflow the rasteriser's fixed-point coordinates).
inline bool isDrawableSize(platform::Size size) {
    constexpr double kMaxExtent = 1e6;
    auto ok = [](double v) { return std::isfinite(v) && v > 0 && v <= kMaxExtent; };
    return ok(size.width) && ok(size.height);
}

}  // namespace vivacore
