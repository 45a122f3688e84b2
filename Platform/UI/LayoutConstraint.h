#pragma once

#include "Platform/Base/Export.h"

#include <memory>

#include "Platform/UI/UIObject.h"

namespace platform {

class View;

enum class LayoutAttribute {
    left,
    right,
    top,
    bottom,
    leading,
    trailing,
    width,
    height,
    centerX,
    centerY,
    notAnAttribute
};

// first.attribute = second.attribute × multiplier + constant. The second item is the first item's
// superview, a sibling, the first item itself (a ratio of its own sides) or none (a fixed size).
// Leading and trailing are left and right. Main queue.
class PLATFORM_EXPORT LayoutConstraint : public UIObject {
  public:
    static std::shared_ptr<LayoutConstraint> make(const std::shared_ptr<View>& first, LayoutAttribute firstAttribute,
                                                  const std::shared_ptr<View>& second, LayoutAttribute secondAttribute,
                                                  double multiplier = 1, double constant = 0);
    // first.attribute = constant (a width or a height).
    static std::shared_ptr<LayoutConstraint> make(const std::shared_ptr<View>& first, LayoutAttribute attribute,
                                                  double constant);

    std::shared_ptr<View> firstItem() const { return first_.lock(); }
    std::shared_ptr<View> secondItem() const { return second_.lock(); }
    LayoutAttribute firstAttribute() const { return firstAttribute_; }
    LayoutAttribute secondAttribute() const { return secondAttribute_; }
    double multiplier() const { return multiplier_; }

    double constant() const { return constant_; }
    // Marks the views it places for layout; the change shows at the next layout pass.
    void setConstant(double constant);
    bool isActive() const { return active_; }
    void setActive(bool active);

    // Places the subviews of `superview` from the active constraints held by it and by its subviews, in
    // one pass: siblings another view refers to first, a view's own sides before its ratios, then its
    // position. What no constraint fixes keeps its intrinsic size or its current frame.
    static void solve(View& superview);

  private:
    LayoutConstraint() = default;
    void invalidate() const;

    std::weak_ptr<View> first_;
    std::weak_ptr<View> second_;
    LayoutAttribute firstAttribute_ = LayoutAttribute::notAnAttribute;
    LayoutAttribute secondAttribute_ = LayoutAttribute::notAnAttribute;
    double multiplier_ = 1;
    double constant_ = 0;
    bool active_ = true;
};

}  // namespace platform
