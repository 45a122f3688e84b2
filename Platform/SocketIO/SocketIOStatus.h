#pragma once

#include "Platform/Export.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace platform {

// The state of a socket (one namespace) and of a manager's connection. The raw values are those the
// "statusChange" client event carries as its second item.
enum class SocketIOStatus { notConnected = 0, disconnected = 1, connecting = 2, connected = 3 };

// "notConnected", "disconnected", "connecting" or "connected".
PLATFORM_EXPORT std::string toString(SocketIOStatus status);

// The status that item 0 of a "statusChange" event names (its text form), or nothing for any other item.
PLATFORM_EXPORT std::optional<SocketIOStatus> socketIOStatusFromItem(const nlohmann::json& item);

}  // namespace platform
