#pragma once

#include "Platform/Export.h"

#include <memory>
#include <string>

#include "Platform/UI/Geometry.h"
#include "Platform/UI/InterfaceOrientation.h"

namespace platform {

class GraphicsContext;
class ViewController;

// A screen that presents one controller full screen: it picks the interface orientation from the
// controller's orientations, sizes the root view to the screen in that orientation, drives the
// appearance calls and lays out and displays the tree once per main-queue turn in which something
// changed. Hold windows in std::shared_ptr. Main queue.
class PLATFORM_EXPORT Window : public std::enable_shared_from_this<Window> {
  public:
    // `portraitSize`: the screen in points, held upright.
    explicit Window(Size portraitSize);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Loads the controller's view, calls viewWillAppear at once, and in a later main-queue turn lays
    // out and displays the tree and calls viewDidAppear. A controller already shown is dismissed first.
    void present(std::shared_ptr<ViewController> controller);
    // viewWillDisappear, the tree leaves the window, viewDidDisappear; the controller is being dismissed
    // through both. With a cover, the cover goes the same way first; the presented controller, no longer
    // shown, then leaves without further appearance calls.
    void dismiss();
    std::shared_ptr<ViewController> rootViewController() const { return controller_; }

    // Shows `cover` full screen over the presented controller, as a screen presented on top of it: the
    // presented controller's viewWillDisappear and the cover's viewWillAppear at once; in a later turn
    // the cover's tree is laid out and displayed, then the presented controller's viewDidDisappear and
    // the cover's viewDidAppear. Does nothing without a presented controller; a former cover is taken
    // away first.
    void cover(std::shared_ptr<ViewController> cover);
    // Takes the cover away (it is being dismissed): the cover's viewWillDisappear and the presented
    // controller's second viewWillAppear at once; in a later turn the cover's viewDidDisappear and the
    // presented controller's viewDidAppear. As with present, a later-turn step that a newer transition
    // overtook is skipped.
    void uncover();
    std::shared_ptr<ViewController> coveringViewController() const { return cover_; }

    InterfaceOrientation interfaceOrientation() const { return orientation_; }
    Rect bounds() const;

    // Asks for a layout and display pass in a later main-queue turn (one for many requests).
    void setNeedsUpdate();
    // Lays out and displays what needs it, now.
    void updateIfNeeded();
    // The screen as the user sees it now, `scale` pixels per point.
    GraphicsContext snapshot(double scale = 1) const;
    bool writeSnapshot(const std::string& path, double scale = 1) const;

  private:
    Size portraitSize_;
    InterfaceOrientation orientation_ = InterfaceOrientation::portrait;
    // The controller whose tree is shown: the cover when there is one.
    ViewController* visible() const;
    void attach(ViewController& c);
    void detach(ViewController& c);

    std::shared_ptr<ViewController> controller_;
    std::shared_ptr<ViewController> cover_;
    unsigned long presentation_ = 0;
    bool updatePosted_ = false;
};

}  // namespace platform
