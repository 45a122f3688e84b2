#include "Platform/Dispatch/TaskLoop.h"

#include <vector>

namespace platform {

// Notified under the lock: the thread that owns the loop may destroy it as soon as the lock is free.
void TaskLoop::post(Task task) {
    std::lock_guard g(mutex_);
    ready_.push_back(std::move(task));
    cv_.notify_all();
}

TimerHandle TaskLoop::postDelayed(Duration delay, Task task) {
    auto flag = std::make_shared<std::atomic<bool>>(false);
    const TimePoint deadline = currentClock().now() + std::max(delay, Duration::zero());
    std::lock_guard g(mutex_);
    delayed_.emplace(std::make_pair(deadline, sequence_++), Delayed{std::move(task), flag});
    cv_.notify_all();
    return TimerHandle(flag);
}

void TaskLoop::moveDueLocked(TimePoint now) {
    while (!delayed_.empty() && delayed_.begin()->first.first <= now) {
        auto node = delayed_.extract(delayed_.begin());
        if (!node.mapped().cancelled->load()) ready_.push_back(std::move(node.mapped().task));
    }
}

bool TaskLoop::takeReady(Task& out) {
    std::unique_lock lock(mutex_);
    if (stop_) return false;
    if (!delayed_.empty()) moveDueLocked(currentClock().now());
    if (ready_.empty()) return false;
    out = std::move(ready_.front());
    ready_.pop_front();
    return true;
}

void TaskLoop::wait(TimePoint until) {
    std::unique_lock lock(mutex_);
    if (stop_ || !ready_.empty()) return;
    TimePoint deadline = until;
    if (!delayed_.empty()) deadline = std::min(deadline, delayed_.begin()->first.first);
    if (deadline != TimePoint::max() && currentClock().now() >= deadline) return;
    currentClock().waitUntil(cv_, lock, deadline);
}

TimePoint TaskLoop::nextDeadline() const {
    std::lock_guard g(mutex_);
    for (const auto& [key, entry] : delayed_) {
        if (!entry.cancelled->load()) return key.first;
    }
    return TimePoint::max();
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
    std::deque<Task> ready;
    std::map<std::pair<TimePoint, uint64_t>, Delayed> delayed;
    {
        std::lock_guard g(mutex_);
        ready.swap(ready_);
        delayed.swap(delayed_);
    }
}

}  // namespace platform
