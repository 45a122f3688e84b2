#pragma once

#include "Platform/Export.h"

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

// How a constraint binds: exactly, or as a least height that the view's content may raise.
enum class LayoutRelation { equal, greaterThanOrEqual };

// first.attribute = second.attribute × multiplier + constant. The second item is the first item's
// superview, a sibling, the first item itself (a ratio of its own sides) or none (a fixed size).
// Leading and trailing are left and right. One inequality is understood: a fixed height with
// `greaterThanOrEqual` is the view's least height; it is taller when its content needs more, that is
// when its own natural height at its width (a label's lines, up to its line limit) or that of a
// subview pinned to both its top and its bottom is more than it would get. Main queue.
class PLATFORM_EXPORT LayoutConstraint : public UIObject {
  public:
    static std::shared_ptr<LayoutConstraint> make(const std::shared_ptr<View>& first, LayoutAttribute firstAttribute,
                                                  const std::shared_ptr<View>& second, LayoutAttribute secondAttribute,
                                                  double multiplier = 1, double constant = 0);
    // first.attribute = constant (a width or a height), or ≥ constant for a height that fits its content.
    static std::shared_ptr<LayoutConstraint> make(const std::shared_ptr<View>& first, LayoutAttribute attribute,
                                                  double constant, LayoutRelation relation = LayoutRelation::equal);

    std::shared_ptr<View> firstItem() const { return first_.lock(); }
    std::shared_ptr<View> secondItem() const { return second_.lock(); }
    LayoutAttribute firstAttribute() const { return firstAttribute_; }
    LayoutAttribute secondAttribute() const { return secondAttribute_; }
    double multiplier() const { return multiplier_; }
    LayoutRelation relation() const { return relation_; }
    // True for an active least height of `view` that its content may raise.
    bool fitsContentHeight(const View& view) const;

    double constant() const { return constant_; }
    // Marks the views it places for layout; the change shows at the next layout pass.
    void setConstant(double constant);
    bool isActive() const { return active_; }
    void setActive(bool active);

    // Places the subviews of `superview` from the active constraints held by it and by its subviews, in
    // one pass: siblings another view refers to first, a view's own sides before its ratios, then its
    // position. What no constraint fixes keeps its intrinsic size or its current frame.
    static void solve(View& superview);
    // True when `view`'s height follows its content (a least height held by it or by its superview):
    // a change of its content then lays out its superview again.
    static bool heightFollowsContent(const View& view);

  private:
    LayoutConstraint() = default;
    void invalidate() const;

    std::weak_ptr<View> first_;
    std::weak_ptr<View> second_;
    LayoutAttribute firstAttribute_ = LayoutAttribute::notAnAttribute;
    LayoutAttribute secondAttribute_ = LayoutAttribute::notAnAttribute;
    double multiplier_ = 1;
    double constant_ = 0;
    LayoutRelation relation_ = LayoutRelation::equal;
    bool active_ = true;
};

}  // namespace platform
