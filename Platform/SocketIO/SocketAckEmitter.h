#pragma once

#include "Platform/Export.h"

#include <atomic>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>

namespace platform {

// Answers a server event that asked for an acknowledgement. Copies share one answer: only the first
// `with` sends. A default emitter (the server asked for none) sends nothing.
class PLATFORM_EXPORT SocketAckEmitter {
  public:
    using Sender = std::function<void(nlohmann::json items)>;

    SocketAckEmitter() = default;
    // `sender` does the sending; test doubles pass their own.
    explicit SocketAckEmitter(Sender sender) : shared_(std::make_shared<Shared>(std::move(sender))) {}

    // Whether the server waits for an answer.
    bool expected() const { return shared_ != nullptr; }

    // Thread-safe. Sends `items` (a JSON array; binary values travel as attachments) once, when the
    // socket is still connected; later calls do nothing.
    void with(nlohmann::json items = nlohmann::json::array()) const {
        if (!shared_ || shared_->used.exchange(true)) return;
        if (!items.is_array()) items = nlohmann::json::array({std::move(items)});
        std::exchange(shared_->sender, nullptr)(std::move(items));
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
