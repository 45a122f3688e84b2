/*
 * Shows progress as two shape layers, a disc with a pie slice over it, instead of stroking in the
 * draw call. Interface values arrive by name through setInterfaceProperty, and draw reads the
 * fraction and colours from the fields. Each draw discards the earlier layers and builds new ones,
 * with piePath supplying the slice. Changing a field shows only at the next draw, since nothing
 * here requests one.
 */
#include "Vivacore/Views/MVLivenessProgressCircleView.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "Platform/UI/BezierPath.h"
#include "Platform/UI/InterfaceValue.h"
#include "Platform/UI/ShapeLayer.h"
#include "Vivacore/Views/DrawableSize.h"

namespace vivacore {

MVLivenessProgressCircleView::MVLivenessProgressCircleView(platform::Rect frame) : platform::View(frame) {
    setBackgroundColor(platform::Color::clear());
    targetCirclePercentage = 0;
    startCircleColor = fillPercentageColor = fillPercentageBBColor = platform::Color::clear();
}

MVLivenessProgressCircleView::MVLivenessProgressCircleView(platform::FromInterface tag) : platform::View(tag) {}

void MVLivenessProgressCircleView::awakeFromNib() {
    platform::View::awakeFromNib();
    setBackgroundColor(platform::Color::clear());
    targetCirclePercentage = 0;
    startCircleColor = fillPercentageColor = fillPercentageBBColor = platform::Color::clear();
}

bool MVLivenessProgressCircleView::setInterfaceProperty(const std::string& key, const platform::InterfaceValue& value) {
    if (key == "targetCirclePercentage") {
        // A value that is not a number is refused and the fraction keeps its old value.
        if (!value.number()) return false;
        targetCirclePercentage = static_cast<float>(*value.number());
        return true;
    }
    std::optional<platform::Color>* colour = key == "startCircleColor"        ? &startCircleColor
                                             : key == "fillPercentageColor"   ? &fillPercentageColor
                                             : key == "fillPercentageBBColor" ? &fillPercentageBBColor
                                                                              : nullptr;
    // Names that match none of the four fields are left to the base class.
    if (!colour) return platform::View::setInterfaceProperty(key, value);
    // Null is accepted as well as a colour; other kinds return false with the field untouched.
    if (!value.isNull() && !value.color()) return false;
    *colour = value.color();
    return true;
}

platform::BezierPath MVLivenessProgressCircleView::piePath(platform::Size size, float percentage) {
    platform::BezierPath path;
    // The sweep is multiplied in single precision, as the fraction is held, then widened.
    const float sweepF = percentage * 6.283185f;
    double sweep = static_cast<double>(sweepF);
    // Must come before the clamp: std::clamp would pass NaN through and turn infinity into a full
    // circle.
    if (!isDrawableSize(size) || !std::isfinite(sweep)) return path;
    // A fraction of 1.5 gives about 9.42 and is cut to one turn, about 6.28; -0.2 becomes 0.
    sweep = std::clamp(sweep, 0.0, 2 * std::numbers::pi);
    const double r = size.width / 2;
    const platform::Point c{size.width / 2, size.height / 2};
    // Angle zero points to three o'clock, so a quarter turn back starts at the top. A fraction of
    // 0.25 sweeps about 1.57 and ends at angle 0.
    const double start = -std::numbers::pi / 2;
    path.moveTo(c);
    path.addLineTo({c.x, c.y - r});
    path.addArc(c, r, start, start + sweep, true);
    path.addLineTo(c);
    return path;
}

void MVLivenessProgressCircleView::draw(platform::Rect) {
    auto& root = layer();
    // Only what this draw adds stays: the last sublayer goes first.
    while (!root.sublayers().empty()) root.sublayers().back()->removeFromSuperlayer();
    const double w = frame().width(), h = frame().height();
    root.cornerRadius = std::isfinite(w) ? w / 2 : 0;
    // The old layers are already gone here, so an undrawable size leaves the view without disc or
    // pie.
    if (!isDrawableSize({w, h})) return;

    auto disc = std::make_shared<platform::ShapeLayer>();
    disc->path = platform::BezierPath::ovalIn({0, 0, w, h});
    disc->strokeColor = platform::Color::clear();
    // The test is for non-zero, so a negative fraction also selects the background colour although
    // its pie has no sweep.
    disc->fillColor = targetCirclePercentage != 0 ? fillPercentageBBColor : startCircleColor;
    root.addSublayer(disc);

    auto pie = std::make_shared<platform::ShapeLayer>();
    pie->path = piePath({w, h}, targetCirclePercentage);
    pie->strokeColor = platform::Color::clear();
    pie->fillColor = fillPercentageColor;
    root.addSublayer(pie);
}

}  // namespace vivacore
