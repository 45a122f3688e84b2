#pragma once

#include "Platform/Export.h"

#include <optional>
#include <vector>

#include "Platform/Dispatch/Clock.h"
#include "Platform/Graphics/Image.h"
#include "Platform/UI/View.h"

namespace platform {

enum class ContentMode { scaleToFill, scaleAspectFit, scaleAspectFill, center };

// Shows an image, or while animating cycles its animation images on the platform clock: each image for
// `animationDuration` / count seconds (1/30 s each when the duration is not positive), repeating
// `animationRepeatCount` times (0: for ever). Main queue.
class PLATFORM_EXPORT ImageView : public View {
  public:
    using View::View;
    explicit ImageView(std::optional<Image> image);

    const std::optional<Image>& image() const { return image_; }
    void setImage(std::optional<Image> image);
    const std::vector<Image>& animationImages() const { return animationImages_; }
    void setAnimationImages(std::vector<Image> images);
    double animationDuration() const { return animationDuration_; }
    void setAnimationDuration(double seconds) { animationDuration_ = seconds; }
    int animationRepeatCount() const { return animationRepeatCount_; }
    void setAnimationRepeatCount(int count) { animationRepeatCount_ = count < 0 ? 0 : count; }
    ContentMode contentMode() const { return contentMode_; }
    void setContentMode(ContentMode mode);

    // Without animation images nothing animates.
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const;
    // The animation image shown at time `at` (now by default), or none when `image` is shown.
    std::optional<size_t> animationFrameIndex(std::optional<TimePoint> at = std::nullopt) const;

    Size intrinsicContentSize() const override;
    bool setInterfaceProperty(const std::string& key, const InterfaceValue& value) override;

  protected:
    void renderContent(GraphicsContext& ctx) const override;

  private:
    double frameSeconds() const;
    std::optional<Image> image_;
    std::vector<Image> animationImages_;
    double animationDuration_ = 0;
    int animationRepeatCount_ = 0;
    ContentMode contentMode_ = ContentMode::scaleToFill;
    bool animating_ = false;
    TimePoint startedAt_;
};

}  // namespace platform
