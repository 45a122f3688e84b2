#pragma once

#include "Platform/UI/Color.h"
#include "Platform/UI/Geometry.h"
#include "Platform/UI/View.h"
#include "Textavia/Models/MVTessalOCRScanUICustomization.h"

namespace textavia {

// The symbol of a back button, stroked 2 points wide with round caps and joins, 1.35 points inside
// the view: an arrow head (pointing right, or left when `isRevers`), an arrow head with a shaft, or an
// X over an H-by-H square centred horizontally. Set the fields, then setNeedsDisplay(). Main queue.
class MVScanBackArrowView : public platform::View {
  public:
    explicit MVScanBackArrowView(platform::Rect frame);
    explicit MVScanBackArrowView(platform::FromInterface tag);

    void awakeFromNib() override;
    void draw(platform::Rect rect) override;

    bool isRevers = false;
    platform::Color lineColor = platform::Color{1, 1, 1, 1};
    MVTessalOCRScanUICustomization::BackButtonShape arrowShape =
        MVTessalOCRScanUICustomization::BackButtonShape::arrowHead;
};

}  // namespace textavia
