/*
 * Draws the scan frame and its dark surround as two shape layers, rebuilt from the current bounds
 * and fields. Each draw fits the frame rectangle, builds the outline around it, then cuts a
 * matching hole in the surround. The hole depends on the frame style, so outline and mask must
 * change together.
 */
#include "Textavia/Views/MVScanFrameOverlay.h"

#include <memory>

#include "Platform/UI/ShapeLayer.h"

namespace textavia {

using platform::BezierPath;
using platform::Point;
using platform::Rect;
using ScanFrameType = MVTessalOCRScanUICustomization::ScanFrameType;

MVScanFrameOverlay::MVScanFrameOverlay(Rect frame) : View(frame) { setBackgroundColor(platform::Color::clear()); }

MVScanFrameOverlay::MVScanFrameOverlay(platform::FromInterface tag) : View(tag) {}

void MVScanFrameOverlay::awakeFromNib() {
    View::awakeFromNib();
    setBackgroundColor(platform::Color::clear());
}

void MVScanFrameOverlay::draw(Rect) {
    // The loop empties the whole root layer, so redraws don't pile up; a sublayer added from
    // elsewhere would go too.
    platform::Layer& root = layer();
    while (!root.sublayers().empty()) root.sublayers().back()->removeFromSuperlayer();

    const double W = bounds().width();
    const double H = bounds().height();
    const double wP = W * frameRectPrecent / 100;
    const double hP = H * frameRectPrecent / 100;
    double fw, fh;
    // The tighter side sets the size. At 390 by 844, wP = 308.1 is below 666.76 × 1.63, so the
    // frame is 308.1 by about 189; at 800 by 400 the height binds and it is 515.08 by 316.
    if (wP < hP * ratio) {
        fw = wP;
        fh = wP / ratio;
    } else {
        fw = hP * ratio;
        fh = hP;
    }
    const double x = W / 2 - fw / 2;
    const double y = H / 2 - fh / 2;
    const Rect F{x, y, fw, fh};

    BezierPath framePath;
    if (framingType == ScanFrameType::corners) {
        // Marks are shifted out by half the line width, so the stroke's inner edge meets F. With
        // width 2 the centre line is at x - 1 and the stroke covers x - 2 to x.
        const double h = lineWidth / 2;
        const double L = lineLength;
        auto mark = [&](Point a, Point b, Point c) {
            framePath.moveTo(a);
            framePath.addLineTo(b);
            framePath.addLineTo(c);
        };
        mark({x - h, y + L}, {x - h, y - h}, {x + L, y - h});
        mark({x + fw - L, y - h}, {x + fw + h, y - h}, {x + fw + h, y + L});
        mark({x + fw + h, y + fh - L}, {x + fw + h, y + fh + h}, {x + fw - L, y + fh + h});
        mark({x + L, y + fh + h}, {x - h, y + fh + h}, {x - h, y + fh - L});
    } else if (cornerRadius > 0) {
        framePath = BezierPath::roundedRect(F, cornerRadius);
    } else {
        framePath = BezierPath::rect(F);
    }

    auto frameLayer = std::make_shared<platform::ShapeLayer>();
    frameLayer->setFrame(bounds());
    frameLayer->path = framePath;
    if (framingType == ScanFrameType::corners) {
        frameLayer->lineJoin = lineJoin;
        frameLayer->lineCap = lineCap;
    }
    frameLayer->strokeColor = frameColor;
    frameLayer->lineWidth = lineWidth;
    frameLayer->fillColor = platform::Color::clear();

    // Grows F by half a line width per side: the outer edge of a rectangle's stroke, but the
    // centre line of corner marks.
    targetRect = Rect{x - lineWidth / 2, y - lineWidth / 2, fw + lineWidth, fh + lineWidth};

    BezierPath maskPath = BezierPath::rect(Rect{0, 0, W, H});
    // The rounded hole starts at the stroke's outer edge; otherwise the hole is F itself and the
    // surround reaches beneath the stroke.
    if (framingType == ScanFrameType::rectangle && cornerRadius > 0) {
        maskPath.appendPath(BezierPath::roundedRect(targetRect, cornerRadius));
    } else {
        maskPath.appendPath(BezierPath::rect(F));
    }
    // Under the even-odd rule the area inside both rectangles counts twice and stays unfilled,
    // which makes the hole.
    maskPath.usesEvenOddFillRule = true;

    auto maskLayer = std::make_shared<platform::ShapeLayer>();
    maskLayer->setFrame(bounds());
    maskLayer->path = maskPath;
    maskLayer->fillRule = platform::FillRule::evenOdd;
    maskLayer->fillColor = platform::Color::black();
    maskLayer->opacity = maskOpacity;

    // The surround goes in first so that the frame's stroke lies above it, undimmed.
    root.addSublayer(maskLayer);
    root.addSublayer(frameLayer);
}

}  // namespace textavia
