/*
 * Keeps a queue's pending work and lets the thread that runs it sleep until something is due.
 * Plain posts go to the back of a ready list, timers into a map sorted by deadline. The running
 * thread alternates between taking a task and waiting, and due timers join the ready list only
 * when it takes one. One mutex guards both containers and the stop flag.
 */
#include "Platform/Dispatch/TaskLoop.h"

#include <vector>

namespace platform {

// Notified under the lock: the thread that owns the loop may destroy it as soon as the lock is free.
void TaskLoop::post(Task task) {
    std::lock_guard g(mutex_);
    ready_.push_back({std::move(task), nullptr});
    cv_.notify_all();
}

// The sequence number breaks ties: timers keyed (t, 4) and (t, 5) run in posting order. A negative
// delay counts as zero, and even then the task stays in the map until takeReady moves it behind
// the tasks already ready.
TimerHandle TaskLoop::postDelayed(Duration delay, Task task) {
    auto flag = std::make_shared<std::atomic<bool>>(false);
    const TimePoint deadline = addSaturating(currentClock().now(), std::max(delay, Duration::zero()));
    std::lock_guard g(mutex_);
    delayed_.emplace(std::make_pair(deadline, sequence_++), Entry{std::move(task), flag});
    cv_.notify_all();
    return TimerHandle(flag);
}

// TimePoint::max() is "never": no clock reading reaches it.
void TaskLoop::moveDueLocked(TimePoint now) {
    while (!delayed_.empty() && delayed_.begin()->first.first <= now &&
           delayed_.begin()->first.first != TimePoint::max()) {
        auto node = delayed_.extract(delayed_.begin());
        ready_.push_back(std::move(node.mapped()));
    }
}

bool TaskLoop::takeReady(Task& out) {
    std::vector<Entry> dropped;  // cancelled tasks, destroyed outside the lock (their captures may post)
    std::unique_lock lock(mutex_);
    if (stop_) return false;
    if (!delayed_.empty()) moveDueLocked(currentClock().now());
    while (!ready_.empty() && ready_.front().isCancelled()) {
        dropped.push_back(std::move(ready_.front()));
        ready_.pop_front();
    }
    if (ready_.empty()) {
        lock.unlock();
        return false;
    }
    Entry entry = std::move(ready_.front());
    ready_.pop_front();
    lock.unlock();
    if (entry.cancelled) {
        out = [task = std::move(entry.task), cancelled = std::move(entry.cancelled)] {
            if (!cancelled->load()) task();
        };
    } else {
        out = std::move(entry.task);
    }
    return true;
}

void TaskLoop::wait(TimePoint until) {
    std::unique_lock lock(mutex_);
    if (stop_ || !ready_.empty()) return;
    TimePoint deadline = until;
    // A cancelled timer still counts here, so the wait may end with nothing to run; callers loop.
    if (!delayed_.empty()) deadline = std::min(deadline, delayed_.begin()->first.first);
    if (deadline != TimePoint::max() && currentClock().now() >= deadline) return;
    currentClock().waitUntil(cv_, lock, deadline);
}

TimePoint TaskLoop::nextDeadline() const {
    std::lock_guard g(mutex_);
    for (const auto& [key, entry] : delayed_) {
        if (!entry.isCancelled()) return key.first;
    }
    return TimePoint::max();
}

bool TaskLoop::hasReady() const {
    std::lock_guard g(mutex_);
    return !ready_.empty();
}

void TaskLoop::stop() {
    std::lock_guard g(mutex_);
    stop_ = true;
    cv_.notify_all();
}

bool TaskLoop::stopped() const {
    std::lock_guard g(mutex_);
    return stop_;
}

void TaskLoop::clear() {
    // Declared outside the block so the tasks die after the mutex is free: a captured object whose
    // destructor posts here would otherwise lock it twice.
    std::deque<Entry> ready;
    std::map<std::pair<TimePoint, uint64_t>, Entry> delayed;
    {
        std::lock_guard g(mutex_);
        ready.swap(ready_);
        delayed.swap(delayed_);
    }
}

}  // namespace platform
