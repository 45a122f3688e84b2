/*
 * Strokes a check mark through three points that scale with the view, while the line stays 3
 * points wide at any size. The background is cleared on construction from a frame, or in
 * awakeFromNib for a view from an interface file.
 */
#include "Vivacore/Views/MVLivenessSuccessSign.h"

#include "Platform/UI/BezierPath.h"
#include "Vivacore/Views/DrawableSize.h"

namespace vivacore {

MVLivenessSuccessSign::MVLivenessSuccessSign(platform::Rect frame) : platform::View(frame) {
    setBackgroundColor(platform::Color::clear());
}

MVLivenessSuccessSign::MVLivenessSuccessSign(platform::FromInterface tag) : platform::View(tag) {}

void MVLivenessSuccessSign::awakeFromNib() {
    platform::View::awakeFromNib();
    setBackgroundColor(platform::Color::clear());
}

void MVLivenessSuccessSign::draw(platform::Rect) {
    const double w = bounds().width(), h = bounds().height();
    if (!isDrawableSize({w, h})) return;
    platform::BezierPath path;
    // In a 100 by 50 view the points are (27, 24.5), (45, 34) and (73, 15.5).
    path.moveTo({0.27 * w, 0.49 * h});
    path.addLineTo({0.45 * w, 0.68 * h});
    path.addLineTo({0.73 * w, 0.31 * h});
    path.lineWidth = 3;
    path.lineCapStyle = platform::LineCap::round;
    path.lineJoinStyle = platform::LineJoin::round;
    lineColor.setStroke();
    path.stroke();
}

}  // namespace vivacore
