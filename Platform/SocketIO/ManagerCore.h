#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "Platform/Dispatch/TaskQueue.h"
#include "Platform/SocketIO/Engine/EngineSession.h"
#include "Platform/SocketIO/SocketIOStatus.h"
#include "Platform/SocketIO/SocketPacket.h"

namespace platform::sio {

class SocketState;

struct ManagerSettings {
    EngineSettings engine;
    bool reconnects = true;
    int reconnectAttempts = -1;
    double reconnectWait = 10;
    std::shared_ptr<TaskQueue> handleQueue;
    bool log = false;
    // Makes each Engine.IO session (tests script their own).
    EngineSession::Factory makeSession = EngineSession::make;
};

// The manager's connection logic: one Engine.IO session at a time, namespaces joined on it, routing
// of packets to sockets, reconnection. Its state lives on the IoThread; the methods marked "any
// thread" post there.
class ManagerCore final : public EngineSession::Delegate, public std::enable_shared_from_this<ManagerCore> {
  public:
    ManagerCore(ManagerSettings settings, IoThread io);

    // Any thread. Runs `task` on the I/O thread; false (and `task` dropped) once the manager is going.
    bool post(std::function<void(ManagerCore&)> task);
    std::shared_ptr<SocketState> socket(const std::string& nsp);
    // Stops routing to `state` and leaves its namespace: a later socket for it joins anew.
    void remove(const std::shared_ptr<SocketState>& state);
    bool reconnects() const { return reconnects_; }
    void setReconnects(bool on);
    SocketIOStatus status() const { return status_; }
    const std::shared_ptr<TaskQueue>& handleQueue() const { return settings_.handleQueue; }
    void log(const std::string& line) const;
    // Whether `log` prints: a caller builds a line only then.
    bool logs() const { return settings_.log; }
    // Closes the connection (sockets turn disconnected).
    void disconnect();
    // From the manager's destructor, never blocks: stops delivery and accepts no task afterwards; on
    // the IoThread the connection closes in order (at most `grace`), then the thread ends and frees
    // what it held.
    void shutdown(std::chrono::milliseconds grace);

    // I/O thread (checked in debug builds), as are the delegate calls below.
    void join(const std::string& nsp);
    // Sends DISCONNECT when the namespace is joined; it can be joined again once that is written and
    // has settled (see kRejoinSettle). One asked for and not yet answered is left when the answer
    // comes, unless a socket connecting for it by then takes that answer.
    void leave(const std::string& nsp);
    // Closes the connection (or stops reconnecting) when no socket is connected or connecting.
    void closeIfUnwanted();
    void sendPacket(const std::string& nsp, EncodedSocketPacket packet, std::function<void()> written);

    // EngineSession::Delegate (I/O thread).
    void engineDidOpen(const EngineHandshake& handshake) override;
    void engineDidReceive(EnginePacket packet) override;
    void engineDidError(const std::string& error) override;
    void engineDidClose(const std::string& reason) override;
    void engineDidPing() override;
    void engineDidPong() override;
    void engineDidUpgrade(const nlohmann::json& headers) override;

  private:
    // Per namespace on the current session. `connectSent`: CONNECT sent, not yet answered (whoever
    // asked may be gone). A namespace has one CONNECT out at a time: a later attempt takes that answer,
    // since a second CONNECT answered too would give the server two sockets (two "connection"s) for
    // one namespace. An answer that never comes holds the namespace until the session ends; each
    // attempt still ends at its own time-out. `leaving`: DISCONNECT sent, not yet settled.
    enum class Join { idle, connectSent, joined, leaving };
    std::map<std::string, std::shared_ptr<SocketState>> sockets() const;
    void openEngine();
    // I/O thread. The DISCONNECT of `nsp` on session `session` has settled: the namespace may be
    // joined again.
    void didSettle(const std::string& nsp, uint64_t session);
    // I/O thread, posted by `remove`: the namespace of a removed socket is left, unless a newer socket
    // of it already took the server's answer to the removed one's CONNECT.
    void leaveRemoved(const std::string& nsp);
    void route(SocketPacket packet);
    void sendRaw(const std::string& text);
    void scheduleReconnect();
    void reconnectTick();
    void giveUp(const std::string& reason);
    void closeEngine(bool byUser);
    void releaseIo();
    // Closes `session` in order; the thread ends once the last one closed after `shutdown`.
    void closeSession(std::shared_ptr<EngineSession> session);
    void endThread();

    const ManagerSettings settings_;
    const IoThread io_;
    std::atomic<bool> reconnects_;
    std::atomic<SocketIOStatus> status_{SocketIOStatus::notConnected};

    // The ack ids of all its sockets: ids never repeat on one connection (nor on the next).
    const std::shared_ptr<std::atomic<uint64_t>> ackIds_ = std::make_shared<std::atomic<uint64_t>>(0);

    mutable std::mutex mutex_;  // guards the two below
    std::map<std::string, std::shared_ptr<SocketState>> sockets_;
    bool accepting_ = true;

    // I/O thread only.
    std::shared_ptr<EngineSession> engine_;
    uint64_t session_ = 0;  // counts the sessions opened
    SocketPacketAssembler assembler_;
    std::map<std::string, Join> joins_;
    bool reconnecting_ = false;
    int attempt_ = 0;
    std::function<void()> cancelReconnect_;      // the next reconnect attempt
    std::function<void()> cancelShutdownGrace_;  // ends the thread when closing outlasts the grace
    bool shutDown_ = false;
    bool threadEnding_ = false;
    int closingSessions_ = 0;
};

}  // namespace platform::sio
