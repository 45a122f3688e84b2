#pragma once

#include <optional>

namespace vivacore {

// The direction of a target update. The server may also send 3 and 4, which name no target of their
// own but are passed on like the others.
enum class MVLivenessTarget {
    center = 0,
    left = 1,
    right = 2,
    noTarget3 = 3,
    noTarget4 = 4,
};

// The target of a "direction" value, or nothing outside 0 to 4.
inline std::optional<MVLivenessTarget> makeLivenessTarget(long long direction) {
    if (direction < 0 || direction > 4) return std::nullopt;
    return static_cast<MVLivenessTarget>(direction);
}

}  // namespace vivacore
