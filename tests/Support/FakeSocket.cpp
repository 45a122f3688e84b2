/*
 * Plays the socket client and its manager in memory. Emits become pending entries that the test
 * settles with complete() or acknowledge(), while server events go the other way, through the
 * handler given to onAny(). An entry leaves its list under the lock before its callback runs, so
 * it is settled at most once. Callbacks run with the lock released, because they may call back
 * into the socket and the mutex is not recursive. Time-outs and released acknowledgements go
 * through the main queue, so they arrive only when that queue is run.
 */
#include "tests/Support/FakeSocket.h"

#include "Platform/Dispatch/TaskQueue.h"

namespace platform::test {

void FakeSocket::onAny(AnyHandler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

void FakeSocket::emit(const std::string& event, nlohmann::json items, Completion completion) {
    std::lock_guard lock(mutex_);
    sent_.push_back({event, items});
    // The wrapper gives a plain completion the signature of an acknowledgement, so both fit
    // Pending. An emit without a completion still leaves an entry, and complete() returns true for
    // it.
    completions_.push_back({event, [completion = std::move(completion)](const nlohmann::json&) {
                                if (completion) completion();
                            }});
}

platform::OnAckCallback FakeSocket::emitWithAck(const std::string& event, nlohmann::json items) {
    // Nothing is recorded by emitWithAck() itself: the packet counts as sent when the returned
    // object runs this lambda. It holds a plain `this`, so the socket must still exist then.
    return platform::OnAckCallback([this, event, items](double seconds, platform::OnAckCallback::AckCallback cb) {
        std::uint64_t id;
        {
            std::lock_guard lock(mutex_);
            sent_.push_back({event, items, true, seconds});
            // Ids tell apart emits of the same event. With two emits numbered 1 and 2, once
            // acknowledge() has taken 1, the timer of 1 finds nothing and 2 goes on waiting.
            id = ++nextAckId_;
            acks_.push_back({event, std::move(cb), id});
        }
        // With zero or less no timer is set, and the entry waits for acknowledge(), disconnect()
        // or the removal.
        if (seconds > 0) {
            platform::mainQueue()->postDelayed(platform::seconds(seconds),
                                               [this, alive = std::weak_ptr<int>(alive_), id] {
                                                   // The queued task can outlive the socket. alive_
                                                   // goes with the socket, so a failed lock() means
                                                   // `this` must not be touched.
                                                   if (alive.lock()) timeOut(id);
                                               });
        }
    });
}

void FakeSocket::timeOut(std::uint64_t id) {
    std::function<void(const nlohmann::json&)> callback;
    {
        std::lock_guard lock(mutex_);
        for (auto it = acks_.begin(); it != acks_.end(); ++it) {
            if (it->id == id) {
                callback = std::move(it->callback);
                acks_.erase(it);
                break;
            }
        }
    }
    // Empty when the entry was acknowledged or released before its time-out; the late timer then
    // does nothing.
    if (callback) callback(nlohmann::json::array({"NO ACK"}));
}

void FakeSocket::connect(double timeoutAfter, std::function<void()> handler) {
    std::function<void()> hook;
    {
        std::lock_guard lock(mutex_);
        ++connects_;
        connectTimeout_ = timeoutAfter;
        timeoutHandler_ = std::move(handler);
        // Taking the hook out makes it good for one connect() only, so a reconnect made from
        // inside the hook does not run it again.
        hook = std::exchange(duringConnect_, nullptr);
    }
    if (hook) hook();
}

void FakeSocket::setDuringConnect(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    duringConnect_ = std::move(hook);
}

void FakeSocket::disconnect() {
    {
        std::lock_guard lock(mutex_);
        ++disconnects_;
    }
    // Called after the block above has ended, as it locks mutex_ itself.
    releasePendingAcks();
}

// As the real client: every acknowledgement still awaited runs once with the disconnected marker, on
// the handler queue (the main queue here), never inside the call that let the socket go.
void FakeSocket::releasePendingAcks() {
    std::vector<Pending> pending;
    {
        std::lock_guard lock(mutex_);
        // Empties the list in one step. A removal that follows a disconnect() therefore finds
        // nothing left to post, unless something was emitted in between, and timers still queued
        // find no entry.
        pending.swap(acks_);
    }
    for (auto& p : pending) {
        // The task owns its callback and does not use the socket, so it still runs correctly if
        // the socket is gone by then.
        platform::mainQueue()->post([callback = std::move(p.callback)] {
            callback(platform::OnAckCallback::kDisconnected);
        });
    }
}

bool FakeSocket::deliver(const std::string& event, nlohmann::json items) {
    {
        std::lock_guard lock(mutex_);
        // Only the removal stops delivery here; after a mere disconnect() events still reach the
        // handler.
        if (removed_) return false;
    }
    return deliverInFlight(event, std::move(items));
}

bool FakeSocket::deliverInFlight(const std::string& event, nlohmann::json items) {
    AnyHandler handler;
    {
        std::lock_guard lock(mutex_);
        handler = handler_;  // a copy: the engine may drop this socket from inside the handler
    }
    if (!handler) return false;
    handler(platform::SocketAnyEvent{event, std::move(items)});
    return true;
}

bool FakeSocket::fireConnectTimeout() {
    {
        std::lock_guard lock(mutex_);
        if (removed_ || disconnects_ > 0) return false;
    }
    return fireConnectTimeoutInFlight();
}

bool FakeSocket::fireConnectTimeoutInFlight() {
    std::function<void()> handler;
    {
        std::lock_guard lock(mutex_);
        // The handler is used up by the call, so a second firing returns false until connect()
        // stores a new one.
        handler = std::exchange(timeoutHandler_, nullptr);
    }
    if (!handler) return false;
    handler();
    return true;
}

bool FakeSocket::complete(const std::string& event) {
    std::function<void(const nlohmann::json&)> callback;
    {
        std::lock_guard lock(mutex_);
        // Entries are appended as they are emitted, so the first match from the front is the
        // oldest.
        for (auto it = completions_.begin(); it != completions_.end(); ++it) {
            if (it->event == event) {
                callback = std::move(it->callback);
                completions_.erase(it);
                break;
            }
        }
    }
    if (!callback) return false;
    callback(nlohmann::json::array());
    return true;
}

bool FakeSocket::acknowledge(const std::string& event, nlohmann::json items) {
    std::function<void(const nlohmann::json&)> callback;
    {
        std::lock_guard lock(mutex_);
        for (auto it = acks_.begin(); it != acks_.end(); ++it) {
            if (it->event == event) {
                // The callback is moved out before erase() destroys the entry that holds it.
                callback = std::move(it->callback);
                acks_.erase(it);
                break;
            }
        }
    }
    if (!callback) return false;
    callback(items);
    return true;
}

int FakeSocket::pendingAcks(const std::string& event) const {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const auto& p : acks_) n += p.event == event;
    return n;
}

std::vector<FakeSocket::Sent> FakeSocket::sent() const {
    std::lock_guard lock(mutex_);
    // A copy, so the caller can walk it without the lock while further emits are recorded.
    return sent_;
}

std::vector<std::string> FakeSocket::sentNames() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    for (const auto& s : sent_) names.push_back(s.event);
    return names;
}

int FakeSocket::connects() const {
    std::lock_guard lock(mutex_);
    return connects_;
}

double FakeSocket::connectTimeout() const {
    std::lock_guard lock(mutex_);
    return connectTimeout_;
}

int FakeSocket::disconnects() const {
    std::lock_guard lock(mutex_);
    return disconnects_;
}

void FakeSocket::markRemoved() {
    {
        std::lock_guard lock(mutex_);
        removed_ = true;
    }
    // Comes after the flag is set, so by the time the callbacks are posted deliver() already
    // refuses events.
    releasePendingAcks();
}

bool FakeSocket::hasHandler() const {
    std::lock_guard lock(mutex_);
    return static_cast<bool>(handler_);
}

std::shared_ptr<platform::SocketIOClient> FakeSocketManager::removeSocket(
    const std::shared_ptr<platform::SocketIOClient>& s) {
    {
        std::lock_guard lock(mutex_);
        ++removals_;
    }
    // A call with any other pointer is still counted in removals_, but leaves the fake socket in
    // service.
    if (s == socket_) socket_->markRemoved();
    return s;
}

bool FakeSocketManager::reconnects() const {
    std::lock_guard lock(mutex_);
    return reconnects_;
}

void FakeSocketManager::setReconnects(bool on) {
    std::lock_guard lock(mutex_);
    reconnects_ = on;
}

std::shared_ptr<platform::TaskQueue> FakeSocketManager::handleQueue() const { return platform::mainQueue(); }

int FakeSocketManager::removals() const {
    std::lock_guard lock(mutex_);
    return removals_;
}

}  // namespace platform::test
