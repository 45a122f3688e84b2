#pragma once

#include "Platform/Export.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Dispatch/Clock.h"
#include "Platform/UI/Color.h"
#include "Platform/UI/Geometry.h"
#include "Platform/UI/Layer.h"
#include "Platform/UI/UIObject.h"

namespace platform {

class GraphicsContext;
class InterfaceValue;
class LayoutConstraint;
class TapGestureRecognizer;
class ViewController;
class Window;

enum class AnimationOptions : unsigned {
    none = 0,
    allowUserInteraction = 1u << 1,
    beginFromCurrentState = 1u << 2,
    curveEaseInOut = 0,
    curveEaseIn = 1u << 16,
    curveEaseOut = 2u << 16,
    curveLinear = 3u << 16,
};
constexpr AnimationOptions operator|(AnimationOptions a, AnimationOptions b) {
    return static_cast<AnimationOptions>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}

// A rectangle of the headless view tree. Views are shared objects (make them with std::make_shared);
// a view owns its subviews, knows its superview, and has a backing layer whose sublayers are drawn
// above its own content and below its subviews. Everything here runs on the main queue.
class PLATFORM_EXPORT View : public UIObject, public std::enable_shared_from_this<View> {
  public:
    View();
    explicit View(Rect frame);
    explicit View(FromInterface);
    ~View() override;
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // Geometry, in the superview's coordinates. The transform applies around the centre when drawn.
    Rect frame() const { return frame_; }
    void setFrame(Rect frame);
    Rect bounds() const { return {0, 0, frame_.width(), frame_.height()}; }
    Point center() const { return frame_.center(); }
    void setCenter(Point c);
    AffineTransform transform() const { return transform_; }
    void setTransform(const AffineTransform& t);

    double alpha() const { return layer_->opacity; }
    void setAlpha(double alpha);
    bool isHidden() const { return layer_->isHidden; }
    void setHidden(bool hidden);
    std::optional<Color> backgroundColor() const { return layer_->backgroundColor; }
    void setBackgroundColor(std::optional<Color> color);
    bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
    void setUserInteractionEnabled(bool enabled) { userInteractionEnabled_ = enabled; }
    bool clipsToBounds() const { return layer_->masksToBounds; }
    void setClipsToBounds(bool clips) { layer_->masksToBounds = clips; }

    // The backing layer: its corner radius rounds the background; its sublayers are drawn in order. Its
    // opacity, hidden flag and background colour are the view's alpha, hidden flag and background
    // colour: one state, read and written through either.
    Layer& layer() const { return *layer_; }

    // The tree. Adding a view takes it out of its former superview first; a view cannot be added to
    // itself or to one of its subviews.
    const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
    View* superview() const { return superview_; }
    void addSubview(std::shared_ptr<View> view);
    void insertSubview(std::shared_ptr<View> view, size_t index);
    void removeFromSuperview();
    void bringSubviewToFront(const View& view);
    bool isDescendant(const View& ancestor) const;
    // The window whose tree holds this view, if any.
    Window* window() const;

    // Display: `draw` runs at the next display of a view marked so (and after a size change), into a
    // recording that every later rendering replays.
    void setNeedsDisplay();
    bool needsDisplay() const { return needsDisplay_; }
    // Draws this view now if it needs it (a view of zero size is not drawn and stays marked).
    void displayIfNeeded();
    // Lays out and displays the whole subtree as needed: what a window does before it shows a frame.
    void updateTreeIfNeeded();
    // The view's own drawing, in its bounds, into GraphicsContext::current(). `rect` is the bounds.
    virtual void draw(Rect /*rect*/) {}

    // Layout: constraints held by this view or by its subviews place its subviews at the next layout.
    void setNeedsLayout();
    bool needsLayout() const { return needsLayout_; }
    // Lays out this view's subtree where marked, now.
    void layoutIfNeeded();
    // Places the subviews from their constraints; subclasses may add their own placement.
    virtual void layoutSubviews();
    // The natural size of the content, or -1 in a dimension without one.
    virtual Size intrinsicContentSize() const { return {-1, -1}; }
    // The natural size of the content when it may take `size` (a label's lines at that width, up to its
    // line limit); the intrinsic size unless a subclass knows better.
    virtual Size sizeThatFits(Size /*size*/) const { return intrinsicContentSize(); }
    void addConstraint(std::shared_ptr<LayoutConstraint> constraint);
    void removeConstraint(const LayoutConstraint& constraint);
    const std::vector<std::shared_ptr<LayoutConstraint>>& constraints() const { return constraints_; }

    void addGestureRecognizer(std::shared_ptr<TapGestureRecognizer> recognizer);
    const std::vector<std::shared_ptr<TapGestureRecognizer>>& gestureRecognizers() const { return recognizers_; }
    // True when a user could touch this view: it and its ancestors are shown, not transparent, and take
    // touches.
    bool acceptsTouches() const;

    // The interface loader calls it after the properties of every object of the file are set.
    virtual void awakeFromNib() {}
    // A property from an interface file; false when this class does not know `key` or the value's form.
    virtual bool setInterfaceProperty(const std::string& key, const InterfaceValue& value);

    // Animations. `changes` runs at once and sets the model values; alpha and frame changes made in it
    // are shown moving over the duration (after the delay) when the tree is rendered. `completion` runs
    // on the main queue once delay and duration have passed on the platform clock (always with true); a
    // duration of zero or less completes on a later main-queue turn. Main queue.
    static void animate(double duration, double delay, AnimationOptions options, std::function<void()> changes,
                        std::function<void(bool finished)> completion = {});
    static void animate(double duration, std::function<void()> changes,
                        std::function<void(bool finished)> completion = {});

    // The values shown at time `at` (now by default), animations included.
    double presentationAlpha(std::optional<TimePoint> at = std::nullopt) const;
    Rect presentationFrame(std::optional<TimePoint> at = std::nullopt) const;

    // Draws this view and its subtree into `ctx`, whose coordinates are the superview's, with the
    // presentation values now. Does not display or lay out: see updateTreeIfNeeded.
    void render(GraphicsContext& ctx) const;

  protected:
    // The view's own content when rendered; by default the recording of `draw`. Views whose look
    // depends on the time (loaders, image animations) draw it here directly.
    virtual void renderContent(GraphicsContext& ctx) const;
    // Tells the window to refresh at its next update.
    void scheduleWindowUpdate() const;

  private:
    friend class ViewController;
    friend class Window;
    struct Animation;
    struct Content;
    void recordAnimation(bool isAlpha, double fromAlpha, Rect fromFrame);

    Rect frame_;
    AffineTransform transform_;
    bool userInteractionEnabled_ = true;
    bool needsDisplay_ = true;
    bool needsLayout_ = true;
    std::shared_ptr<Layer> layer_;
    std::vector<std::shared_ptr<View>> subviews_;
    View* superview_ = nullptr;
    std::vector<std::shared_ptr<LayoutConstraint>> constraints_;
    std::vector<std::shared_ptr<TapGestureRecognizer>> recognizers_;
    std::vector<Animation> animations_;
    std::unique_ptr<Content> content_;
    ViewController* controller_ = nullptr;  // set while this is a controller's root view
    Window* window_ = nullptr;              // set while this is a window's root view
};

}  // namespace platform
