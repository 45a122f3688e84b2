#pragma once

#include "Platform/Export.h"

#include "Platform/Dispatch/Clock.h"
#include "Platform/UI/View.h"

namespace platform {

enum class ActivityIndicatorStyle { whiteLarge, white, gray, medium, large };

// A loader of twelve spokes around the centre that turns once a second on the platform clock while
// animating. Stopped, it is hidden unless `hidesWhenStopped` is false.
class PLATFORM_EXPORT ActivityIndicatorView : public View {
  public:
    explicit ActivityIndicatorView(ActivityIndicatorStyle style = ActivityIndicatorStyle::medium);
    explicit ActivityIndicatorView(FromInterface);

    ActivityIndicatorStyle style() const { return style_; }
    void setStyle(ActivityIndicatorStyle style);
    Color color() const { return color_; }
    void setColor(Color color);
    bool hidesWhenStopped() const { return hidesWhenStopped_; }
    void setHidesWhenStopped(bool hides);

    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return animating_; }
    // The spoke drawn brightest at time `at` (0 at twelve o'clock, clockwise); 0 while stopped.
    int leadingSpoke(TimePoint at) const;

    Size intrinsicContentSize() const override;
    bool setInterfaceProperty(const std::string& key, const InterfaceValue& value) override;

  protected:
    void renderContent(GraphicsContext& ctx) const override;

  private:
    ActivityIndicatorStyle style_;
    Color color_;
    bool hidesWhenStopped_ = true;
    bool animating_ = false;
    TimePoint startedAt_;
};

}  // namespace platform
