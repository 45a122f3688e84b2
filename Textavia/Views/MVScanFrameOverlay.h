#pragma once

#include "Platform/UI/BezierPath.h"
#include "Platform/UI/Color.h"
#include "Platform/UI/Geometry.h"
#include "Platform/UI/View.h"
#include "Textavia/Models/MVTessalOCRScanUICustomization.h"

namespace textavia {

// Darkens everything outside a centred card-shaped frame (width = 1.63 × height, 79% of the view's
// width or height, whichever binds first) and strokes the frame as a rectangle or as four corner
// marks. Every draw replaces its two layers (dark surround below, frame above) and publishes
// `targetRect`, the frame's outer rectangle. Set the fields, then setNeedsDisplay(). Main queue.
class MVScanFrameOverlay : public platform::View {
  public:
    explicit MVScanFrameOverlay(platform::Rect frame);
    explicit MVScanFrameOverlay(platform::FromInterface tag);

    void awakeFromNib() override;
    void draw(platform::Rect rect) override;

    const double frameRectPrecent = 79;
    const double ratio = 1.63;
    const float maskOpacity = 0.83f;
    MVTessalOCRScanUICustomization::ScanFrameType framingType =
        MVTessalOCRScanUICustomization::ScanFrameType::rectangle;
    double lineWidth = 2;
    double lineLength = 75;
    platform::Color frameColor = platform::Color{1, 1, 1, 1};
    double cornerRadius = 10.8;
    platform::LineJoin lineJoin = platform::LineJoin::round;
    platform::LineCap lineCap = platform::LineCap::round;
    // Output of the last draw: zero until the overlay has drawn; the old value after a change of size
    // or line width until the next draw.
    platform::Rect targetRect;
};

}  // namespace textavia
