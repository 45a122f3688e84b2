#pragma once

#include "Platform/Export.h"

#include <nlohmann/json.hpp>
#include <string>

namespace platform {

// One event as the catch-all handler sees it: a server event or one of the client's own events.
struct PLATFORM_EXPORT SocketAnyEvent {
    std::string event;
    // Always a JSON array; binary attachments are binary values.
    nlohmann::json items = nlohmann::json::array();
};

}  // namespace platform
