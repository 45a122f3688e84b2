#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "Platform/SocketIO/Engine/EnginePacket.h"
#include "Platform/SocketIO/Engine/IoThread.h"

namespace platform::sio {

// Where and how an Engine.IO session connects.
struct EngineSettings {
    bool secure = false;
    std::string host;
    uint16_t port = 80;
    std::string path = "/socket.io/";  // always ends in "/"
    std::string query;                 // percent-encoded parameters after "transport=..." (with EIO=4)
    std::vector<std::pair<std::string, std::string>> headers;  // Cookie and extra headers
    bool forcePolling = false;
    bool forceWebsockets = false;
    bool compress = false;
    // From `open()` until the server's open packet; then the session fails with "Connection timed out".
    // This, the close deadline and the heartbeat read the platform clock.
    std::chrono::milliseconds openTimeout{20000};
    // From `close()` until the transport is closed; then it is cut.
    std::chrono::milliseconds closeTimeout{10000};
    std::function<void(const std::string&)> log;  // empty: no logging
};

// An Engine.IO v4 client session over long-polling, WebSocket, or polling upgraded to WebSocket.
// Every method and every delegate call runs on the IoThread (checked in debug builds). The state
// machine behind it is in Session.h.
class EngineSession {
  public:
    class Delegate {
      public:
        virtual ~Delegate() = default;
        virtual void engineDidOpen(const EngineHandshake& handshake) = 0;
        // A message packet (text or binary).
        virtual void engineDidReceive(EnginePacket packet) = 0;
        // A transport failure; `engineDidClose` follows.
        virtual void engineDidError(const std::string& error) = 0;
        // Once per session, unless `close()` came first.
        virtual void engineDidClose(const std::string& reason) = 0;
        virtual void engineDidPing() = 0;
        virtual void engineDidPong() = 0;
        virtual void engineDidUpgrade(const nlohmann::json& headers) = 0;
    };

    // `delegate` must stay valid until `close()` or `engineDidClose`.
    static std::shared_ptr<EngineSession> make(const IoThread& io, EngineSettings settings, Delegate* delegate);
    // How a manager makes its sessions (tests pass a scripted one).
    using Factory = std::function<std::shared_ptr<EngineSession>(const IoThread&, EngineSettings, Delegate*)>;
    virtual ~EngineSession() = default;

    virtual void open() = 0;
    // Queues `packets` in order; `written` runs once all of them have been handed to the network.
    // Dropped packets (session closed or failed) drop `written` without calling it: when the session
    // ends, every queued `written` is released at once.
    virtual void send(std::vector<EnginePacket> packets, std::function<void()> written) = 0;
    // Writes what is queued, then a close packet, then closes the transport and calls `closed` (also
    // when the transport fails meanwhile or `closeTimeout` passes). No delegate call follows. The
    // session keeps itself alive until then; the caller may drop it at once.
    virtual void close(std::function<void()> closed) = 0;
    virtual bool isOpen() const = 0;
};

}  // namespace platform::sio
