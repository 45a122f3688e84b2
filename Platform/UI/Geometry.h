#pragma once

#include "Platform/Export.h"

#include <cmath>

namespace platform {

// Points in a view's coordinate space: origin at the top left, y growing downwards.
struct PLATFORM_EXPORT Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

struct PLATFORM_EXPORT Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
};

struct PLATFORM_EXPORT Rect {
    Point origin;
    Size size;

    Rect() = default;
    Rect(double x, double y, double width, double height) : origin{x, y}, size{width, height} {}
    Rect(Point o, Size s) : origin(o), size(s) {}

    double x() const { return origin.x; }
    double y() const { return origin.y; }
    double width() const { return size.width; }
    double height() const { return size.height; }
    double minX() const { return origin.x; }
    double minY() const { return origin.y; }
    double midX() const { return origin.x + size.width / 2; }
    double midY() const { return origin.y + size.height / 2; }
    double maxX() const { return origin.x + size.width; }
    double maxY() const { return origin.y + size.height; }
    Point center() const { return {midX(), midY()}; }
    bool contains(Point p) const { return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY(); }
    Rect insetBy(double dx, double dy) const {
        return {origin.x + dx, origin.y + dy, width() - 2 * dx, height() - 2 * dy};
    }

    bool operator==(const Rect&) const = default;
};

// An affine transform [a b 0; c d 0; tx ty 1] mapping (x, y) to (a x + c y + tx, b x + d y + ty).
struct PLATFORM_EXPORT AffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static AffineTransform identity() { return {}; }
    static AffineTransform scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    static AffineTransform translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
    static AffineTransform rotation(double radians) {
        return {std::cos(radians), std::sin(radians), -std::sin(radians), std::cos(radians), 0, 0};
    }
    bool isIdentity() const { return *this == AffineTransform{}; }
    // False for a transform that flattens the plane (a zero scale) or holds a non-finite value.
    bool isInvertible() const {
        const double det = a * d - b * c;
        return std::isfinite(det) && det != 0 && std::isfinite(tx) && std::isfinite(ty);
    }
    Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }

    bool operator==(const AffineTransform&) const = default;
};

}  // namespace platform
