#pragma once

#include <optional>

#include "Platform/UI/BezierPath.h"
#include "Platform/UI/View.h"

namespace vivacore {

// A progress circle: a disc and, above it, a pie slice from twelve o'clock growing clockwise by
// `targetCirclePercentage` (0 nothing, 1 the whole disc). Each display replaces the two shape
// layers of the view's layer. The disc is filled with `startCircleColor` while the fraction is 0,
// else with `fillPercentageBBColor`; the pie with `fillPercentageColor`; no colour, no fill. Made from
// the interface file it starts with fraction 0 and every colour clear. Main queue.
class MVLivenessProgressCircleView : public platform::View {
  public:
    explicit MVLivenessProgressCircleView(platform::Rect frame);
    explicit MVLivenessProgressCircleView(platform::FromInterface tag);
    void awakeFromNib() override;
    void draw(platform::Rect rect) override;
    // The four fields by name, as the interface file sets them.
    bool setInterfaceProperty(const std::string& key, const platform::InterfaceValue& value) override;

    // The pie's path for a view of `size` and fraction `percentage`; empty when nothing can be drawn
    // (a size or fraction that is not finite, a size that is not positive). A fraction past a whole
    // turn draws the whole disc, a negative one nothing.
    static platform::BezierPath piePath(platform::Size size, float percentage);

    float targetCirclePercentage = 0;
    std::optional<platform::Color> startCircleColor;
    std::optional<platform::Color> fillPercentageColor;
    std::optional<platform::Color> fillPercentageBBColor;
};

}  // namespace vivacore
