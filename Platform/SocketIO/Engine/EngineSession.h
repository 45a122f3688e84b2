#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform/SocketIO/Engine/EnginePacket.h"

namespace platform::sio {

// The network thread of one manager: runs every transport, session and timer of it. Tasks run in the
// order posted.
class IoThread {
public:
    IoThread();
    // Stops the thread (see `shutdown`) when not done yet.
    ~IoThread();
    IoThread(const IoThread&) = delete;
    IoThread& operator=(const IoThread&) = delete;

    // Thread-safe. Tasks posted after `shutdown` are destroyed without running.
    void post(std::function<void()> task);
    // Runs `task` on this thread after `delay` (real time). The returned function cancels it; call it
    // on this thread only.
    std::function<void()> postAfter(std::chrono::milliseconds delay, std::function<void()> task);
    bool isCurrent() const;
    // Ends the thread: returns at once when it is already done, otherwise waits until `finish()` was
    // called from the thread or `grace` has passed, then stops it and joins. Not from the thread itself.
    void shutdown(std::chrono::milliseconds grace);
    // From the thread: its work is done; `shutdown` may stop it now.
    void finish();

    struct Impl;
    Impl& impl() { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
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
    static std::shared_ptr<EngineSession> make(IoThread& io, EngineSettings settings, Delegate* delegate);
    virtual ~EngineSession() = default;

    virtual void open() = 0;
    // Queues `packets` in order; `written` runs once all of them have been handed to the network.
    // Dropped packets (session closed) drop `written` without calling it.
    virtual void send(std::vector<EnginePacket> packets, std::function<void()> written) = 0;
    // Writes what is queued, then a close packet, then closes the transport and calls `closed`. No
    // delegate call follows.
    virtual void close(std::function<void()> closed) = 0;
    virtual bool isOpen() const = 0;
};

}  // namespace platform::sio
