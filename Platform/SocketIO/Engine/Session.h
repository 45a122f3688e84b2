#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "Platform/Dispatch/Clock.h"
#include "Platform/SocketIO/Engine/EngineSession.h"
#include "Platform/SocketIO/Engine/EngineTransport.h"

namespace platform::sio {

// The Engine.IO session: handshake, heartbeat, upgrade, ordered writes and close, as one state
// machine on the IoThread.
//
//   opening ──open packet──> open ──probe answered──> upgrading ──requests done──> open (WebSocket)
//      │                      │  <──probe failed (polling resumes)──┘
//      └──────────────────────┴──── close() ──> closing ──transport closed──> closed
//   any state but closed ──failure, time-out, server close──> closed
//
// What each state allows is a property of the state, set on entry in `enter`: only opening and open
// receive over polling (upgrading waits for the requests in flight, closing and closed never poll
// again); open and closing write (closing drains what was queued before the close packet). A probe
// WebSocket may be opening beside an open session; writes go over polling until the upgrade.
class Session final : public EngineSession,
                      public EngineTransportDelegate,
                      public std::enable_shared_from_this<Session> {
  public:
    enum class State { opening, open, upgrading, closing, closed };

    Session(const IoThread& io, EngineSettings s, Delegate* d);
    ~Session() override;

    // EngineSession (I/O thread).
    void open() override;
    void send(std::vector<EnginePacket> packets, std::function<void()> written) override;
    void close(std::function<void()> closed) override;
    bool isOpen() const override;

    // EngineTransportDelegate (I/O thread).
    void transportDidOpen(EngineTransport* t, const nlohmann::json& headers) override;
    void transportDidReceive(EngineTransport* t, EnginePacket packet) override;
    void transportDidDrain(EngineTransport* t) override;
    void transportDidFail(EngineTransport* t, const std::string& error, bool clean) override;

  private:
    struct Queued {
        EnginePacket packet;
        std::function<void()> written;
    };

    // Every change of state, with what it starts and stops.
    void enter(State next);
    void receive(EnginePacket packet);
    // The upgrade's steps, in order (Session.cpp has them side by side).
    void startProbe();
    void probeOpened(const nlohmann::json& headers);
    void probeReceived(const EnginePacket& packet);
    void finishUpgrade();
    void probeFailed();
    void flush();
    void noteReceived();
    void armWatchdog(Duration after);
    Duration watchdogLimit() const;
    void stopTimers();
    // Closed: the transports are cut and every queued packet is released (its `written` dropped).
    // `end` then runs `closed` of a close(); `fail` tells the delegate.
    void end();
    void fail(const std::string& reason, bool withError, bool logIt = true);
    void log(const std::string& line) const;

    const IoThread io_;
    const EngineSettings settings_;
    Delegate* delegate_;
    State state_ = State::opening;
    std::shared_ptr<EngineTransport> transport_;
    std::shared_ptr<EngineTransport> probe_;
    nlohmann::json probeHeaders_;
    EngineHandshake handshake_;
    std::deque<Queued> queue_;
    bool writing_ = false;  // a batch is with the transport until its drain
    TimePoint lastReceived_;
    std::function<void()> cancelWatchdog_;
    std::function<void()> cancelOpenTimer_;
    std::function<void()> cancelCloseTimer_;
    std::function<void()> closedCallback_;
};

}  // namespace platform::sio
