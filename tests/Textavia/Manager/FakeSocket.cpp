/*
 * Plays the server's side of the socket for the engine under test. What the engine sends is
 * recorded, and the handlers it registers are kept until the test fires them through deliver(),
 * acknowledge() or fireConnectTimeout(). Nothing arrives or expires by itself. State is guarded by
 * a mutex because frames may be sent from another thread, and stored handlers are called after the
 * lock is released, as they may come back into the socket.
 */
#include "tests/Textavia/Manager/FakeSocket.h"

#include "Platform/Dispatch/TaskQueue.h"

namespace textavia::test {

void FakeSocket::onAny(AnyHandler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

// The completion runs before emit() returns, once the event is on record.
void FakeSocket::emit(const std::string& event, nlohmann::json items, Completion completion) {
    {
        std::lock_guard lock(mutex_);
        sent_.push_back({event, items});
    }
    if (completion) completion();
}

// Nothing is recorded until the returned object is given its time-out and callback. It captures
// `this`, so the socket must outlive it.
platform::OnAckCallback FakeSocket::emitWithAck(const std::string& event, nlohmann::json items) {
    return platform::OnAckCallback([this, event, items](double seconds, platform::OnAckCallback::AckCallback cb) {
        std::lock_guard lock(mutex_);
        sent_.push_back({event, items, true, seconds});
        acks_.push_back({event, std::move(cb)});
    });
}

void FakeSocket::connect(double timeoutAfter, std::function<void()> handler) {
    std::lock_guard lock(mutex_);
    ++connects_;
    connectTimeout_ = timeoutAfter;
    timeoutHandler_ = std::move(handler);
}

void FakeSocket::disconnect() {
    std::lock_guard lock(mutex_);
    ++disconnects_;
    timeoutHandler_ = nullptr;  // never after disconnect()
}

void FakeSocket::markRemoved() {
    // Declared before the lock and so destroyed after it: whatever the handler owns is released
    // with the mutex free.
    AnyHandler dropped;
    std::lock_guard lock(mutex_);
    removed_ = true;
    dropped = std::exchange(handler_, nullptr);
}

bool FakeSocket::deliver(const std::string& event, nlohmann::json items) {
    AnyHandler handler;
    {
        std::lock_guard lock(mutex_);
        if (removed_) return false;
        handler = handler_;  // a copy: the engine may drop this socket from inside the handler
    }
    if (!handler) return false;
    handler(platform::SocketAnyEvent{event, std::move(items)});
    return true;
}

bool FakeSocket::fireConnectTimeout() {
    std::function<void()> handler;
    {
        std::lock_guard lock(mutex_);
        // Taking the handler out makes the time-out fire at most once for each connect().
        handler = std::exchange(timeoutHandler_, nullptr);
    }
    if (!handler) return false;
    handler();
    return true;
}

// Answers the oldest waiting request of that name and forgets it: with two "frameRequest" pending,
// the first call answers the first one sent. Returns false when none is waiting.
bool FakeSocket::acknowledge(const std::string& event, nlohmann::json items) {
    std::function<void(const nlohmann::json&)> callback;
    {
        std::lock_guard lock(mutex_);
        for (auto it = acks_.begin(); it != acks_.end(); ++it) {
            if (it->event == event) {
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

// Returns a copy, so a test can read it while another thread goes on sending.
std::vector<FakeSocket::Sent> FakeSocket::sent() const {
    std::lock_guard lock(mutex_);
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

// Each call is counted, whichever socket is passed, but only this manager's own socket is marked
// as removed and stops delivering.
std::shared_ptr<platform::SocketIOClient> FakeSocketManager::removeSocket(
    const std::shared_ptr<platform::SocketIOClient>& s) {
    {
        std::lock_guard lock(mutex_);
        ++removals_;
    }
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

}  // namespace textavia::test
