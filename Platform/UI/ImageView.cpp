/*
 * Shows a still image or, while animating, the frame that the time elapsed since the start
 * selects. No frame counter is kept: each render works the index out again from the clock, so a
 * late or skipped render does not slow the animation. When the repeats run out the index becomes
 * none and the still image shows again, although `animating_` stays set. The methods here that
 * change what is shown must run on the main queue and ask for a window update.
 */
#include "Platform/UI/ImageView.h"

#include <algorithm>
#include <cmath>

#include "Platform/Dispatch/TaskQueue.h"
#include "Platform/UI/GraphicsContext.h"
#include "Platform/UI/InterfaceValue.h"

namespace platform {

ImageView::ImageView(std::optional<Image> image) : image_(std::move(image)) {
    // Only the constructor sizes the frame to the image; setImage leaves it alone.
    if (image_) setFrame({0, 0, image_->pointWidth(), image_->pointHeight()});
}

void ImageView::setImage(std::optional<Image> image) {
    PLATFORM_DCHECK_ON(mainQueue());
    image_ = std::move(image);
    scheduleWindowUpdate();
}

void ImageView::setAnimationImages(std::vector<Image> images) {
    PLATFORM_DCHECK_ON(mainQueue());
    animationImages_ = std::move(images);
    // Replacing the list with a non-empty one keeps the start time, so a running animation carries
    // on with the new images.
    if (animationImages_.empty()) animating_ = false;
    scheduleWindowUpdate();
}

void ImageView::setContentMode(ContentMode mode) {
    PLATFORM_DCHECK_ON(mainQueue());
    contentMode_ = mode;
    scheduleWindowUpdate();
}

void ImageView::startAnimating() {
    PLATFORM_DCHECK_ON(mainQueue());
    // A running animation is not restarted. One whose repeats ran out is, since isAnimating is
    // false by then.
    if (animationImages_.empty() || isAnimating()) return;
    animating_ = true;
    startedAt_ = currentClock().now();
    scheduleWindowUpdate();
}

void ImageView::stopAnimating() {
    PLATFORM_DCHECK_ON(mainQueue());
    animating_ = false;
    scheduleWindowUpdate();
}

double ImageView::frameSeconds() const {
    size_t n = animationImages_.size();
    // Two seconds over 8 images is 0.25 s each. Callers must make sure there are images, as `n` is
    // a divisor.
    return animationDuration_ > 0 && std::isfinite(animationDuration_) ? animationDuration_ / n : 1.0 / 30;
}

std::optional<size_t> ImageView::animationFrameIndex(std::optional<TimePoint> at) const {
    if (!animating_ || animationImages_.empty()) return std::nullopt;
    double elapsed = std::chrono::duration<double>(at.value_or(currentClock().now()) - startedAt_).count();
    // A time before the start counts as the start, so the index cannot be negative.
    auto frame = static_cast<long long>(std::floor(std::max(0.0, elapsed) / frameSeconds()));
    auto n = static_cast<long long>(animationImages_.size());
    // With 4 images and 2 repeats, frame 6 shows image 2, and frame 8 is past the end.
    if (animationRepeatCount_ > 0 && frame >= n * animationRepeatCount_) return std::nullopt;  // ran out
    return static_cast<size_t>(frame % n);
}

bool ImageView::isAnimating() const {
    if (!animating_) return false;
    // A repeat count of 0 never runs out, so no clock reading is needed.
    return animationRepeatCount_ == 0 || animationFrameIndex().has_value();
}

Size ImageView::intrinsicContentSize() const {
    // The size follows the still image alone; animation images do not affect it.
    if (!image_) return {-1, -1};
    return {image_->pointWidth(), image_->pointHeight()};
}

void ImageView::renderContent(GraphicsContext& ctx) const {
    auto index = animationFrameIndex();
    const Image* shown = index ? &animationImages_[*index] : (image_ ? &*image_ : nullptr);
    if (!shown) return;
    Rect b = bounds();
    double w = shown->pointWidth(), h = shown->pointHeight();
    // Both sizes are divisors below.
    if (!(w > 0) || !(h > 0)) return;
    Rect target = b;
    if (contentMode_ == ContentMode::scaleAspectFit || contentMode_ == ContentMode::scaleAspectFill) {
        double sx = b.width() / w, sy = b.height() / h;
        // A 200 by 100 image in 100 by 100 bounds has ratios 0.5 and 1. Fit takes 0.5 and draws
        // 100 by 50, starting 25 down; fill takes 1 and draws 200 by 100, starting 50 left of the
        // bounds.
        double s = contentMode_ == ContentMode::scaleAspectFit ? std::min(sx, sy) : std::max(sx, sy);
        target = {b.midX() - w * s / 2, b.midY() - h * s / 2, w * s, h * s};
    } else if (contentMode_ == ContentMode::center) {
        target = {b.midX() - w / 2, b.midY() - h / 2, w, h};
    }
    ctx.saveState();
    // The image can be larger than the bounds when filling or centring. With scaleToFill the
    // target is the bounds, so no clip is needed.
    if (contentMode_ != ContentMode::scaleToFill) ctx.clipTo(BezierPath::rect(b));
    ctx.drawImage(*shown, target);
    ctx.restoreState();
}

bool ImageView::setInterfaceProperty(const std::string& key, const InterfaceValue& value) {
    if (key == "contentMode") {
        static const std::pair<const char*, ContentMode> names[] = {{"scaleToFill", ContentMode::scaleToFill},
                                                                    {"scaleAspectFit", ContentMode::scaleAspectFit},
                                                                    {"scaleAspectFill", ContentMode::scaleAspectFill},
                                                                    {"center", ContentMode::center}};
        if (auto s = value.string()) {
            for (auto [name, mode] : names) {
                // An unknown name, or a value that is not a string, returns false, which the
                // interface loader reports as a property that was not set.
                if (*s == name) return setContentMode(mode), true;
            }
        }
        return false;
    }
    return View::setInterfaceProperty(key, value);
}

}  // namespace platform
