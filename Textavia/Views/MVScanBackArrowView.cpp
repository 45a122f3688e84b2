/*
 * Draws the back button's symbol afresh from the current bounds and fields. Each shape only adds
 * points to one shared path, and a single stroke at the end paints it, so colour, width, caps and
 * joins are set in one place for all shapes.
 */
#include "Textavia/Views/MVScanBackArrowView.h"

#include "Platform/UI/BezierPath.h"

namespace textavia {

using platform::BezierPath;
using platform::Rect;
using BackButtonShape = MVTessalOCRScanUICustomization::BackButtonShape;

namespace {
constexpr double kInset = 1.35;  // keeps the 2-point strokes inside the view
constexpr double kGap = 2.7;     // between the arrow head's open side and the vertical centre line
}  // namespace

MVScanBackArrowView::MVScanBackArrowView(Rect frame) : View(frame) { setBackgroundColor(platform::Color::clear()); }

MVScanBackArrowView::MVScanBackArrowView(platform::FromInterface tag) : View(tag) {}

// A view loaded from an interface file gets its clear background here, since its constructor sets
// none.
void MVScanBackArrowView::awakeFromNib() {
    View::awakeFromNib();
    setBackgroundColor(platform::Color::clear());
}

void MVScanBackArrowView::draw(Rect) {
    const double W = bounds().width();
    const double H = bounds().height();
    BezierPath path;
    // The tip lies on the horizontal centre line at the inset. In a 24 by 24 view the head runs
    // from (14.7, 1.35) to (22.65, 12) to (14.7, 22.65); reversed, its tip is at x = 1.35.
    auto head = [&] {
        if (isRevers) {
            path.moveTo({W / 2 - kGap, kInset});
            path.addLineTo({kInset, H / 2});
            path.addLineTo({W / 2 - kGap, H - kInset});
        } else {
            path.moveTo({W / 2 + kGap, kInset});
            path.addLineTo({W - kInset, H / 2});
            path.addLineTo({W / 2 + kGap, H - kInset});
        }
    };
    switch (arrowShape) {
        case BackButtonShape::arrowHead:
            head();
            break;
        case BackButtonShape::arrowHeadAndTail:
            head();
            if (isRevers) {
                path.moveTo({kInset, H / 2});
                path.addLineTo({W - kInset, H / 2});
            } else {
                path.moveTo({W - kInset, H / 2});
                path.addLineTo({kInset, H / 2});
            }
            break;
        case BackButtonShape::x:
            // The horizontal extent comes from H, not W: at 40 by 20 the diagonals span x from
            // 11.35 to 28.65 and y from 1.35 to 18.65.
            path.moveTo({W / 2 + kInset - H / 2, kInset});
            path.addLineTo({W / 2 + H / 2 - kInset, H - kInset});
            path.moveTo({W / 2 + H / 2 - kInset, kInset});
            path.addLineTo({W / 2 - H / 2 + kInset, H - kInset});
            break;
    }
    lineColor.setStroke();
    path.lineWidth = 2;
    path.lineCapStyle = platform::LineCap::round;
    path.lineJoinStyle = platform::LineJoin::round;
    path.stroke();
}

}  // namespace textavia
