/*
 * Keeps a tree of views, each with a layer, and turns it into a picture in three stages: layout,
 * display and render. Changes mark what is stale and ask the window at the root for an update;
 * updateTreeIfNeeded lays out the tree and records each stale view's drawing, and render replays
 * the recordings. Animated properties take their final value at once, while the presentation
 * methods compute what shows meanwhile. A parent owns its subviews, and they point back with a raw
 * pointer that removal and the destructor clear.
 */
#include "Platform/UI/View.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "Platform/Dispatch/TaskQueue.h"
#include "Platform/UI/BezierPath.h"
#include "Platform/UI/GraphicsContext.h"
#include "Platform/UI/GraphicsContextImpl.h"
#include "Platform/UI/InterfaceValue.h"
#include "Platform/UI/LayoutConstraint.h"
#include "Platform/UI/TapGestureRecognizer.h"
#include "Platform/UI/ViewController.h"
#include "Platform/UI/Window.h"

namespace platform {

namespace {

// The animation whose `changes` block is running on this thread, if any.
struct AnimationScope {
    // Already includes the delay, so it may lie in the future.
    TimePoint begin;
    Duration duration;
    AnimationOptions options;
};
// Points to a scope on the stack of View::animate and is valid only while its changes block runs.
thread_local const AnimationScope* currentAnimation = nullptr;

// Maps linear progress to the chosen curve, which is a two-bit field within the options. At t =
// 0.25, ease-in gives 0.0625, ease-out 0.4375 and the final S-shaped curve about 0.156. Each curve
// starts at 0 and ends at 1.
double eased(double t, AnimationOptions options) {
    unsigned curve = static_cast<unsigned>(options) & (3u << 16);
    if (curve == static_cast<unsigned>(AnimationOptions::curveLinear)) return t;
    if (curve == static_cast<unsigned>(AnimationOptions::curveEaseIn)) return t * t;
    if (curve == static_cast<unsigned>(AnimationOptions::curveEaseOut)) return 1 - (1 - t) * (1 - t);
    return t * t * (3 - 2 * t);
}

double lerp(double a, double b, double t) { return a + (b - a) * t; }

}  // namespace

// One change of alpha or of frame, as isAlpha tells; the other starting value is then not read.
// The end value is not stored but read from the model on each evaluation, so a later change
// without animation shifts the end of one still running.
struct View::Animation {
    bool isAlpha;
    double fromAlpha;
    Rect fromFrame;
    TimePoint begin;
    Duration duration;
    AnimationOptions options;
};

// The recording of the view's last `draw`, replayed by every rendering.
struct View::Content {
    // Owns one cairo reference, taken in displayIfNeeded.
    cairo_surface_t* recording = nullptr;
    Size size;
    ~Content() {
        if (recording) cairo_surface_destroy(recording);
    }
};

View::View() : layer_(std::make_shared<Layer>()) {}
// Delegates first because setFrame needs the layer to exist.
View::View(Rect frame) : View() { setFrame(frame); }
View::View(FromInterface) : View() {}

View::~View() {
    // Subviews may outlive this view through other owners, and their raw pointer would then
    // dangle.
    for (auto& v : subviews_) v->superview_ = nullptr;
}

void View::setFrame(Rect frame) {
    PLATFORM_DCHECK_ON(mainQueue());
    if (frame == frame_) return;
    // Must run before frame_ changes. Starting from the frame on show avoids a jump: a view
    // halfway from x 0 to 100 that is sent to 200 starts from 50.
    if (currentAnimation) recordAnimation(false, layer_->opacity, presentationFrame());
    bool resized = frame.size != frame_.size;
    frame_ = frame;
    // The layer lives in the view's own coordinates; render applies the position. A mere move
    // therefore needs no new drawing.
    layer_->setFrame(bounds());
    if (resized) {
        // Set directly, because setNeedsLayout could mark the superview again while it is placing
        // this view.
        needsLayout_ = true;
        needsDisplay_ = true;
    }
    scheduleWindowUpdate();
}

void View::setCenter(Point c) { setFrame({{c.x - frame_.width() / 2, c.y - frame_.height() / 2}, frame_.size}); }

// Not recorded for animation: the transform changes at once, even inside an animate block.
void View::setTransform(const AffineTransform& t) {
    PLATFORM_DCHECK_ON(mainQueue());
    transform_ = t;
    scheduleWindowUpdate();
}

void View::setAlpha(double alpha) {
    PLATFORM_DCHECK_ON(mainQueue());
    // clamp would let a NaN through.
    if (!std::isfinite(alpha)) return;
    alpha = std::clamp(alpha, 0.0, 1.0);
    if (alpha == layer_->opacity) return;
    if (currentAnimation) recordAnimation(true, presentationAlpha(), frame_);
    layer_->opacity = alpha;
    scheduleWindowUpdate();
}

void View::setHidden(bool hidden) {
    PLATFORM_DCHECK_ON(mainQueue());
    layer_->isHidden = hidden;
    scheduleWindowUpdate();
}

void View::setBackgroundColor(std::optional<Color> color) {
    PLATFORM_DCHECK_ON(mainQueue());
    layer_->backgroundColor = color;
    scheduleWindowUpdate();
}

void View::addSubview(std::shared_ptr<View> view) { insertSubview(std::move(view), subviews_.size()); }

void View::insertSubview(std::shared_ptr<View> view, size_t index) {
    PLATFORM_DCHECK_ON(mainQueue());
    // The last test refuses an ancestor, which would turn the tree into a cycle.
    if (!view || view.get() == this || isDescendant(*view)) return;
    std::shared_ptr<View> keep = view;
    view->removeFromSuperview();
    // Limited after the removal, which shortens the list when the view was already here: with 3
    // subviews, index 3 becomes 2.
    index = std::min(index, subviews_.size());
    subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(index), view);
    view->superview_ = this;
    setNeedsLayout();
}

void View::removeFromSuperview() {
    PLATFORM_DCHECK_ON(mainQueue());
    View* parent = superview_;
    if (!parent) return;
    auto& list = parent->subviews_;
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& v) { return v.get() == this; });
    if (it == list.end()) return;
    std::shared_ptr<View> self = std::move(*it);  // keeps this alive until the function returns
    list.erase(it);
    superview_ = nullptr;
    parent->setNeedsLayout();
}

void View::bringSubviewToFront(const View& view) {
    PLATFORM_DCHECK_ON(mainQueue());
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](const auto& v) { return v.get() == &view; });
    if (it == subviews_.end()) return;
    // Later subviews are drawn on top. Rotating moves this one to the end and keeps the others in
    // order: a, b, c becomes b, c, a for a.
    std::rotate(it, it + 1, subviews_.end());
    scheduleWindowUpdate();
}

// A view counts as its own descendant.
bool View::isDescendant(const View& ancestor) const {
    for (const View* v = this; v; v = v->superview_) {
        if (v == &ancestor) return true;
    }
    return false;
}

// The window is read from the root alone, so a view in a detached tree gets the root's null or
// unset link and schedules nothing.
Window* View::window() const {
    const View* v = this;
    while (v->superview_) v = v->superview_;
    return v->window_;
}

void View::scheduleWindowUpdate() const {
    if (Window* w = window()) w->setNeedsUpdate();
}

void View::setNeedsDisplay() {
    PLATFORM_DCHECK_ON(mainQueue());
    needsDisplay_ = true;
    scheduleWindowUpdate();
}

void View::displayIfNeeded() {
    Size size = frame_.size;
    bool stale = needsDisplay_ || !content_ || content_->size != size;
    // An empty view returns with its flag still set, so it is drawn once it has a size.
    if (!stale || !(size.width > 0) || !(size.height > 0)) return;
    // Cleared before drawing, so that a setNeedsDisplay made inside draw is kept for the next
    // pass.
    needsDisplay_ = false;
    cairo_rectangle_t extents{0, 0, size.width, size.height};
    // A recording surface stores drawing operations rather than pixels, so it can be replayed at
    // another scale without blurring shapes.
    auto impl = std::make_unique<GraphicsContext::Impl>(
        cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &extents), size, 1.0);
    GraphicsContext ctx(std::move(impl));
    {
        CurrentContextScope scope(ctx);
        draw(bounds());
    }
    // Takes a reference of its own, so that the recording outlives ctx.
    cairo_surface_t* recording = cairo_surface_reference(ctx.impl().surface);
    content_ = std::make_unique<Content>();
    content_->recording = recording;
    content_->size = size;
}

void View::updateTreeIfNeeded() {
    // Layout comes first because it sets the sizes at which views are recorded.
    layoutIfNeeded();
    // The strong pointers keep waiting views alive if draw code changes the tree. Pushing subviews
    // in reverse makes the first one come off the stack first.
    std::vector<std::shared_ptr<View>> stack{shared_from_this()};
    while (!stack.empty()) {
        auto v = std::move(stack.back());
        stack.pop_back();
        v->displayIfNeeded();
        stack.insert(stack.end(), v->subviews_.rbegin(), v->subviews_.rend());
    }
}

void View::setNeedsLayout() {
    PLATFORM_DCHECK_ON(mainQueue());
    needsLayout_ = true;
    // A height that follows the content is set where this view is placed: by its superview.
    if (superview_ && LayoutConstraint::heightFollowsContent(*this)) superview_->setNeedsLayout();
    scheduleWindowUpdate();
}

void View::layoutIfNeeded() {
    PLATFORM_DCHECK_ON(mainQueue());
    if (needsLayout_) {
        // Cleared first, so that a request made during layout is not lost. The parent goes before
        // its children because it sets their frames.
        needsLayout_ = false;
        if (controller_) controller_->viewWillLayoutSubviews();
        layoutSubviews();
        if (controller_) controller_->viewDidLayoutSubviews();
    }
    auto children = subviews_;  // layout code may change the tree
    for (const auto& v : children) v->layoutIfNeeded();
}

void View::layoutSubviews() { LayoutConstraint::solve(*this); }

void View::addConstraint(std::shared_ptr<LayoutConstraint> constraint) {
    PLATFORM_DCHECK_ON(mainQueue());
    if (!constraint) return;
    constraints_.push_back(std::move(constraint));
    // A constraint held here may place this view or its subviews, so both this view and its
    // superview are laid out again.
    setNeedsLayout();
    if (superview_) superview_->setNeedsLayout();
}

void View::removeConstraint(const LayoutConstraint& constraint) {
    PLATFORM_DCHECK_ON(mainQueue());
    // The list may hold the last reference, so the constraint must not be read after this.
    std::erase_if(constraints_, [&](const auto& c) { return c.get() == &constraint; });
    setNeedsLayout();
    if (superview_) superview_->setNeedsLayout();
}

void View::addGestureRecognizer(std::shared_ptr<TapGestureRecognizer> recognizer) {
    PLATFORM_DCHECK_ON(mainQueue());
    if (!recognizer) return;
    // A weak link, since the view owns the recogniser and a strong one would keep both alive for
    // good.
    recognizer->view_ = weak_from_this();
    recognizers_.push_back(std::move(recognizer));
}

bool View::acceptsTouches() const {
    for (const View* v = this; v; v = v->superview_) {
        // Tests each ancestor's own alpha, not their product. It reads the final value, so a view
        // fading in from 0 accepts touches from the start.
        if (v->layer_->isHidden || v->layer_->opacity < 0.01 || !v->userInteractionEnabled_) return false;
    }
    return true;
}

// Returns false for an unknown key or a value of the wrong type, leaving the view unchanged. In
// the returns below, the comma runs the setter and then yields true.
bool View::setInterfaceProperty(const std::string& key, const InterfaceValue& value) {
    if (key == "frame") {
        if (auto r = value.rect()) return setFrame(*r), true;
    } else if (key == "backgroundColor") {
        if (value.isNull()) return setBackgroundColor(std::nullopt), true;
        if (auto c = value.color()) return setBackgroundColor(*c), true;
    } else if (key == "alpha") {
        if (auto n = value.number()) return setAlpha(*n), true;
    } else if (key == "hidden") {
        if (auto b = value.boolean()) return setHidden(*b), true;
    } else if (key == "userInteractionEnabled") {
        if (auto b = value.boolean()) return setUserInteractionEnabled(*b), true;
    } else if (key == "clipsToBounds") {
        if (auto b = value.boolean()) return setClipsToBounds(*b), true;
    } else if (key == "cornerRadius") {
        if (auto n = value.number()) return layer_->cornerRadius = *n, true;
    }
    return false;
}

void View::recordAnimation(bool isAlpha, double fromAlpha, Rect fromFrame) {
    const AnimationScope& a = *currentAnimation;
    TimePoint now = currentClock().now();
    // Drops finished animations so the list does not grow. The new one goes last, where the
    // backward search finds it first.
    std::erase_if(animations_, [&](const Animation& x) { return now >= addSaturating(x.begin, x.duration); });
    animations_.push_back({isAlpha, fromAlpha, fromFrame, a.begin, a.duration, a.options});
}

// The newest alpha animation decides, and older ones are superseded even if still running.
double View::presentationAlpha(std::optional<TimePoint> at) const {
    TimePoint now = at.value_or(currentClock().now());
    for (auto it = animations_.rbegin(); it != animations_.rend(); ++it) {
        if (!it->isAlpha) continue;
        if (now >= addSaturating(it->begin, it->duration)) break;
        if (now < it->begin) return it->fromAlpha;
        // The duration cannot be zero here, since now lies between the start and the end.
        double t = std::chrono::duration<double>(now - it->begin) / std::chrono::duration<double>(it->duration);
        return lerp(it->fromAlpha, layer_->opacity, eased(t, it->options));
    }
    return layer_->opacity;
}

// Works like presentationAlpha but skips alpha entries, so a fade and a move can overlap with
// separate timings.
Rect View::presentationFrame(std::optional<TimePoint> at) const {
    TimePoint now = at.value_or(currentClock().now());
    for (auto it = animations_.rbegin(); it != animations_.rend(); ++it) {
        if (it->isAlpha) continue;
        if (now >= addSaturating(it->begin, it->duration)) break;
        if (now < it->begin) return it->fromFrame;
        double t = eased(std::chrono::duration<double>(now - it->begin) / std::chrono::duration<double>(it->duration),
                         it->options);
        const Rect& f = it->fromFrame;
        return {lerp(f.minX(), frame_.minX(), t), lerp(f.minY(), frame_.minY(), t), lerp(f.width(), frame_.width(), t),
                lerp(f.height(), frame_.height(), t)};
    }
    return frame_;
}

void View::animate(double duration, double delay, AnimationOptions options, std::function<void()> changes,
                   std::function<void(bool)> completion) {
    PLATFORM_DCHECK_ON(mainQueue());
    double d = std::isfinite(duration) ? std::max(0.0, duration) : 0.0;
    double wait = std::isfinite(delay) ? std::max(0.0, delay) : 0.0;
    if (changes) {
        AnimationScope scope{addSaturating(currentClock().now(), seconds(wait)), seconds(d), options};
        const AnimationScope* outer = currentAnimation;
        // A zero duration clears the scope, so the changes apply at once even within an outer
        // animated block. The outer scope is restored afterwards.
        currentAnimation = d > 0 ? &scope : nullptr;
        changes();
        currentAnimation = outer;
    }
    if (!completion) return;
    // Completion depends on time alone and reports true even if a later animation has replaced
    // this one.
    auto done = [completion = std::move(completion)] { completion(true); };
    if (d + wait > 0) {
        mainQueue()->postDelayed(seconds(d + wait), std::move(done));
    } else {
        mainQueue()->post(std::move(done));  // never inside the caller's turn
    }
}

void View::animate(double duration, std::function<void()> changes, std::function<void(bool)> completion) {
    animate(duration, 0, AnimationOptions::none, std::move(changes), std::move(completion));
}

void View::render(GraphicsContext& ctx) const {
    double alpha = presentationAlpha();
    // A singular transform (a zero scale) shows nothing of the view, as it flattens it to a line or point.
    if (layer_->isHidden || !(alpha > 0) || !transform_.isInvertible()) return;
    Rect f = presentationFrame();
    ctx.saveState();
    ctx.translateBy(f.minX(), f.minY());
    if (!transform_.isIdentity()) {
        // Moves the origin to the centre so the transform acts about it. A 100-point-wide view
        // scaled by 2 spans -50 to 150 around its fixed centre at 50.
        ctx.translateBy(f.width() / 2, f.height() / 2);
        ctx.concatenate(transform_);
        ctx.translateBy(-f.width() / 2, -f.height() / 2);
    }
    // Content recorded at another size (mid-animation) is stretched, as a layer's contents are.
    if (frame_.width() > 0 && frame_.height() > 0 && f.size != frame_.size) {
        // From here on, drawing uses the model size: a view of final width 100 shown at 150 is
        // scaled by 1.5.
        ctx.scaleBy(f.width() / frame_.width(), f.height() / frame_.height());
    }
    bool group = alpha < 1;
    // Blends the view and its subviews as one picture; separate alphas would let overlapping parts
    // show through each other.
    if (group) ctx.beginTransparencyLayer(alpha);
    const Layer& l = *layer_;
    if (layer_->backgroundColor && layer_->backgroundColor->alpha > 0) {
        ctx.setFillColor(*layer_->backgroundColor);
        ctx.fillPath(BezierPath::roundedRect(bounds(), l.cornerRadius));
    }
    if (l.masksToBounds) ctx.clipTo(BezierPath::roundedRect(bounds(), l.cornerRadius));
    renderContent(ctx);
    l.renderContents(ctx);
    // The copy keeps the subviews alive while they are drawn, and their order puts later ones on
    // top.
    auto children = subviews_;
    for (const auto& v : children) v->render(ctx);
    if (group) ctx.endTransparencyLayer();
    ctx.restoreState();
}

void View::renderContent(GraphicsContext& ctx) const {
    // Nothing has been recorded until the first displayIfNeeded at a non-empty size.
    if (!content_ || !content_->recording) return;
    cairo_t* cr = ctx.impl().cr;
    cairo_save(cr);
    cairo_set_source_surface(cr, content_->recording, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
}

}  // namespace platform
