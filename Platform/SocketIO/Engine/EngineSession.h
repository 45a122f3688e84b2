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

namespace platform::sio {

// The network thread of one manager: runs every transport, session and timer of it. Tasks run in the
// order posted. A handle: copies share the one thread. The thread ends through `finish()` (from the
// thread) or `retire()`; it then drops every pending task on itself and frees itself, so nobody ever
// waits for it.
class IoThread {
  public:
    IoThread();

    // Thread-safe. Tasks posted after the thread ended are destroyed without running.
    void post(std::function<void()> task) const;
    // Runs `task` on this thread after `delay` (real time). The returned function cancels it (the task
    // is released at once); call it on this thread only.
    std::function<void()> postAfter(std::chrono::milliseconds delay, std::function<void()> task) const;
    bool isCurrent() const;
    // Any thread, never blocks: the thread ends once it has no work left, or at the latest after `grace`.
    void retire(std::chrono::milliseconds grace) const;
    // From the thread: end now. `last` (if any) runs on the thread once the current task is done and
    // before the pending tasks are dropped.
    void finish(std::function<void()> last = {}) const;
    // Threads of IoThreads still running, in this process (for leak checks).
    static int running();

    struct Impl;
    Impl& impl() const { return *impl_; }

  private:
    std::shared_ptr<Impl> impl_;
};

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
    std::chrono::milliseconds openTimeout{20000};
    // From `close()` until the transport is closed; then it is cut.
    std::chrono::milliseconds closeTimeout{10000};
    std::function<void(const std::string&)> log;  // empty: no logging
};

// An Engine.IO v4 client session over long-polling, WebSocket, or polling upgraded to WebSocket.
// Every method and every delegate call runs on the IoThread.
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
