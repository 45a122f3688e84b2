#pragma once

#include "Platform/Export.h"

#include <optional>

#include "Platform/UI/BezierPath.h"
#include "Platform/UI/Layer.h"

namespace platform {

// A layer that fills and strokes one path, given in the layer's own coordinates. The path's own stroke
// settings are not used: the layer's are. Defaults: black fill, no stroke, line width 1, butt caps,
// miter joins, non-zero fill rule.
class PLATFORM_EXPORT ShapeLayer : public Layer {
  public:
    std::optional<BezierPath> path;
    std::optional<Color> fillColor = Color::black();
    std::optional<Color> strokeColor;
    double lineWidth = 1;
    LineCap lineCap = LineCap::butt;
    LineJoin lineJoin = LineJoin::miter;
    double miterLimit = 10;
    FillRule fillRule = FillRule::nonZero;

  protected:
    void drawInContext(GraphicsContext& ctx) const override;
};

}  // namespace platform
