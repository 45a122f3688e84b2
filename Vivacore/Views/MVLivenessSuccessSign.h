#pragma once

#include "Platform/UI/View.h"

namespace vivacore {

// The check-mark (V) sign, stroked in `lineColor` from the view's size at every display. Clear
// background. Main queue.
class MVLivenessSuccessSign : public platform::View {
  public:
    explicit MVLivenessSuccessSign(platform::Rect frame);
    explicit MVLivenessSuccessSign(platform::FromInterface tag);
    void awakeFromNib() override;
    void draw(platform::Rect rect) override;

    platform::Color lineColor = platform::Color::white();
};

}  // namespace vivacore
