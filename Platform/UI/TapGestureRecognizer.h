#pragma once

#include "Platform/Export.h"

#include <functional>
#include <memory>

namespace platform {

class View;

// Recognises a tap on the view it is added to and sends its action to its target, which it holds
// weakly: a target that has gone receives nothing. Main queue.
class PLATFORM_EXPORT TapGestureRecognizer {
  public:
    using Action = std::function<void(TapGestureRecognizer&)>;
    TapGestureRecognizer(std::weak_ptr<const void> target, Action action);

    bool isEnabled = true;
    std::shared_ptr<View> view() const { return view_.lock(); }
    // A user's tap on the view: the action runs when the recogniser is enabled, its view accepts
    // touches and the target is alive. Returns whether it ran.
    bool recognizeTap();

  private:
    friend class View;
    std::weak_ptr<const void> target_;
    Action action_;
    std::weak_ptr<View> view_;
};

}  // namespace platform
