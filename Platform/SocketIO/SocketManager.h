#pragma once

#include "Platform/Export.h"

#include <memory>
#include <string>

#include "Platform/SocketIO/SocketIOClient.h"
#include "Platform/SocketIO/SocketIOClientConfiguration.h"
#include "Platform/SocketIO/SocketIOStatus.h"

namespace platform {

class TaskQueue;
class URL;

namespace sio {
class IoThread;
class ManagerCore;
}  // namespace sio

// A client manager: one Engine.IO connection (WebSocket or HTTP long-polling, with TLS always
// verified) to a server, shared by its sockets, with reconnection.
//
// Threads: each manager runs its network I/O on a thread of its own; the public methods are
// thread-safe, and every callback runs on the handler queue (the handleQueue option; default the main
// queue). Destroying the manager never blocks: it stops every delivery to its sockets, and its
// thread closes the connection (writing what is queued for up to a second), completes every emit still
// queued, then ends and frees itself. It may be dropped from inside one of its callbacks. The
// connection also closes when no socket is connected or connecting any more.
class PLATFORM_EXPORT SocketManager {
  public:
    // Uses the URL's scheme, host and port; the path option (default "/socket.io/") gives the path.
    explicit SocketManager(const URL& socketURL, SocketIOClientConfiguration config = {});
    virtual ~SocketManager();
    SocketManager(const SocketManager&) = delete;
    SocketManager& operator=(const SocketManager&) = delete;

    // The socket of the namespace "/", made on first use and kept until removed.
    virtual std::shared_ptr<SocketIOClient> defaultSocket();
    // The socket of `nsp`, made on first use.
    virtual std::shared_ptr<SocketIOClient> socket(const std::string& nsp);
    // Stops routing packets and events to `socket` (nothing is delivered to it from now on), leaves
    // its namespace (the server drops that socket) and returns it; a later `defaultSocket()` makes a
    // new one, which joins the namespace anew when connected.
    virtual std::shared_ptr<SocketIOClient> removeSocket(const std::shared_ptr<SocketIOClient>& socket);

    virtual bool reconnects() const;
    // Off: a lost connection is not tried again and a pending attempt is cancelled.
    virtual void setReconnects(bool on);

    // The connection's status.
    virtual SocketIOStatus status() const;
    virtual std::shared_ptr<TaskQueue> handleQueue() const;
    // The options as applied (secure and path settled).
    virtual const SocketIOClientConfiguration& config() const;

    // Closes the connection; sockets turn disconnected. Connecting a socket opens it again.
    virtual void disconnect();

  protected:
    // For test doubles that override every method.
    SocketManager();

  private:
    struct Sockets;
    SocketIOClientConfiguration config_;
    std::unique_ptr<sio::IoThread> io_;
    std::shared_ptr<sio::ManagerCore> core_;
    std::unique_ptr<Sockets> sockets_;
};

}  // namespace platform
