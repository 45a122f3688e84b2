/*
 * Draws a layer's path from a copy that carries the layer's own settings.
 */
#include "Platform/UI/ShapeLayer.h"

#include "Platform/UI/GraphicsContext.h"

namespace platform {

void ShapeLayer::drawInContext(GraphicsContext& ctx) const {
    if (!path) return;
    BezierPath p = *path;
    p.usesEvenOddFillRule = fillRule == FillRule::evenOdd;
    p.lineWidth = lineWidth;
    p.lineCapStyle = lineCap;
    p.lineJoinStyle = lineJoin;
    p.miterLimit = miterLimit;
    if (fillColor && fillColor->alpha > 0) {
        ctx.setFillColor(*fillColor);
        ctx.fillPath(p);
    }
    // The stroke comes after the fill, which would otherwise cover the half of the line lying
    // inside the path.
    if (strokeColor && strokeColor->alpha > 0) {
        ctx.setStrokeColor(*strokeColor);
        ctx.strokePath(p);
    }
}

}  // namespace platform
