#pragma once

#include "Platform/UI/BezierPath.h"
#include "Platform/UI/View.h"
#include "Vivacore/Models/MVLivenessUICustomization.h"

namespace vivacore {

// The direction sign: an open chevron (`arrow`, stroked) or a solid triangle (`triangle`, filled)
// whose tip is at the middle of the edge of `side`. Clear background. Main queue.
class MVDirectionSignView : public platform::View {
  public:
    explicit MVDirectionSignView(platform::Rect frame);
    explicit MVDirectionSignView(platform::FromInterface tag);
    void awakeFromNib() override;
    void draw(platform::Rect rect) override;

    // The path of the sign in a view of `size` (the chevron's points; the triangle closes it).
    static platform::BezierPath path(platform::Size size, MVSide side, MVDirectionSignShape shape);

    MVSide side = MVSide::right;
    platform::Color lineColor = platform::Color::white();
    MVDirectionSignShape shape = MVDirectionSignShape::arrow;
};

}  // namespace vivacore
