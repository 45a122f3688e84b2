#pragma once

#include "Platform/Base/Export.h"

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>

namespace platform {

// What `SocketIOClient::emitWithAck` returns: nothing is sent until `timingOut` is called.
class PLATFORM_EXPORT OnAckCallback {
  public:
    // Called with the server's acknowledgement items, or with ["NO ACK"] at the time-out.
    using AckCallback = std::function<void(const nlohmann::json& items)>;
    using Sender = std::function<void(double seconds, AckCallback callback)>;

    // `sender` does the sending; test doubles pass their own.
    explicit OnAckCallback(Sender sender) : sender_(std::move(sender)) {}

    // Thread-safe. Sends the event; `callback` runs exactly once on the handler queue: with the
    // acknowledgement's items, or with the single item "NO ACK" once `seconds` have passed (0: no
    // time-out). An acknowledgement that comes after the time-out is dropped. Only the first call
    // sends.
    void timingOut(double seconds, AckCallback callback) {
        if (auto sender = std::exchange(sender_, nullptr)) sender(seconds, std::move(callback));
    }

  private:
    Sender sender_;
};

}  // namespace platform
