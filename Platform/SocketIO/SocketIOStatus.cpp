/*
 * Converts statuses to their text and back, using `toString` for both directions so that the names
 * are spelled in one place.
 */
#include "Platform/SocketIO/SocketIOStatus.h"

namespace platform {

std::string toString(SocketIOStatus status) {
    switch (status) {
        case SocketIOStatus::notConnected:
            return "notConnected";
        case SocketIOStatus::disconnected:
            return "disconnected";
        case SocketIOStatus::connecting:
            return "connecting";
        case SocketIOStatus::connected:
            return "connected";
    }
    return "notConnected";
}

std::optional<SocketIOStatus> socketIOStatusFromItem(const nlohmann::json& item) {
    // `get_ref` below throws on another type, so a raw value such as 3 has to leave here.
    if (!item.is_string()) return std::nullopt;
    for (auto s : {SocketIOStatus::notConnected, SocketIOStatus::disconnected, SocketIOStatus::connecting,
                   SocketIOStatus::connected}) {
        // The match is exact, including case: "Connected" gives nothing.
        if (item.get_ref<const std::string&>() == toString(s)) return s;
    }
    return std::nullopt;
}

}  // namespace platform
