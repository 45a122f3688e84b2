/*
 * Runs an action for a tap once the checks pass; View::addGestureRecognizer sets the view.
 */
#include "Platform/UI/TapGestureRecognizer.h"

#include "Platform/UI/View.h"

namespace platform {

TapGestureRecognizer::TapGestureRecognizer(std::weak_ptr<const void> target, Action action)
    : target_(std::move(target)), action_(std::move(action)) {}

bool TapGestureRecognizer::recognizeTap() {
    auto v = view_.lock();
    if (!isEnabled || !v || !v->acceptsTouches() || !action_) return false;
    // This strong reference keeps the target alive until the action returns.
    auto target = target_.lock();
    if (!target) return false;
    action_(*this);
    return true;
}

}  // namespace platform
