/*
 * Exercises the main queue, serial queues, the main loop and the saturating clock arithmetic under
 * them. Many tests install a ManualClockScope, so that deadlines pass only when the test moves
 * time; others use real threads and real time and wait with a generous limit. Tasks mostly record
 * into locals captured by reference, so a test has to see its tasks finished or cancelled before
 * those locals go away.
 */
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <future>
#include <limits>
#include <thread>
#include <vector>

#include "Platform/Dispatch/TaskQueue.h"
#include "tests/Support/ManualClockScope.h"

using namespace platform;
using namespace std::chrono_literals;

TEST(MainQueue, RunsPostsInOrderAndDelaysByDeadline) {
    test::ManualClockScope time;
    std::vector<std::string> order;
    auto q = mainQueue();
    // The latest deadline is posted first, so running timers in post order would fail the test.
    q->postDelayed(seconds(0.5), [&] { order.push_back("d0.5"); });
    q->postDelayed(seconds(0.2), [&] { order.push_back("d0.2"); });
    q->post([&] {
        order.push_back("a");
        // Posted while "a" runs, "c" joins behind "b", which was queued before the loop started.
        q->post([&] { order.push_back("c"); });
    });
    q->post([&] { order.push_back("b"); });
    q->postDelayed(seconds(0.2), [&] { order.push_back("d0.2'"); });  // same deadline: post order

    MainLoop::runUntilIdle();
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c"}));
    // 0.19 s stops just short of the 0.2 s deadline and the next 0.01 s lands exactly on it, so a
    // task is due as soon as the time equals its deadline.
    time.advance(seconds(0.19));
    EXPECT_EQ(order.size(), 3u);
    time.advance(seconds(0.01));
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c", "d0.2", "d0.2'"}));
    time.advance(seconds(1));
    EXPECT_EQ(order.back(), "d0.5");
}

TEST(MainQueue, DelayedTaskPostedByADelayedTaskRunsWithinOneAdvance) {
    test::ManualClockScope time;
    std::vector<double> ranAt;
    const auto start = currentClock().now();
    auto stamp = [&] { ranAt.push_back(std::chrono::duration<double>(currentClock().now() - start).count()); };
    mainQueue()->postDelayed(seconds(0.3), [&] {
        stamp();
        mainQueue()->postDelayed(seconds(0.3), stamp);
    });
    // One step of 1 s covers both deadlines, yet the stamps must read 0.3 and 0.6. The clock
    // therefore has to stop at each deadline on the way; jumping straight to the end would stamp
    // 1.0 and place the second task at 1.3.
    time.advance(seconds(1));
    ASSERT_EQ(ranAt.size(), 2u);
    EXPECT_DOUBLE_EQ(ranAt[0], 0.3);
    EXPECT_DOUBLE_EQ(ranAt[1], 0.6);
}

TEST(MainQueue, CancelledTimerNeverRunsAndCancelIsThreadSafe) {
    test::ManualClockScope time;
    int ran = 0;
    auto keep = mainQueue()->postDelayed(seconds(3), [&] { ++ran; });
    // The different amounts tell the tasks apart: ran ends at 1 if only keep fired, 10 if only
    // drop did, and 11 for both.
    auto drop = mainQueue()->postDelayed(seconds(3), [&] { ran += 10; });
    // The join finishes the cancel before time moves, so the outcome does not hang on thread
    // timing.
    std::thread([drop] { drop.cancel(); }).join();
    EXPECT_TRUE(drop.isCancelled());
    time.advance(seconds(3));
    EXPECT_EQ(ran, 1);
    TimerHandle none;
    none.cancel();  // a default handle cancels nothing
    EXPECT_FALSE(none.isCancelled());
}

TEST(MainQueue, IsCurrentOnlyOnTheMainThread) {
    EXPECT_TRUE(mainQueue()->isCurrent());
    // Starts as true, so a false afterwards can only come from the other thread's answer.
    bool other = true;
    std::thread([&] { other = mainQueue()->isCurrent(); }).join();
    EXPECT_FALSE(other);
}

TEST(SerialQueue, RunsTasksInOrderOnItsOwnThread) {
    auto q = makeSerialQueue("sampleBufferQueue");
    EXPECT_EQ(q->label(), "sampleBufferQueue");
    EXPECT_FALSE(q->isCurrent());
    std::vector<int> seen;
    std::atomic<bool> done{false}, onQueue{true};
    for (int i = 0; i < 100; ++i) {
        q->post([&, i] {
            // The value is carried from task to task, so a single task on the wrong thread leaves
            // it false for good.
            onQueue = onQueue && q->isCurrent() && !mainQueue()->isCurrent();
            seen.push_back(i);
        });
    }
    // Posted last on a serial queue, so done means that all hundred tasks have finished. The
    // atomic store and load also make their writes to the plain vector visible to this thread.
    q->post([&] { done = true; });
    ASSERT_TRUE(MainLoop::runUntil([&] { return done.load(); }, seconds(5)));
    EXPECT_TRUE(onQueue);
    ASSERT_EQ(seen.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(seen[i], i);
}

TEST(SerialQueue, DelayedAndCancelledOnRealTime) {
    auto q = makeSerialQueue("timers");
    std::atomic<int> ran{0};
    // Adding 100 rather than 1 means that a run of the cancelled task can't be mistaken for the
    // other one.
    auto cancelled = q->postDelayed(50ms, [&] { ran += 100; });
    q->postDelayed(20ms, [&] { ran += 1; });
    cancelled.cancel();
    ASSERT_TRUE(MainLoop::runUntil([&] { return ran.load() == 1; }, seconds(5)));
    std::this_thread::sleep_for(80ms);  // past the cancelled deadline
    EXPECT_EQ(ran.load(), 1);
}

TEST(SerialQueue, CanBeDroppedFromItsOwnTask) {
    auto q = makeSerialQueue("self");
    std::atomic<bool> done{false};
    // Keeping the reference on the heap lets the task destroy it. After q.reset() the test holds
    // no other, so the queue may be torn down on its own thread, and a thread cannot join itself.
    auto* raw = new std::shared_ptr<TaskQueue>(q);
    q.reset();
    (*raw)->post([raw, &done] {
        delete raw;  // last reference goes on the queue's own thread
        done = true;
    });
    ASSERT_TRUE(MainLoop::runUntil([&] { return done.load(); }, seconds(5)));
}

TEST(MainLoop, RunUntilWakesForPostsFromOtherThreads) {
    auto q = makeSerialQueue("poster");
    // A plain bool is enough: the inner task sets it on the main queue, the same thread that
    // evaluates the condition.
    bool got = false;
    q->postDelayed(30ms, [&] { mainQueue()->post([&] { got = true; }); });
    EXPECT_TRUE(MainLoop::runUntil([&] { return got; }, seconds(5)));
    // A condition that never holds ends with false at the time-out instead of blocking.
    EXPECT_FALSE(MainLoop::runUntil([] { return false; }, 20ms));
}

TEST(MainLoop, WakeDescriptorTurnsReadableForEachPostFromAnyThreadUntilTheNextRun) {
    const int fd = MainLoop::wakeDescriptor();
    ASSERT_GE(fd, 0);
    EXPECT_EQ(MainLoop::wakeDescriptor(), fd) << "one descriptor for the process";
    pollfd readable{fd, POLLIN, 0};
    // A time-out of 0 reports the present state without waiting. poll does not consume the signal,
    // so asking twice gives the same answer.
    const auto isReadable = [&] { return ::poll(&readable, 1, 0) == 1; };
    // Clears any signal left by earlier work, so that the checks start from an unreadable
    // descriptor.
    MainLoop::runUntilIdle();
    EXPECT_FALSE(isReadable());

    int ran = 0;
    std::thread([&] { mainQueue()->post([&] { ++ran; }); }).join();
    EXPECT_TRUE(isReadable()) << "a post";
    EXPECT_TRUE(isReadable()) << "until the host runs the queue";
    MainLoop::runUntilIdle();
    EXPECT_EQ(ran, 1);
    EXPECT_FALSE(isReadable());

    TimerHandle later;
    std::thread([&] { later = mainQueue()->postDelayed(std::chrono::hours(1), [&] { ++ran; }); }).join();
    EXPECT_TRUE(isReadable()) << "a delayed post: its deadline may be the nearest";
    MainLoop::runUntilIdle();
    EXPECT_FALSE(isReadable());
    // The task refers to the local ran, so it must not stay live on the main queue after the test.
    later.cancel();

    // A poll that blocks wakes for a post made while it waits.
    auto other = makeSerialQueue("poster");
    other->postDelayed(20ms, [&] { mainQueue()->post([&] { ++ran; }); });
    const auto start = std::chrono::steady_clock::now();
    // The limit here is 10 s, so a result of 1 in under 5 s means the post ended the wait.
    EXPECT_EQ(::poll(&readable, 1, 10'000), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    MainLoop::runUntilIdle();
    EXPECT_EQ(ran, 2);
}

// A host's own event loop, as a GUI toolkit runs it: poll the wake descriptor with the time until the
// next task as the time-out, then run what is ready.
TEST(MainLoop, AHostsPollLoopWakesForPostsFromOtherThreadsAndForDeadlinesWithoutPolling) {
    pollfd readable{MainLoop::wakeDescriptor(), POLLIN, 0};
    ASSERT_GE(readable.fd, 0);
    MainLoop::runUntilIdle();
    const auto start = std::chrono::steady_clock::now();
    int wakes = 0;
    std::vector<std::pair<std::string, int>> ran;  // which task ran at which wake-up
    // Returns a task that notes its name with the value wakes has when the task runs, not when it
    // was made. The name is copied because the task outlives this call.
    auto record = [&](std::string name) { return [&, name] { ran.emplace_back(name, wakes); }; };
    mainQueue()->postDelayed(300ms, record("delayed here"));
    auto other = makeSerialQueue("poster");
    other->postDelayed(20ms, [&] {
        mainQueue()->post(record("posted there"));
        mainQueue()->postDelayed(100ms, record("delayed there"));  // due before the host's time-out
    });
    while (ran.size() < 3 && std::chrono::steady_clock::now() - start < 10s) {
        // The cap is needed because timeUntilDue returns Duration::max() when nothing is pending,
        // which would not fit poll's int of milliseconds. Rounding up matters too: 0.4 ms cut down
        // to 0 would make poll return at once, and the loop would spin until the deadline.
        const Duration due = std::min<Duration>(MainLoop::timeUntilDue(), 10s);
        ::poll(&readable, 1, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(due).count()));
        ++wakes;
        MainLoop::runUntilIdle();
    }
    ASSERT_EQ(ran.size(), 3u);
    EXPECT_EQ(ran[0].first, "posted there");
    EXPECT_EQ(ran[1].first, "delayed there");
    EXPECT_EQ(ran[2].first, "delayed here");
    EXPECT_LT(ran[0].second, ran[1].second) << "each came at a wake-up of its own";
    EXPECT_LT(ran[1].second, ran[2].second);
    // Three wake-ups are the least that can satisfy the checks above; the rest is slack for early
    // or extra ones.
    EXPECT_LE(wakes, 8) << "woken by work, not polling";
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(MainLoop, TimeUntilDueFollowsTheClock) {
    test::ManualClockScope time;
    EXPECT_EQ(MainLoop::timeUntilDue(), Duration::max()) << "nothing pending";
    mainQueue()->postDelayed(seconds(60), [] {}).cancel();
    EXPECT_EQ(MainLoop::timeUntilDue(), Duration::max()) << "a cancelled timer brings no work";
    int ran = 0;
    mainQueue()->postDelayed(seconds(2), [&] { ++ran; });
    EXPECT_EQ(MainLoop::timeUntilDue(), seconds(2));
    // Moving the inner clock changes the time without running anything, unlike time.advance. That
    // makes it possible to look at a timer that is near or past its deadline: here 2 s less 1.5 s
    // leaves 0.5 s.
    time.clock().advance(seconds(1.5));
    EXPECT_EQ(MainLoop::timeUntilDue(), seconds(0.5));
    mainQueue()->post([&] { ++ran; });
    EXPECT_EQ(MainLoop::timeUntilDue(), Duration::zero()) << "a task is ready";
    time.runUntilIdle();
    // The clock is now at 2.5 s with the timer due at 2 s, and the answer is held at zero rather
    // than going to -0.5 s.
    time.clock().advance(seconds(1));
    EXPECT_EQ(MainLoop::timeUntilDue(), Duration::zero()) << "overdue";
    time.runUntilIdle();
    EXPECT_EQ(ran, 2);
    EXPECT_EQ(MainLoop::timeUntilDue(), Duration::max());
}

TEST(MainQueue, CancelAfterTheDeadlineHoldsWhileTheTaskWaitsBehindOthers) {
    test::ManualClockScope time;
    int ran = 0;
    TimerHandle timer = mainQueue()->postDelayed(seconds(1), [&] { ++ran; });
    time.clock().advance(seconds(2));  // due, but the queue has not looked yet
    // Queued ahead of the timer: when it runs, the timer has already joined the ready tasks behind it.
    mainQueue()->post([&] { timer.cancel(); });
    time.runUntilIdle();
    // Cancellation has to be checked when the task is about to run, not only when it leaves the
    // timers.
    EXPECT_EQ(ran, 0);
}

TEST(SerialQueue, CancelFromAnotherThreadAfterTheDeadlineHolds) {
    test::ManualClockScope time;
    auto q = makeSerialQueue("watchdog");
    // The promises pin the worker at known points: a "started" one tells the test that the worker
    // is inside a task, and a "release" one lets that task end.
    std::promise<void> firstStarted, releaseFirst, secondStarted, releaseSecond;
    // share() gives a copyable future, which the task can capture by value.
    auto first = releaseFirst.get_future().share();
    auto second = releaseSecond.get_future().share();
    std::atomic<int> ran{0};
    std::atomic<bool> done{false};
    q->post([&, first] {
        firstStarted.set_value();
        first.wait();
    });
    firstStarted.get_future().wait();  // the queue is busy before the timer exists
    TimerHandle timer = q->postDelayed(seconds(1), [&] { ran += 1; });
    // The deadline is reached while the worker is still held in the first task, so the timer
    // cannot have run yet.
    time.clock().advance(seconds(1));
    q->post([&, second] {
        secondStarted.set_value();
        second.wait();
    });
    releaseFirst.set_value();
    secondStarted.get_future().wait();  // taking this task moved the due timer to the ready list
    q->post([&] { done = true; });      // so the timer stands between the busy task and this one
    timer.cancel();                     // from the main thread, while the queue is busy
    releaseSecond.set_value();
    while (!done) std::this_thread::yield();
    // done was set by a task behind the timer, so the timer's turn has passed and a zero is final.
    EXPECT_EQ(ran.load(), 0);
}

TEST(Clock, SecondsSaturatesAtTheEndsOfTheRange) {
    const double inf = std::numeric_limits<double>::infinity();
    // The inputs lie on both sides of the limit: 1e9 seconds still converts exactly, while 1e12 is
    // clamped to the maximum. NaN belongs to neither end and becomes zero.
    const struct {
        double in;
        Duration out;
    } cases[] = {
        {0.5, std::chrono::milliseconds(500)},
        {-0.25, -std::chrono::milliseconds(250)},
        {0, Duration::zero()},
        {1e9, std::chrono::seconds(1'000'000'000)},
        {1e12, Duration::max()},
        {1e300, Duration::max()},
        {inf, Duration::max()},
        {-1e300, Duration::min()},
        {-inf, Duration::min()},
        {std::numeric_limits<double>::quiet_NaN(), Duration::zero()},
    };
    for (const auto& c : cases) EXPECT_EQ(seconds(c.in).count(), c.out.count()) << c.in;
    const TimePoint t = TimePoint{} + std::chrono::hours(1);
    EXPECT_EQ(addSaturating(t, Duration::max()), TimePoint::max());
    EXPECT_EQ(addSaturating(t, seconds(1)), t + std::chrono::seconds(1));
    // One hour above the minimum less two hours falls an hour below the range, where plain signed
    // addition would overflow.
    EXPECT_EQ(addSaturating(TimePoint::min() + std::chrono::hours(1), -std::chrono::hours(2)), TimePoint::min());
}

TEST(MainQueue, DelaysPastTheClockRangeNeverFireAndNegativeOnesRunAtOnce) {
    test::ManualClockScope time;
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double delay;
        bool firesAtOnce;
    } cases[] = {{1e12, false}, {1e300, false}, {inf, false}, {-1, true}, {-inf, true}, {0, true}};
    // Counters rather than flags, so a task that ran twice shows up as 2.
    std::vector<int> ran(std::size(cases), 0);
    for (size_t i = 0; i < std::size(cases); ++i)
        mainQueue()->postDelayed(seconds(cases[i].delay), [&ran, i] { ++ran[i]; });
    time.runUntilIdle();
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(ran[i], cases[i].firesAtOnce ? 1 : 0) << cases[i].delay;
    time.advance(seconds(1e9));  // a long while, still far from the end of the range
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(ran[i], cases[i].firesAtOnce ? 1 : 0) << cases[i].delay;
    // Even at the last instant of the clock the saturated timers stay silent, so a deadline of
    // TimePoint::max() means "never" and not a moment that can arrive.
    time.advance(Duration::max());  // to the very end of the clock
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(ran[i], cases[i].firesAtOnce ? 1 : 0) << cases[i].delay;
}
