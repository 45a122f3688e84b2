#pragma once

#include "Platform/Export.h"

#include <atomic>
#include <cassert>
#include <functional>
#include <memory>
#include <string>

#include "Platform/Dispatch/Clock.h"

namespace platform {

// A delayed task that any queue may cancel. Copies share one state; a default handle cancels nothing.
class PLATFORM_EXPORT TimerHandle {
  public:
    TimerHandle() = default;
    // Thread-safe. A task not yet started never runs after this returns.
    void cancel() const {
        if (cancelled_) cancelled_->store(true);
    }
    bool isCancelled() const { return cancelled_ && cancelled_->load(); }
    bool isValid() const { return cancelled_ != nullptr; }

  private:
    friend class TaskLoop;
    explicit TimerHandle(std::shared_ptr<std::atomic<bool>> flag) : cancelled_(std::move(flag)) {}
    std::shared_ptr<std::atomic<bool>> cancelled_;
};

// A serial queue of tasks: tasks run one at a time, in the order they were posted; a delayed task
// joins the queue when its deadline passes on the platform clock. Posting is thread-safe and never
// blocks on a running task.
class PLATFORM_EXPORT TaskQueue {
  public:
    using Task = std::function<void()>;
    virtual ~TaskQueue() = default;

    virtual const std::string& label() const = 0;
    virtual void post(Task task) = 0;
    virtual TimerHandle postDelayed(Duration delay, Task task) = 0;
    // True when the calling code runs on this queue.
    virtual bool isCurrent() const = 0;
};

// The main queue: the host's main thread, pumped by MainLoop (or by a test). The main operation queue
// and the main dispatch queue of the system are this one FIFO.
PLATFORM_EXPORT std::shared_ptr<TaskQueue> mainQueue();

// A serial queue with its own thread. Dropping the last reference stops the thread; tasks not yet
// started are discarded. Safe to drop from a task of the queue itself.
PLATFORM_EXPORT std::shared_ptr<TaskQueue> makeSerialQueue(std::string label);

// Pumps the main queue on the main thread (the thread that first used the main queue, unless
// `adoptCurrentThread` names another).
class PLATFORM_EXPORT MainLoop {
  public:
    // Runs main-queue tasks until `quit()`.
    static void run();
    // Thread-safe; ends `run()` after the task in progress.
    static void quit();
    // Runs every task that is ready now and those they post that are ready too; returns how many ran.
    static size_t runUntilIdle();
    // Runs tasks as they become ready until `done()` holds (checked after each task) or `timeout` has
    // passed on the platform clock. Returns `done()`.
    static bool runUntil(const std::function<bool()>& done, Duration timeout);
    // For a ManualClock: moves time on by `d` in steps from deadline to deadline, running what is due.
    static void advance(Duration d);
    // Makes the calling thread the main thread.
    static void adoptCurrentThread();

    // For a host whose own event loop (a GUI toolkit's) runs on the main thread instead of `run()`: it
    // watches `wakeDescriptor()` for input, sleeps no longer than `timeUntilDue()`, and calls
    // `runUntilIdle()` when either comes, so the loop never polls.
    // A descriptor that turns readable when a task (plain or delayed) is posted to the main queue from
    // any thread; `runUntilIdle()` clears it before it runs what is ready. It is readable at first, for
    // the tasks posted before it was asked for. Made at the first call and open for the rest of the
    // process; the host neither reads nor closes it. -1 when the system refused one.
    static int wakeDescriptor();
    // How long from now until a main-queue task falls due on the platform clock: zero when one is
    // ready, Duration::max() when none is pending (only a post can bring work then). Thread-safe.
    static Duration timeUntilDue();
};

}  // namespace platform

// Debug-build check of a method's queue contract.
#define PLATFORM_DCHECK_ON(queue) assert((queue)->isCurrent())
