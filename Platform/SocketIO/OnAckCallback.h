#pragma once

#include "Platform/Export.h"

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>

namespace platform {

// What `SocketIOClient::emitWithAck` returns: nothing is sent until `timingOut` is called.
class PLATFORM_EXPORT OnAckCallback {
  public:
    // Called with the server's acknowledgement items, or with ["NO ACK"] at the time-out, or with
    // `kDisconnected` when the socket went first.
    using AckCallback = std::function<void(const nlohmann::json& items)>;
    using Sender = std::function<void(double seconds, AckCallback callback)>;

    // The items of a callback whose socket disconnected (or was removed, or its manager dropped)
    // before an answer came: a discarded value, which no acknowledgement can be (the server's items
    // are always an array). It is neither an array nor ["NO ACK"]; test it with `isDisconnected`.
    static inline const nlohmann::json kDisconnected = nlohmann::json(nlohmann::json::value_t::discarded);
    static bool isDisconnected(const nlohmann::json& items) { return items.is_discarded(); }

    // `sender` does the sending; test doubles pass their own.
    explicit OnAckCallback(Sender sender) : sender_(std::move(sender)) {}

    // Thread-safe. Sends the event; `callback` runs exactly once on the handler queue: with the
    // acknowledgement's items, with the single item "NO ACK" once `seconds` have passed (0: no
    // time-out), or with `kDisconnected` when the socket disconnects or is removed first. An
    // acknowledgement that comes after any of these is dropped. Only the first call sends.
    void timingOut(double seconds, AckCallback callback) {
        if (auto sender = std::exchange(sender_, nullptr)) sender(seconds, std::move(callback));
    }

  private:
    Sender sender_;
};

}  // namespace platform
