/*
 * Draws a ring of spokes whose bright head is worked out from the clock at draw time, so no frame
 * counter is kept. Starting stores a time, leadingSpoke() turns the time elapsed since then into a
 * spoke index, and renderContent() fades the others by their distance behind it. Visibility
 * follows from animating_ and hidesWhenStopped_ together. Properties set by name go through the
 * public setters, so they meet the same main-queue checks.
 */
#include "Platform/UI/ActivityIndicatorView.h"

#include <cmath>
#include <numbers>

#include "Platform/Dispatch/TaskQueue.h"
#include "Platform/UI/BezierPath.h"
#include "Platform/UI/GraphicsContext.h"
#include "Platform/UI/InterfaceValue.h"

namespace platform {

namespace {
constexpr int kSpokes = 12;
constexpr Color kGray{0.5f, 0.5f, 0.5f, 1};

Color defaultColor(ActivityIndicatorStyle s) {
    return s == ActivityIndicatorStyle::white || s == ActivityIndicatorStyle::whiteLarge ? Color::white() : kGray;
}
bool isLarge(ActivityIndicatorStyle s) {
    return s == ActivityIndicatorStyle::whiteLarge || s == ActivityIndicatorStyle::large;
}
}  // namespace

ActivityIndicatorView::ActivityIndicatorView(ActivityIndicatorStyle style)
    : style_(style), color_(defaultColor(style)) {
    // intrinsicContentSize() repeats these two sides, so change both together.
    double side = isLarge(style) ? 37 : 20;
    setFrame({0, 0, side, side});
    // Matches the initial state: not animating, with hidesWhenStopped_ true.
    setHidden(true);
}

ActivityIndicatorView::ActivityIndicatorView(FromInterface) : ActivityIndicatorView(ActivityIndicatorStyle::medium) {}

void ActivityIndicatorView::setStyle(ActivityIndicatorStyle style) {
    PLATFORM_DCHECK_ON(mainQueue());
    style_ = style;
    // Replaces a colour given to setColor(), so a custom colour has to be set after the style.
    color_ = defaultColor(style);
    setNeedsDisplay();
}

void ActivityIndicatorView::setColor(Color color) {
    PLATFORM_DCHECK_ON(mainQueue());
    color_ = color;
    setNeedsDisplay();
}

void ActivityIndicatorView::setHidesWhenStopped(bool hides) {
    PLATFORM_DCHECK_ON(mainQueue());
    hidesWhenStopped_ = hides;
    // While animating, the flag is only stored and stopAnimating() reads it later. When stopped,
    // passing false reveals the view at once.
    if (!animating_) setHidden(hides);
}

void ActivityIndicatorView::startAnimating() {
    PLATFORM_DCHECK_ON(mainQueue());
    // A repeated start keeps startedAt_, so the turn does not jump back to spoke 0.
    if (animating_) return;
    animating_ = true;
    startedAt_ = currentClock().now();
    setHidden(false);
}

void ActivityIndicatorView::stopAnimating() {
    PLATFORM_DCHECK_ON(mainQueue());
    animating_ = false;
    if (hidesWhenStopped_) setHidden(true);
    setNeedsDisplay();
}

int ActivityIndicatorView::leadingSpoke(TimePoint at) const {
    if (!animating_) return 0;
    double turns = std::chrono::duration<double>(at - startedAt_).count();
    // After 1.3 s, 1.3 * 12 = 15.6, which floors to 15 and wraps to spoke 3.
    return static_cast<int>(std::floor(turns * kSpokes)) % kSpokes;
}

Size ActivityIndicatorView::intrinsicContentSize() const {
    double side = isLarge(style_) ? 37 : 20;
    return {side, side};
}

void ActivityIndicatorView::renderContent(GraphicsContext& ctx) const {
    Rect b = bounds();
    double radius = std::min(b.width(), b.height()) / 2;
    // Written as a negation so that a NaN radius returns here too, along with zero and negative
    // ones.
    if (!(radius > 0)) return;
    int lead = leadingSpoke(currentClock().now());
    for (int i = 0; i < kSpokes; ++i) {
        // Starting at -pi/2 puts spoke 0 at twelve o'clock. As y grows downwards, larger angles
        // run clockwise, so spoke 3 has angle 0 and points right.
        double angle = -std::numbers::pi / 2 + i * 2 * std::numbers::pi / kSpokes;
        // Spokes behind the leading one fade out.
        int behind = (lead - i + kSpokes) % kSpokes;
        // With lead 2, spoke 11 is 3 behind and gets 1 - 0.75 * 3 / 12 = 0.8125; the faintest, 11
        // behind, gets 0.3125. Stopped, the ring is an even 0.5.
        float alpha = animating_ ? 1.0f - 0.75f * static_cast<float>(behind) / kSpokes : 0.5f;
        BezierPath spoke;
        spoke.moveTo({b.midX() + std::cos(angle) * radius * 0.45, b.midY() + std::sin(angle) * radius * 0.45});
        spoke.addLineTo({b.midX() + std::cos(angle) * radius * 0.9, b.midY() + std::sin(angle) * radius * 0.9});
        // At radius 10 a spoke runs from 4.5 to 9 and is 1.8 wide; its round cap adds 0.9, ending
        // at 9.9, just inside the bounds.
        spoke.lineWidth = radius * 0.18;
        spoke.lineCapStyle = LineCap::round;
        ctx.setStrokeColor(color_.withAlpha(color_.alpha * alpha));
        ctx.strokePath(spoke);
    }
}

bool ActivityIndicatorView::setInterfaceProperty(const std::string& key, const InterfaceValue& value) {
    if (key == "color") {
        if (auto c = value.color()) return setColor(*c), true;
    } else if (key == "hidesWhenStopped") {
        // The comma runs the setter and then returns true. A value of the wrong type falls through
        // to View at the end.
        if (auto b = value.boolean()) return setHidesWhenStopped(*b), true;
    } else if (key == "animating") {
        if (auto b = value.boolean()) return (*b ? startAnimating() : stopAnimating()), true;
    } else if (key == "style") {
        static const std::pair<const char*, ActivityIndicatorStyle> names[] = {
            {"whiteLarge", ActivityIndicatorStyle::whiteLarge},
            {"white", ActivityIndicatorStyle::white},
            {"gray", ActivityIndicatorStyle::gray},
            {"medium", ActivityIndicatorStyle::medium},
            {"large", ActivityIndicatorStyle::large}};
        if (auto s = value.string()) {
            for (auto [name, st] : names) {
                if (*s == name) return setStyle(st), true;
            }
        }
        // An unknown style name or a non-string value is refused here without asking View, unlike
        // the other keys.
        return false;
    }
    return View::setInterfaceProperty(key, value);
}

}  // namespace platform
