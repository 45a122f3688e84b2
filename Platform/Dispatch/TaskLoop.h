#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <utility>

#include "Platform/Dispatch/TaskQueue.h"

namespace platform {

// The state shared by every queue: ready tasks in FIFO order and delayed tasks by deadline, under
// one mutex. The owner decides which thread runs them.
class TaskLoop {
  public:
    using Task = TaskQueue::Task;

    void post(Task task);
    TimerHandle postDelayed(Duration delay, Task task);

    // Takes the next task to run, moving due delayed tasks to the ready list first. Returns false when
    // none is ready. Cancelled timers are discarded on the way, and a timer's task reads its flag once
    // more just before it runs, so a cancel that comes after the deadline still holds. A delay past the
    // clock's range never falls due.
    bool takeReady(Task& out);
    // Blocks until a task may be ready, `stop()` was called, or `until` passed.
    void wait(TimePoint until = TimePoint::max());
    // The earliest deadline of a pending delayed task, or TimePoint::max().
    TimePoint nextDeadline() const;
    // True when a task waits in the ready list (a cancelled timer's included).
    bool hasReady() const;
    void stop();
    bool stopped() const;
    // Drops every pending task; their destructors run outside the lock.
    void clear();

  private:
    // A task with the cancel flag of its timer (none for a plain post).
    struct Entry {
        Task task;
        std::shared_ptr<std::atomic<bool>> cancelled;
        bool isCancelled() const { return cancelled && cancelled->load(); }
    };
    void moveDueLocked(TimePoint now);

    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<Entry> ready_;
    std::map<std::pair<TimePoint, uint64_t>, Entry> delayed_;
    uint64_t sequence_ = 0;
    bool stop_ = false;
};

}  // namespace platform
