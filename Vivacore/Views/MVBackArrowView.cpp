/*
 * Draws a stroked back arrow sized to the view's current bounds. The frame constructor clears the
 * background at once, while a view made from an interface file does so in awakeFromNib. Each draw
 * checks the size, then has the static path function build the geometry from the fields as they
 * stand. Those are plain fields, so assigning one does not itself cause a redraw.
 */
#include "Vivacore/Views/MVBackArrowView.h"

#include "Platform/UI/BezierPath.h"
#include "Vivacore/Views/DrawableSize.h"

namespace vivacore {

namespace {
constexpr double kInset = 1.35;   // keeps the stroke inside the view
constexpr double kHeadGap = 2.7;  // between the head's open ends and the vertical centre line
}  // namespace

MVBackArrowView::MVBackArrowView(platform::Rect frame) : platform::View(frame) {
    setBackgroundColor(platform::Color::clear());
}

MVBackArrowView::MVBackArrowView(platform::FromInterface tag) : platform::View(tag) {}

void MVBackArrowView::awakeFromNib() {
    platform::View::awakeFromNib();
    setBackgroundColor(platform::Color::clear());
}

// The two sides mirror each other about the vertical centre line. For 24 by 40 pointing right, the
// head runs (14.7, 1.35), (22.65, 20), (14.7, 38.65).
platform::BezierPath MVBackArrowView::path(platform::Size size, MVSide side, MVBackArrowShape shape) {
    const double w = size.width, h = size.height;
    platform::BezierPath path;
    if (side == MVSide::right) {
        path.moveTo({w / 2 + kHeadGap, kInset});
        path.addLineTo({w - kInset, h / 2});
        path.addLineTo({w / 2 + kHeadGap, h - kInset});
        if (shape == MVBackArrowShape::headAndTail) {
            // Starts a second subpath at the tip; without it the shaft would run from the head's
            // lower end.
            path.moveTo({w - kInset, h / 2});
            path.addLineTo({kInset, h / 2});
        }
    } else {
        path.moveTo({w / 2 - kHeadGap, kInset});
        path.addLineTo({kInset, h / 2});
        path.addLineTo({w / 2 - kHeadGap, h - kInset});
        if (shape == MVBackArrowShape::headAndTail) {
            path.moveTo({kInset, h / 2});
            path.addLineTo({w - kInset, h / 2});
        }
    }
    path.lineWidth = 2;
    path.lineCapStyle = platform::LineCap::round;
    path.lineJoinStyle = platform::LineJoin::round;
    return path;
}

void MVBackArrowView::draw(platform::Rect) {
    const platform::Size size = bounds().size;
    if (!isDrawableSize(size)) return;
    lineColor.setStroke();
    path(size, side, arrowShape).stroke();
}

}  // namespace vivacore
