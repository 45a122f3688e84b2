/*
 * Keeps a button's title, image and enabled state, draws them, and passes taps on to its targets.
 * The setters store a value and request a redraw, and draw() computes the layout afresh from that
 * state. A tap passes the enabled and touch checks in tap() before reaching sendActions(), which
 * programs may also call directly to bypass them.
 */
#include "Platform/UI/Button.h"

#include <algorithm>
#include <cmath>

#include "Platform/Dispatch/TaskQueue.h"
#include "Platform/UI/GraphicsContext.h"
#include "Platform/UI/InterfaceValue.h"

namespace platform {

void Button::setTitle(std::optional<std::string> title) {
    PLATFORM_DCHECK_ON(mainQueue());
    title_ = std::move(title);
    setNeedsDisplay();
}

void Button::setTitleColor(Color color) {
    PLATFORM_DCHECK_ON(mainQueue());
    titleStyle_.color = color;
    setNeedsDisplay();
}

void Button::setTitleFont(std::optional<Font> font) {
    PLATFORM_DCHECK_ON(mainQueue());
    titleStyle_.font = std::move(font);
    setNeedsDisplay();
}

void Button::setImage(std::optional<Image> image) {
    PLATFORM_DCHECK_ON(mainQueue());
    image_ = std::move(image);
    setNeedsDisplay();
}

void Button::setEnabled(bool enabled) {
    PLATFORM_DCHECK_ON(mainQueue());
    enabled_ = enabled;
    setNeedsDisplay();
}

void Button::addTarget(std::weak_ptr<const void> target, Action action) {
    PLATFORM_DCHECK_ON(mainQueue());
    // Empty actions are dropped here, so sendActions() can call what it finds without a check.
    // Duplicates are kept: a target added twice runs twice, in the order added.
    if (action) targets_.push_back({std::move(target), std::move(action)});
}

bool Button::tap() {
    // True means the tap was accepted, even if no target is still alive.
    if (!enabled_ || !acceptsTouches()) return false;
    sendActions();
    return true;
}

void Button::sendActions() {
    PLATFORM_DCHECK_ON(mainQueue());
    auto self = shared_from_this();  // an action may drop the last other reference
    // Iterates over a copy because an action may call addTarget(), which could reallocate targets_
    // in mid-loop. A target added that way first runs on the next send.
    auto targets = targets_;
    for (const auto& t : targets) {
        // The locked pointer keeps the target alive while its action runs. A target released by an
        // earlier action in the same send is skipped.
        if (auto alive = t.target.lock()) t.action(*this);
    }
}

void Button::draw(Rect rect) {
    auto* ctx = GraphicsContext::current();
    if (!ctx) return;
    // Image leading, title trailing, the two centred as a group (on whole points, so the image stays
    // sharp); the title gives way when space is short.
    double imageWidth = 0, imageHeight = 0;
    // Skipping images without a size also keeps zero out of the divisions below.
    if (image_ && image_->pointWidth() > 0 && image_->pointHeight() > 0) {
        double w = image_->pointWidth(), h = image_->pointHeight();
        // The cap of 1 means an image is never enlarged. A 40 by 20 image in a 100 by 10 rect gets
        // min(1, 2.5, 0.5) = 0.5 and is drawn 20 by 10.
        double s = std::min({1.0, rect.width() / w, rect.height() / h});
        imageWidth = w * s, imageHeight = h * s;
    }
    const bool hasTitle = title_ && !title_->empty();
    double titleWidth = 0;
    if (hasTitle) {
        titleWidth = GraphicsContext::measureText(*title_, titleStyle_).width;
        // The image keeps its width and the title gets what remains, down to zero.
        if (imageWidth > 0) titleWidth = std::min(titleWidth, std::max(0.0, rect.width() - imageWidth));
    }
    // In a 100-wide rect at x 0, a 20-wide image and a 50-wide title give 50 - 35 = 15, so the
    // title starts at 35.
    const double left = std::round(imageWidth > 0 && hasTitle ? rect.midX() - (imageWidth + titleWidth) / 2
                                                              : rect.midX() - imageWidth / 2);
    if (imageWidth > 0) ctx->drawImage(*image_, {left, rect.midY() - imageHeight / 2, imageWidth, imageHeight});
    if (!hasTitle) return;
    TextStyle style = titleStyle_;
    // Works on the local copy, so enabling the button again restores the full colour. Only the
    // title is dimmed.
    if (!enabled_) style.color = style.color.withAlpha(style.color.alpha * 0.35f);
    ctx->drawText(*title_, imageWidth > 0 ? Rect{left + imageWidth, rect.minY(), titleWidth, rect.height()} : rect,
                  style);
}

Size Button::intrinsicContentSize() const {
    // Without a title there is no padding: the size is the image's own, or a fixed 30 by 34 with
    // neither.
    if (!title_) return image_ ? Size{image_->pointWidth(), image_->pointHeight()} : Size{30, 34};
    Size s = GraphicsContext::measureText(*title_, titleStyle_);
    // Widths add up and the taller part sets the height, plus 12 each way: a 20 by 20 image with a
    // 50 by 17 title gives 82 by 32.
    if (image_) return {image_->pointWidth() + s.width + 12, std::max(image_->pointHeight(), s.height) + 12};
    return {s.width + 12, s.height + 12};
}

bool Button::setInterfaceProperty(const std::string& key, const InterfaceValue& value) {
    if (key == "title") {
        // A value that does not convert is passed on to View below.
        if (auto s = value.string()) return setTitle(*s), true;
    } else if (key == "titleColor") {
        if (auto c = value.color()) return setTitleColor(*c), true;
    } else if (key == "font") {
        if (auto f = value.font()) return setTitleFont(*f), true;
    } else if (key == "enabled") {
        if (auto b = value.boolean()) return setEnabled(*b), true;
    }
    return View::setInterfaceProperty(key, value);
}

}  // namespace platform
