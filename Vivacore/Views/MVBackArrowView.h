#pragma once

#include "Platform/UI/BezierPath.h"
#include "Platform/UI/View.h"
#include "Vivacore/Models/MVLivenessUICustomization.h"

namespace vivacore {

// The back arrow: a head pointing to `side`, with a shaft across the view for `headAndTail`.
// Stroked 2 points wide in `lineColor`. Clear background. Main queue.
class MVBackArrowView : public platform::View {
  public:
    explicit MVBackArrowView(platform::Rect frame);
    explicit MVBackArrowView(platform::FromInterface tag);
    void awakeFromNib() override;
    void draw(platform::Rect rect) override;

    static platform::BezierPath path(platform::Size size, MVSide side, MVBackArrowShape shape);

    MVSide side = MVSide::right;
    platform::Color lineColor = platform::Color::white();
    MVBackArrowShape arrowShape = MVBackArrowShape::head;
};

}  // namespace vivacore
