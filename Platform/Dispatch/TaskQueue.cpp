#include "Platform/Dispatch/TaskQueue.h"

#include <unistd.h>

#include <thread>

#include "Platform/Dispatch/TaskLoop.h"

namespace platform {

namespace {

class MainQueueImpl final : public TaskQueue {
  public:
    MainQueueImpl() = default;
    const std::string& label() const override { return label_; }
    void post(Task task) override { loop_.post(std::move(task)); }
    TimerHandle postDelayed(Duration delay, Task task) override { return loop_.postDelayed(delay, std::move(task)); }
    // The process's main thread, unless a host or test adopted another.
    bool isCurrent() const override {
        const auto adopted = thread_.load();
        if (adopted != std::thread::id()) return std::this_thread::get_id() == adopted;
        return ::gettid() == ::getpid();
    }

    TaskLoop loop_;
    std::atomic<std::thread::id> thread_{};
    std::atomic<bool> quit_{false};

  private:
    const std::string label_ = "com.apple.main-thread";
};

// Kept alive for the whole process: tasks may still be posted while statics are destroyed.
const std::shared_ptr<MainQueueImpl>& mainHandle() {
    static auto* handle = new std::shared_ptr<MainQueueImpl>(std::make_shared<MainQueueImpl>());
    return *handle;
}
MainQueueImpl& mainImpl() { return *mainHandle(); }

class SerialQueue final : public TaskQueue {
  public:
    explicit SerialQueue(std::string label) : label_(std::move(label)), loop_(std::make_shared<TaskLoop>()) {
        // The thread owns the loop, so it may outlive this handle when the handle dies on the thread.
        thread_ = std::thread([loop = loop_] {
            TaskQueue::Task task;
            while (!loop->stopped()) {
                if (loop->takeReady(task)) {
                    task();
                    task = nullptr;
                } else {
                    loop->wait();
                }
            }
            loop->clear();
        });
        threadId_ = thread_.get_id();
    }
    ~SerialQueue() override {
        loop_->stop();
        if (std::this_thread::get_id() == threadId_) {
            thread_.detach();
        } else {
            thread_.join();
        }
    }
    const std::string& label() const override { return label_; }
    void post(Task task) override { loop_->post(std::move(task)); }
    TimerHandle postDelayed(Duration delay, Task task) override { return loop_->postDelayed(delay, std::move(task)); }
    bool isCurrent() const override { return std::this_thread::get_id() == threadId_; }

  private:
    std::string label_;
    std::shared_ptr<TaskLoop> loop_;
    std::thread thread_;
    std::thread::id threadId_;
};

}  // namespace

std::shared_ptr<TaskQueue> mainQueue() { return mainHandle(); }

std::shared_ptr<TaskQueue> makeSerialQueue(std::string label) {
    return std::make_shared<SerialQueue>(std::move(label));
}

void MainLoop::adoptCurrentThread() { mainImpl().thread_ = std::this_thread::get_id(); }

size_t MainLoop::runUntilIdle() {
    auto& impl = mainImpl();
    PLATFORM_DCHECK_ON(&impl);
    size_t count = 0;
    TaskQueue::Task task;
    while (impl.loop_.takeReady(task)) {
        task();
        task = nullptr;
        ++count;
    }
    return count;
}

void MainLoop::run() {
    auto& impl = mainImpl();
    PLATFORM_DCHECK_ON(&impl);
    impl.quit_ = false;
    TaskQueue::Task task;
    while (!impl.quit_.exchange(false)) {
        if (impl.loop_.takeReady(task)) {
            task();
            task = nullptr;
        } else {
            impl.loop_.wait();
        }
    }
}

void MainLoop::quit() {
    mainImpl().quit_ = true;
    mainImpl().post([] {});  // wakes the loop
}

bool MainLoop::runUntil(const std::function<bool()>& done, Duration timeout) {
    auto& impl = mainImpl();
    PLATFORM_DCHECK_ON(&impl);
    const TimePoint until = addSaturating(currentClock().now(), timeout);
    TaskQueue::Task task;
    while (!done()) {
        if (impl.loop_.takeReady(task)) {
            task();
            task = nullptr;
            continue;
        }
        if (currentClock().now() >= until) return done();
        // Other threads post without a wake-up of their own for `done()`; re-check it at least every 5 ms.
        impl.loop_.wait(std::min(until, currentClock().now() + std::chrono::milliseconds(5)));
    }
    return true;
}

void MainLoop::advance(Duration d) {
    auto* manual = dynamic_cast<ManualClock*>(&currentClock());
    assert(manual && "MainLoop::advance needs a ManualClock");
    const TimePoint target = addSaturating(manual->now(), d);
    runUntilIdle();
    for (;;) {
        const TimePoint next = mainImpl().loop_.nextDeadline();
        if (next > target || next == TimePoint::max()) break;  // max is never
        if (next > manual->now()) manual->setNow(next);
        runUntilIdle();
    }
    if (target > manual->now()) manual->setNow(target);
    runUntilIdle();
}

}  // namespace platform
