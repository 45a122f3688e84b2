/*
 * Checks how posted calls reach a delegate through the main queue. Each test installs a manual
 * clock, posts calls through an Owner that holds the delivery, and drains the queue before looking
 * at what a Listener recorded. The owner goes along with each call so that queued work can keep it
 * alive.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Platform/Dispatch/DelegateDelivery.h"
#include "tests/Support/ManualClockScope.h"

namespace platform {
namespace {

struct Listener {
    std::vector<std::string> calls;
};

struct Owner {
    DelegateDelivery<Listener> delivery;
};

using Calls = std::vector<std::string>;

DelegateDelivery<Listener>::Requirement say(std::string text) {
    return [text](Listener& l) { l.calls.push_back(text); };
}

TEST(DelegateDelivery, OnlyAnOutcomeBeforeAnyDelegateWaitsAndReachesTheFirstOneOnce) {
    test::ManualClockScope clock;
    const auto owner = std::make_shared<Owner>();
    auto& delivery = owner->delivery;
    delivery.post(say("progress"), false, owner);
    // The flag separates the two posts: with no delegate set yet, the call posted with false is
    // lost and the one posted with true is held.
    delivery.post(say("outcome"), true, owner);
    clock.runUntilIdle();

    const auto first = std::make_shared<Listener>();
    delivery.setDelegate(first, owner);
    EXPECT_EQ(first->calls, Calls{}) << "one main-queue turn later";
    clock.runUntilIdle();
    EXPECT_EQ(first->calls, Calls{"outcome"});

    const auto second = std::make_shared<Listener>();
    delivery.setDelegate(second, owner);
    clock.runUntilIdle();
    EXPECT_EQ(second->calls, Calls{});
    EXPECT_EQ(first->calls, Calls{"outcome"});
}

TEST(DelegateDelivery, AnOutcomeFindingItsDelegateGoneIsDroppedAndCloseStopsWhatWasPosted) {
    test::ManualClockScope clock;
    const auto owner = std::make_shared<Owner>();
    auto& delivery = owner->delivery;
    auto gone = std::make_shared<Listener>();
    delivery.setDelegate(gone, owner);
    // This was the test's only strong reference, so the listener dies unless the delivery keeps
    // it, which it must not.
    gone.reset();
    delivery.post(say("outcome"), true, owner);
    clock.runUntilIdle();
    const auto later = std::make_shared<Listener>();
    delivery.setDelegate(later, owner);
    clock.runUntilIdle();
    EXPECT_EQ(later->calls, Calls{}) << "held only while no delegate was ever set";

    delivery.post(say("late"), true, owner);
    // The call is already queued at this point, so close has to stop it from there.
    delivery.close();
    clock.runUntilIdle();
    EXPECT_EQ(later->calls, Calls{});
}

TEST(DelegateDelivery, APostedDeliveryKeepsItsOwnerUntilItRan) {
    test::ManualClockScope clock;
    auto owner = std::make_shared<Owner>();
    const std::weak_ptr<Owner> weak = owner;
    const auto listener = std::make_shared<Listener>();
    owner->delivery.setDelegate(listener, owner);
    owner->delivery.post(say("outcome"), true, owner);
    // From here only the queued work can keep the owner alive, and it lets go after running.
    owner.reset();
    EXPECT_FALSE(weak.expired());
    clock.runUntilIdle();
    EXPECT_EQ(listener->calls, Calls{"outcome"});
    EXPECT_TRUE(weak.expired());
}

}  // namespace
}  // namespace platform
