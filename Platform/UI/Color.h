#pragma once

#include "Platform/Export.h"

namespace platform {

// A colour of four single-precision components (red, green, blue, alpha), each from 0 to 1, not
// premultiplied.
struct PLATFORM_EXPORT Color {
    float red = 0;
    float green = 0;
    float blue = 0;
    float alpha = 1;

    static constexpr Color white() { return {1, 1, 1, 1}; }
    static constexpr Color black() { return {0, 0, 0, 1}; }
    static constexpr Color clear() { return {0, 0, 0, 0}; }

    constexpr Color withAlpha(float a) const { return {red, green, blue, a}; }

    // The fill and stroke colour of the current graphics context (see GraphicsContext::current()).
    void setFill() const;
    void setStroke() const;
    void set() const;

    bool operator==(const Color&) const = default;
};

}  // namespace platform
