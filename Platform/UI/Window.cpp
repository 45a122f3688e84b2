#include "Platform/UI/Window.h"

#include "Platform/Dispatch/TaskQueue.h"
#include "Platform/UI/GraphicsContext.h"
#include "Platform/UI/Snapshot.h"
#include "Platform/UI/View.h"
#include "Platform/UI/ViewController.h"

namespace platform {

namespace {
InterfaceOrientation chooseOrientation(const ViewController& c) {
    InterfaceOrientationMask mask = c.supportedInterfaceOrientations();
    InterfaceOrientation preferred = c.preferredInterfaceOrientationForPresentation();
    if (contains(mask, preferred)) return preferred;
    for (auto o : {InterfaceOrientation::portrait, InterfaceOrientation::landscapeRight,
                   InterfaceOrientation::landscapeLeft, InterfaceOrientation::portraitUpsideDown}) {
        if (contains(mask, o)) return o;
    }
    return InterfaceOrientation::portrait;
}
}  // namespace

Window::Window(Size portraitSize) : portraitSize_(portraitSize) {}

Window::~Window() {
    if (controller_) {
        controller_->window_ = nullptr;
        if (controller_->view_) controller_->view_->window_ = nullptr;
    }
}

Rect Window::bounds() const {
    bool landscape =
        orientation_ == InterfaceOrientation::landscapeLeft || orientation_ == InterfaceOrientation::landscapeRight;
    return landscape ? Rect{0, 0, portraitSize_.height, portraitSize_.width}
                     : Rect{0, 0, portraitSize_.width, portraitSize_.height};
}

void Window::present(std::shared_ptr<ViewController> controller) {
    PLATFORM_DCHECK_ON(mainQueue());
    if (!controller) return;
    if (controller_) dismiss();
    controller_ = controller;
    controller->window_ = this;
    orientation_ = chooseOrientation(*controller);
    const auto& root = controller->view();
    root->window_ = this;
    root->setFrame(bounds());
    root->setNeedsLayout();
    unsigned long presentation = ++presentation_;
    controller->viewWillAppear(false);
    std::weak_ptr<Window> weak = weak_from_this();
    std::weak_ptr<ViewController> weakController = controller;
    mainQueue()->post([weak, weakController, presentation] {
        auto self = weak.lock();
        auto c = weakController.lock();
        if (!self || !c || self->presentation_ != presentation || self->controller_ != c) return;
        self->updateIfNeeded();
        c->viewDidAppear(false);
    });
}

void Window::dismiss() {
    PLATFORM_DCHECK_ON(mainQueue());
    auto c = std::move(controller_);
    if (!c) return;
    ++presentation_;
    c->viewWillDisappear(false);
    if (c->view_) c->view_->window_ = nullptr;
    c->window_ = nullptr;
    c->viewDidDisappear(false);
}

void Window::setNeedsUpdate() {
    if (updatePosted_) return;
    std::weak_ptr<Window> weak = weak_from_this();
    if (weak.expired()) return;
    updatePosted_ = true;
    mainQueue()->post([weak] {
        if (auto self = weak.lock()) self->updateIfNeeded();
    });
}

void Window::updateIfNeeded() {
    updatePosted_ = false;
    if (!controller_ || !controller_->view_) return;
    auto c = controller_;  // lifecycle calls may dismiss it
    c->view_->updateTreeIfNeeded();
}

GraphicsContext Window::snapshot(double scale) const {
    if (!controller_ || !controller_->view_) return GraphicsContext(bounds().size, scale);
    return Snapshot::render(*controller_->view_, scale);
}

bool Window::writeSnapshot(const std::string& path, double scale) const { return snapshot(scale).writePNG(path); }

}  // namespace platform
