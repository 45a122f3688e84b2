/*
 * Draws a direction sign from three points, either as an open stroked chevron or as a closed
 * filled triangle. The static path function builds the geometry, and draw picks fill or stroke by
 * the same shape value, so the two must agree on what each shape means. Both ways of creating the
 * view end with a clear background.
 */
#include "Vivacore/Views/MVDirectionSignView.h"

#include "Platform/UI/BezierPath.h"
#include "Vivacore/Views/DrawableSize.h"

namespace vivacore {

namespace {
constexpr double kInset = 1.35;  // keeps the 3-point stroke inside the view
}

MVDirectionSignView::MVDirectionSignView(platform::Rect frame) : platform::View(frame) {
    setBackgroundColor(platform::Color::clear());
}

MVDirectionSignView::MVDirectionSignView(platform::FromInterface tag) : platform::View(tag) {}

void MVDirectionSignView::awakeFromNib() {
    platform::View::awakeFromNib();
    setBackgroundColor(platform::Color::clear());
}

platform::BezierPath MVDirectionSignView::path(platform::Size size, MVSide side, MVDirectionSignShape shape) {
    const double w = size.width, h = size.height;
    platform::BezierPath path;
    if (side == MVSide::right) {
        path.moveTo({kInset, kInset});
        path.addLineTo({w - kInset, h / 2});
        path.addLineTo({kInset, h - kInset});
    } else {
        // Mirror image of the right-hand case: in a 20 by 30 view the points are (18.65, 1.35),
        // (1.35, 15) and (18.65, 28.65).
        path.moveTo({w - kInset, kInset});
        path.addLineTo({kInset, h / 2});
        path.addLineTo({w - kInset, h - kInset});
    }
    // Only the chevron gets line settings, because draw fills the triangle and never strokes it.
    if (shape == MVDirectionSignShape::triangle) {
        path.closePath();
    } else {
        path.lineWidth = 3;
        path.lineCapStyle = platform::LineCap::round;
        path.lineJoinStyle = platform::LineJoin::round;
    }
    return path;
}

void MVDirectionSignView::draw(platform::Rect) {
    const platform::Size size = bounds().size;
    if (!isDrawableSize(size)) return;
    const auto p = path(size, side, shape);
    if (shape == MVDirectionSignShape::triangle) {
        lineColor.setFill();
        p.fill();
    } else {
        lineColor.setStroke();
        p.stroke();
    }
}

}  // namespace vivacore
