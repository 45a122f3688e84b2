#pragma once

#include "Platform/Export.h"

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "Platform/SocketIO/OnAckCallback.h"
#include "Platform/SocketIO/SocketAckEmitter.h"
#include "Platform/SocketIO/SocketAnyEvent.h"
#include "Platform/SocketIO/SocketIOStatus.h"

namespace platform {

namespace sio {
class SocketState;
}

// Received items never nest deeper than this many arrays and objects: a packet nested deeper is
// refused as malformed (it would exhaust the stack of whoever copies or prints it).
inline constexpr int kSocketIOMaxNestingDepth = 256;

// A socket: one namespace of a SocketManager's connection. Made by the manager (`defaultSocket()`).
//
// Every handler, acknowledgement callback, emit completion and time-out runs on the manager's handler
// queue, never under an internal lock; every method is thread-safe and never blocks on the network.
// Client events seen by `onAny` and `on`, with their items:
//   "statusChange" [status text, raw value]  (each status assignment: ["connected", 3], ...)
//   "connect" ["/", {"sid": ...}]             "disconnect" [reason]
//   "error" [text] or [CONNECT_ERROR object]  "ping" [] / "pong" []
//   "reconnect" [reason]   "reconnectAttempt" [attempts left, -1 - n when unlimited]
//   "websocketUpgrade" [{response headers}]
// Server events reach the handlers only while the socket is connected.
class PLATFORM_EXPORT SocketIOClient {
  public:
    using AnyHandler = std::function<void(const SocketAnyEvent& event)>;
    using EventHandler = std::function<void(const nlohmann::json& items)>;
    // A handler that may answer the event: `ack.expected()` when the server asked for an answer.
    using AckEventHandler = std::function<void(const nlohmann::json& items, const SocketAckEmitter& ack)>;
    using Completion = std::function<void()>;

    virtual ~SocketIOClient();
    SocketIOClient(const SocketIOClient&) = delete;
    SocketIOClient& operator=(const SocketIOClient&) = delete;

    // The namespace ("/").
    virtual std::string nsp() const;
    virtual SocketIOStatus status() const;

    // The one catch-all handler: every server event and every client event (a second call replaces it).
    virtual void onAny(AnyHandler handler);
    // Adds a handler for one event name (server or client event).
    virtual void on(const std::string& event, EventHandler handler);
    // Adds a handler for one event name that is given the means to acknowledge it.
    virtual void on(const std::string& event, AckEventHandler handler);

    // Sends `event` with `items` (a JSON array; binary values travel as attachments). `completion`
    // runs exactly once: after the packet has been written, or when it is dropped (not connected,
    // which also raises "error" ["Tried emitting when not connected"]; connection lost; teardown).
    virtual void emit(const std::string& event, nlohmann::json items = nlohmann::json::array(),
                      Completion completion = {});
    // Prepares an emit that asks for an acknowledgement; `timingOut` sends it.
    virtual OnAckCallback emitWithAck(const std::string& event, nlohmann::json items = nlohmann::json::array());

    // Joins the namespace, opening the manager's connection when needed. With `timeoutAfter` > 0 (in
    // seconds), `handler` runs once on the handler queue when the socket is still not connected at the
    // deadline (the socket then turns disconnected and leaves); never after `disconnect()`, a later
    // connect, `removeSocket` or the manager's end. `handler` is released as soon as the attempt is
    // decided. Does nothing when already connected, or once removed from its manager (or the manager
    // is gone). A namespace the server refuses raises "error" and turns disconnected; it is asked for
    // again only by the next `connect`.
    virtual void connect(double timeoutAfter = 0, std::function<void()> handler = {});
    // Leaves the namespace after the packets emitted before it have been written. A removed socket
    // has left already: its namespace is not left again (it may be a newer socket's).
    virtual void disconnect();

  protected:
    // For test doubles that override every method.
    SocketIOClient();

  private:
    friend class SocketManager;
    explicit SocketIOClient(std::shared_ptr<sio::SocketState> state);

    std::shared_ptr<sio::SocketState> state_;
};

}  // namespace platform
