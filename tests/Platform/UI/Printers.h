#pragma once

#include <ostream>

#include "Platform/UI/Color.h"
#include "Platform/UI/Geometry.h"

// Readable failure messages for the toolkit's value types.
namespace platform {
inline void PrintTo(const Rect& r, std::ostream* os) {
    *os << "(" << r.x() << ", " << r.y() << ", " << r.width() << ", " << r.height() << ")";
}
inline void PrintTo(const Color& c, std::ostream* os) {
    *os << "rgba(" << c.red << ", " << c.green << ", " << c.blue << ", " << c.alpha << ")";
}
}  // namespace platform
