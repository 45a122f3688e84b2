#pragma once

// Internal to libplatform: the JSON behind an InterfaceValue.
#include <nlohmann/json.hpp>

#include "Platform/UI/InterfaceValue.h"

namespace platform {

struct InterfaceValue::Impl {
    nlohmann::json value;
};

}  // namespace platform
