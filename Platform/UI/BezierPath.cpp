/*
 * Records a path as a flat list of elements and leaves the drawing to the graphics context. The
 * shape factories use the same append methods as callers do, and the order of calls matters
 * because a segment starts where the previous one ended. Stroke settings live beside the list, not
 * in it, so editing the elements leaves them alone.
 */
#include "Platform/UI/BezierPath.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "Platform/UI/GraphicsContext.h"

namespace platform {

BezierPath BezierPath::rect(Rect r) {
    BezierPath p;
    p.moveTo(r.origin);
    p.addLineTo({r.maxX(), r.minY()});
    p.addLineTo({r.maxX(), r.maxY()});
    p.addLineTo({r.minX(), r.maxY()});
    p.closePath();
    return p;
}

BezierPath BezierPath::roundedRect(Rect r, double cornerRadius) {
    // The inner max keeps the upper bound from going below zero, as std::clamp needs its bounds in
    // order. A 100 by 30 rectangle with radius 20 gets 15.
    double radius = std::clamp(cornerRadius, 0.0, std::max(0.0, std::min(r.width(), r.height()) / 2));
    // A zero, negative or NaN radius ends up as the plain rectangle.
    if (!(radius > 0)) return rect(r);
    constexpr double pi = std::numbers::pi;
    BezierPath p;
    // Starts at the left end of the top edge. Each addArc() first draws a line to its own start,
    // which supplies the top, right and bottom edges; closePath() supplies the left one.
    p.moveTo({r.minX() + radius, r.minY()});
    p.addArc({r.maxX() - radius, r.minY() + radius}, radius, -pi / 2, 0, true);
    p.addArc({r.maxX() - radius, r.maxY() - radius}, radius, 0, pi / 2, true);
    p.addArc({r.minX() + radius, r.maxY() - radius}, radius, pi / 2, pi, true);
    p.addArc({r.minX() + radius, r.minY() + radius}, radius, pi, 3 * pi / 2, true);
    p.closePath();
    return p;
}

BezierPath BezierPath::ovalIn(Rect r) {
    // Four cubic quarter arcs; kappa places the control points of a circle's quarter.
    constexpr double k = 0.5522847498307936;
    double cx = r.midX(), cy = r.midY(), rx = r.width() / 2, ry = r.height() / 2;
    BezierPath p;
    p.moveTo({cx + rx, cy});
    // The end point comes first, then the two controls. The quarters run right, bottom, left, top,
    // each starting where the last ended. For a width of 100, rx is 50 and the horizontal control
    // offset about 27.6.
    p.addCurveTo({cx, cy + ry}, {cx + rx, cy + k * ry}, {cx + k * rx, cy + ry});
    p.addCurveTo({cx - rx, cy}, {cx - k * rx, cy + ry}, {cx - rx, cy + k * ry});
    p.addCurveTo({cx, cy - ry}, {cx - rx, cy - k * ry}, {cx - k * rx, cy - ry});
    p.addCurveTo({cx + rx, cy}, {cx + k * rx, cy - ry}, {cx + rx, cy - k * ry});
    p.closePath();
    return p;
}

BezierPath BezierPath::arc(Point center, double radius, double startAngle, double endAngle, bool clockwise) {
    BezierPath p;
    p.addArc(center, radius, startAngle, endAngle, clockwise);
    return p;
}

void BezierPath::moveTo(Point p) { elements_.push_back({ElementKind::move, {p}}); }
void BezierPath::addLineTo(Point p) { elements_.push_back({ElementKind::line, {p}}); }
void BezierPath::addCurveTo(Point end, Point c1, Point c2) { elements_.push_back({ElementKind::curve, {end, c1, c2}}); }
void BezierPath::addQuadCurveTo(Point end, Point c) { elements_.push_back({ElementKind::quad, {end, c}}); }

void BezierPath::addArc(Point center, double radius, double startAngle, double endAngle, bool clockwise) {
    constexpr double turn = 2 * std::numbers::pi;
    // Non-finite angles are stored untouched. Otherwise a clockwise arc from 0 to infinity would
    // be cut to one finite turn and isFinite() would no longer catch it.
    if (std::isfinite(startAngle) && std::isfinite(endAngle)) {
        // Clockwise from 0 to 5 pi becomes 0 to 2 pi. A sweep that runs against the given
        // direction is not altered.
        if (clockwise && endAngle - startAngle > turn) endAngle = startAngle + turn;
        if (!clockwise && startAngle - endAngle > turn) endAngle = startAngle - turn;
    }
    Element e{ElementKind::arc, {center}};
    // A negative radius is stored as its magnitude.
    e.radius = std::abs(radius);
    e.startAngle = startAngle;
    e.endAngle = endAngle;
    e.clockwise = clockwise;
    elements_.push_back(e);
}

void BezierPath::closePath() { elements_.push_back({ElementKind::close, {}}); }

// Copies elements only; this path keeps its own line width, caps, joins and fill rule.
void BezierPath::appendPath(const BezierPath& other) {
    elements_.insert(elements_.end(), other.elements_.begin(), other.elements_.end());
}

void BezierPath::removeAllPoints() { elements_.clear(); }

bool BezierPath::isFinite() const {
    auto finite = [](Point p) { return std::isfinite(p.x) && std::isfinite(p.y); };
    return std::all_of(elements_.begin(), elements_.end(),
                       [&](const Element& e) {
                           // All three points can be tested whatever the kind, because slots an
                           // element does not use are zero-initialised. The line width counts as
                           // well, so a NaN width makes the whole path non-finite.
                           return finite(e.points[0]) && finite(e.points[1]) && finite(e.points[2]) &&
                                  std::isfinite(e.radius) && std::isfinite(e.startAngle) && std::isfinite(e.endAngle);
                       }) &&
           std::isfinite(lineWidth);
}

void BezierPath::fill() const {
    // Does nothing when there is no current context.
    if (auto* ctx = GraphicsContext::current()) ctx->fillPath(*this);
}

void BezierPath::stroke() const {
    if (auto* ctx = GraphicsContext::current()) ctx->strokePath(*this);
}

}  // namespace platform
