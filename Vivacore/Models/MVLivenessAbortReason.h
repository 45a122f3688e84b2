#pragma once

#include "Vivacore/VivacoreExport.h"

#include <cstddef>
#include <functional>
#include <string>

namespace vivacore {

// Why a liveness session ended without success; reported to the host's abort requirement.
enum class MVLivenessAbortReason {
    userCanceled,
    livenessFailed,
    livenessTimeout,
    cannotOpenCamera,
    appGoesToBackground,
    serverError,
    connectionError,
};

// The case name: "userCanceled", ...
VIVACORE_EXPORT std::string description(MVLivenessAbortReason reason);

}  // namespace vivacore

template <>
struct std::hash<vivacore::MVLivenessAbortReason> {
    size_t operator()(vivacore::MVLivenessAbortReason r) const noexcept {
        return std::hash<int>()(static_cast<int>(r));
    }
};
