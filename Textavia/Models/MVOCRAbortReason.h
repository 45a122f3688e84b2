#pragma once

#include "Textavia/TextaviaExport.h"

#include <cstddef>
#include <functional>
#include <string>

namespace textavia {

// Why a scan session ended without success; reported to the host's abort requirement.
enum class MVOCRAbortReason {
    userCanceled,
    appGoesToBackground,
    cannotOpenCamera,
    serverError,
    connectionError,
    sessionTimeout,
};

// The case name: "userCanceled", ...
TEXTAVIA_EXPORT std::string description(MVOCRAbortReason reason);

}  // namespace textavia

template <>
struct std::hash<textavia::MVOCRAbortReason> {
    size_t operator()(textavia::MVOCRAbortReason r) const noexcept { return std::hash<int>()(static_cast<int>(r)); }
};
