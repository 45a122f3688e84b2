#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>

#include "Platform/Export.h"

namespace platform {

// What `SocketIOClient::emitWithAck` returns: nothing is sent until `timingOut` is called.
class PLATFORM_EXPORT OnAckCallback {
  public:
    // Called with the server's acknowledgement items, or with ["NO ACK"] at the time-out, or with
    // `kDisconnected` when the socket went first.
    using AckCallback = std::function<void(const nlohmann::json& items)>;
    using Sender = std::function<void(double seconds, AckCallback callback)>;

    // The items of a callback whose socket disconnected (or was removed, or its manager dropped)
    // before an answer came, or whose emit was dropped with no time-out: a discarded value, which no
    // acknowledgement can be (the server's items are always an array). It is neither an array nor
    // ["NO ACK"]; test it with `isDisconnected`.
    static inline const nlohmann::json kDisconnected = nlohmann::json(nlohmann::json::value_t::discarded);
    static bool isDisconnected(const nlohmann::json& items) { return items.is_discarded(); }

    // `sender` does the sending; test doubles pass their own.
    explicit OnAckCallback(Sender sender) : shared_(std::make_shared<Shared>(std::move(sender))) {}
    // A copy, and a move too (there is no other), shares the one emit: no object is ever left
    // without it.
    OnAckCallback(const OnAckCallback&) = default;
    OnAckCallback& operator=(const OnAckCallback&) = default;

    // Thread-safe. Sends the event; `callback` runs exactly once on the handler queue: with the
    // acknowledgement's items, with the single item "NO ACK" once `seconds` have passed (0: no
    // time-out), or with `kDisconnected` when the socket disconnects or is removed first, or when
    // the emit is dropped (its socket not connected, removed or let go) and has no time-out; a
    // dropped emit with a time-out gets "NO ACK" at it. An acknowledgement that comes after
    // any of these is dropped. Copies share one emit: only the first call, on any copy, sends; a
    // later call's `callback` is released unrun.
    void timingOut(double seconds, AckCallback callback) const {
        if (shared_->used.exchange(true)) return;
        if (auto sender = std::exchange(shared_->sender, nullptr)) sender(seconds, std::move(callback));
    }

  private:
    struct Shared {
        explicit Shared(Sender s) : sender(std::move(s)) {}
        std::atomic<bool> used{false};
        Sender sender;
    };
    std::shared_ptr<Shared> shared_;
};

}  // namespace platform
