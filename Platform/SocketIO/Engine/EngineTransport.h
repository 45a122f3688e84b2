#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "Platform/SocketIO/Engine/EnginePacket.h"
#include "Platform/SocketIO/Engine/EngineSession.h"
#include "Platform/SocketIO/Engine/IoThread.h"

namespace platform::sio {

class EngineTransport;

// What a transport tells its session. I/O thread.
class EngineTransportDelegate {
  public:
    virtual ~EngineTransportDelegate() = default;
    virtual void transportDidOpen(EngineTransport* t, const nlohmann::json& headers) = 0;
    virtual void transportDidReceive(EngineTransport* t, EnginePacket packet) = 0;
    // Ready for the next `send`.
    virtual void transportDidDrain(EngineTransport* t) = 0;
    // The transport is gone; `clean` when the server closed it in order.
    virtual void transportDidFail(EngineTransport* t, const std::string& error, bool clean) = 0;
};

// One Engine.IO transport (WebSocket or long-polling) on the IoThread; every method runs there and
// checks it in debug builds. At most one request (or write) per direction is in flight. After
// `detach` or `close` it calls its delegate no more.
class EngineTransport {
  public:
    virtual ~EngineTransport() = default;
    virtual void open() = 0;
    // One batch at a time: the next after `transportDidDrain`. `written` runs when it is on the wire.
    virtual void send(std::vector<EnginePacket> packets, std::function<void()> written) = 0;
    // The server's handshake: its sid goes with every later request, its ping times bound a long poll.
    virtual void setHandshake(const EngineHandshake& handshake) = 0;
    // Stops receiving requests (polling: no new long poll); `paused` (if any) runs once no request of
    // either direction is in flight. Sending goes on. A later `pause` replaces `paused`.
    virtual void pause(std::function<void()> paused) = 0;
    // Receives again after `pause`, and reports a drain when no send is in flight.
    virtual void resume() = 0;
    virtual void close(std::function<void()> closed) = 0;
    virtual void detach() = 0;
    virtual bool isPolling() const = 0;
};

// `sid` empty: a new session (WebSocket only); otherwise the probe of an upgrade.
std::shared_ptr<EngineTransport> makeWebSocketTransport(const IoThread& io, const EngineSettings& s,
                                                        const std::string& sid, EngineTransportDelegate* d);
std::shared_ptr<EngineTransport> makePollingTransport(const IoThread& io, const EngineSettings& s,
                                                      EngineTransportDelegate* d);

// "host:port" of the Host header.
std::string hostHeader(const EngineSettings& s);
// The request target: path, transport, query and sid.
std::string requestTarget(const EngineSettings& s, const char* transport, const std::string& sid);
// What a transport reports for an HTTP answer that refused it (a poll, a POST or the WebSocket
// handshake): the server's `message` when the body is JSON with one (Engine.IO's errors are), else
// "HTTP status <status>".
std::string httpErrorText(unsigned status, const std::string& body);

}  // namespace platform::sio
