#pragma once

#include "Platform/Export.h"

#include <vector>

#include "Platform/UI/Geometry.h"

namespace platform {

enum class LineCap { butt, round, square };
enum class LineJoin { miter, round, bevel };
enum class FillRule { nonZero, evenOdd };

// A path of lines, curves and arcs with the stroke settings it is drawn with. Angles are in radians,
// measured from the positive x axis; "clockwise" is as seen on screen (y grows downwards).
class PLATFORM_EXPORT BezierPath {
  public:
    BezierPath() = default;

    static BezierPath rect(Rect r);
    // A rectangle with circular corners; the radius is capped at half the shorter side.
    static BezierPath roundedRect(Rect r, double cornerRadius);
    // The ellipse inscribed in `r`.
    static BezierPath ovalIn(Rect r);
    static BezierPath arc(Point center, double radius, double startAngle, double endAngle, bool clockwise);

    void moveTo(Point p);
    void addLineTo(Point p);
    void addCurveTo(Point end, Point control1, Point control2);
    void addQuadCurveTo(Point end, Point control);
    // Adds a line from the current point (if any) to the arc's start, then the arc. A sweep of more than
    // one full turn draws one full turn.
    void addArc(Point center, double radius, double startAngle, double endAngle, bool clockwise);
    void closePath();
    void appendPath(const BezierPath& other);
    void removeAllPoints();
    bool isEmpty() const { return elements_.empty(); }

    double lineWidth = 1;
    LineCap lineCapStyle = LineCap::butt;
    LineJoin lineJoinStyle = LineJoin::miter;
    double miterLimit = 10;
    bool usesEvenOddFillRule = false;

    // Fills or strokes the path in the current graphics context with its own settings.
    void fill() const;
    void stroke() const;

    enum class ElementKind { move, line, curve, quad, arc, close };
    struct Element {
        ElementKind kind;
        Point points[3];  // move/line: [0]; curve: end, c1, c2; quad: end, c; arc: centre
        double radius = 0, startAngle = 0, endAngle = 0;
        bool clockwise = true;
    };
    const std::vector<Element>& elements() const { return elements_; }
    // True when every coordinate, radius and angle is finite; drawing skips other paths.
    bool isFinite() const;

  private:
    std::vector<Element> elements_;
};

}  // namespace platform
