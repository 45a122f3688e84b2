#pragma once

#include <cassert>
#include <chrono>
#include <functional>
#include <memory>

namespace platform::sio {

// The network thread of one manager: runs every transport, session and timer of it. Tasks run in the
// order posted. A handle: copies share the one thread. The thread ends through `finish()` (from the
// thread) or `retire()`; it then drops every pending task on itself and frees itself, so nobody ever
// waits for it.
//
// Its timers read the platform clock, as every delay does (the long poll's deadline too: it follows
// the heartbeat's times). Real time bounds only what the network does, which a test's clock cannot
// move: Beast's socket time-outs (connect, a POST, WebSocket idle), a kept-alive polling connection's
// age, and the grace of `retire`.
class IoThread {
  public:
    IoThread();

    // Thread-safe. Tasks posted after the thread ended are destroyed without running.
    void post(std::function<void()> task) const;
    // Runs `task` on this thread once `delay` has passed on the platform clock (a delay past its range
    // never fires). The returned function cancels it and releases the task at once; call it on this
    // thread only.
    std::function<void()> postAfter(std::chrono::milliseconds delay, std::function<void()> task) const;
    bool isCurrent() const;
    // Any thread, never blocks: the thread ends once it has no work left, or at the latest after `grace`
    // (real time: it bounds how long a stalled link keeps the thread).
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

}  // namespace platform::sio

// Debug-build check that an I/O-side method runs on its IoThread.
#define PLATFORM_DCHECK_ON_IO(io) assert((io).isCurrent())
