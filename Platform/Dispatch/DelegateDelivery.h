#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "Platform/Dispatch/TaskQueue.h"

namespace platform {

// How an engine reaches its delegate: on the main queue, through a weak reference. An outcome decided
// before any delegate was ever set is held and goes to the first one that is; once a delegate was set,
// a requirement that finds it gone is dropped. Lives inside its engine: `owner`, which holds it, is
// kept alive by every posted delivery. So a requirement reaches its owner through a plain pointer and
// never holds it: a held outcome lives inside the owner, and one holding it would keep the owner, its
// threads and its client, for good once the owner is let go before any delegate was set.
template <typename Delegate>
class DelegateDelivery {
  public:
    using Requirement = std::function<void(Delegate&)>;

    // Main queue. Held weakly. A held outcome is delivered to it one main-queue turn later.
    void setDelegate(std::weak_ptr<Delegate> delegate, const std::weak_ptr<const void>& owner) {
        PLATFORM_DCHECK_ON(mainQueue());
        delegate_ = std::move(delegate);
        everSet_ = true;
        if (held_) {
            auto requirement = std::move(*held_);
            held_.reset();
            if (auto keep = owner.lock()) post(std::move(requirement), false, std::move(keep));
        }
    }

    // Any queue: delivers `requirement` on the main queue, for the delegate as it is then.
    void post(Requirement requirement, bool outcome, std::shared_ptr<const void> owner) {
        mainQueue()->post([this, owner = std::move(owner), requirement = std::move(requirement), outcome] {
            deliver(requirement, outcome);
        });
    }

    // Main queue: calls `requirement` on the delegate when it is there. An `outcome` that finds no
    // delegate ever set waits for one.
    void deliver(const Requirement& requirement, bool outcome) {
        PLATFORM_DCHECK_ON(mainQueue());
        if (closed_) return;
        if (auto delegate = delegate_.lock()) {
            requirement(*delegate);
        } else if (outcome && !everSet_) {
            held_ = requirement;
        }
    }

    // Any queue: nothing is delivered from now on, posted requirements included.
    void close() { closed_ = true; }

  private:
    // Main queue only.
    std::weak_ptr<Delegate> delegate_;
    bool everSet_ = false;
    std::optional<Requirement> held_;
    std::atomic<bool> closed_{false};
};

}  // namespace platform
