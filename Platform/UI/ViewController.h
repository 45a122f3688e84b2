#pragma once

#include "Platform/Export.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/App/Bundle.h"
#include "Platform/UI/InterfaceLoader.h"
#include "Platform/UI/InterfaceOrientation.h"
#include "Platform/UI/UIObject.h"

namespace platform {

class View;
class Window;

// Owns a root view loaded from an interface file and receives its lifecycle from the window that
// presents it. Hold controllers in std::shared_ptr: actions from the interface file reach a
// controller only while it lives. Main queue.
class PLATFORM_EXPORT ViewController : public UIObject, public InterfaceOwner, public std::enable_shared_from_this<ViewController> {
  public:
    // The root view comes from the interface file `interfaceName` in `bundle`.
    ViewController(std::string interfaceName, Bundle bundle);
    // The root view is a plain view (or what `loadView` makes).
    ViewController();
    ~ViewController() override;
    // Outlets and actions refer into the controller: it is never copied.
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    // Loads the view on first use (`loadView`, then `viewDidLoad`).
    const std::shared_ptr<View>& view();
    bool isViewLoaded() const { return view_ != nullptr; }
    // What loading the interface file reported (empty before loading and after a clean load).
    const std::vector<InterfaceIssue>& interfaceIssues() const { return issues_; }
    const std::string& interfaceName() const { return interfaceName_; }

    virtual void loadView();
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool /*animated*/) {}
    virtual void viewDidAppear(bool /*animated*/) {}
    virtual void viewWillDisappear(bool /*animated*/) {}
    virtual void viewDidDisappear(bool /*animated*/) {}
    // Around every layout of the root view.
    virtual void viewWillLayoutSubviews() {}
    virtual void viewDidLayoutSubviews() {}

    virtual InterfaceOrientationMask supportedInterfaceOrientations() const {
        return InterfaceOrientationMask::allButUpsideDown;
    }
    virtual InterfaceOrientation preferredInterfaceOrientationForPresentation() const {
        return InterfaceOrientation::portrait;
    }
    virtual bool shouldAutorotate() const { return true; }
    virtual bool prefersStatusBarHidden() const { return false; }

    ModalPresentationStyle modalPresentationStyle() const { return modalPresentationStyle_; }
    void setModalPresentationStyle(ModalPresentationStyle style) { modalPresentationStyle_ = style; }

    // The window presenting this controller, if any.
    Window* window() const { return window_; }
    // True from the viewWillDisappear of a dismissal through its viewDidDisappear; false when the
    // controller disappears because another covers it.
    bool isBeingDismissed() const { return beingDismissed_; }

  protected:
    void setView(std::shared_ptr<View> view);
    std::weak_ptr<const void> actionTarget() const override { return weak_from_this(); }

  private:
    friend class Window;
    std::string interfaceName_;
    std::optional<Bundle> bundle_;
    std::shared_ptr<View> view_;
    std::vector<InterfaceIssue> issues_;
    ModalPresentationStyle modalPresentationStyle_ = ModalPresentationStyle::automatic;
    Window* window_ = nullptr;
    bool beingDismissed_ = false;
};

}  // namespace platform
