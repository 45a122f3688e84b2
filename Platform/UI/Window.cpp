/*
 * Takes one presented controller, and at most one cover over it, through appearance calls, layout
 * and display. A transition makes its first calls at once and, except in dismiss, posts the rest
 * to the main queue. presentation_ counts transitions: a posted step compares the number it
 * captured with the current one to see whether it is still due. Posted work holds the window
 * weakly, so the window has to live in a shared_ptr.
 */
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
    // A mask of only the two landscapes with portrait preferred gives landscapeRight, which is
    // tried before landscapeLeft. A mask with none of the four falls through to portrait.
    for (auto o : {InterfaceOrientation::portrait, InterfaceOrientation::landscapeRight,
                   InterfaceOrientation::landscapeLeft, InterfaceOrientation::portraitUpsideDown}) {
        if (contains(mask, o)) return o;
    }
    return InterfaceOrientation::portrait;
}
}  // namespace

Window::Window(Size portraitSize) : portraitSize_(portraitSize) {}

Window::~Window() {
    // Controllers can outlive the window through other shared pointers, so their raw pointers back
    // to it are cleared here, without appearance calls.
    if (cover_) detach(*cover_);
    if (controller_) detach(*controller_);
}

ViewController* Window::visible() const { return cover_ ? cover_.get() : controller_.get(); }

void Window::attach(ViewController& c) {
    c.window_ = this;
    const auto& root = c.view();
    root->window_ = this;
    root->setFrame(bounds());
    root->setNeedsLayout();
}

void Window::detach(ViewController& c) {
    if (c.view_) c.view_->window_ = nullptr;
    c.window_ = nullptr;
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
    // The orientation is chosen before attach, which sizes the root view from bounds().
    orientation_ = chooseOrientation(*controller);
    attach(*controller);
    unsigned long presentation = ++presentation_;
    controller->viewWillAppear(false);
    std::weak_ptr<Window> weak = weak_from_this();
    std::weak_ptr<ViewController> weakController = controller;
    mainQueue()->post([weak, weakController, presentation] {
        auto self = weak.lock();
        auto c = weakController.lock();
        // On a fresh window, presenting A takes number 1. Presenting B before this turn dismisses
        // A (2) and takes 3, so A's step finds 1 against 3 and stops.
        if (!self || !c || self->presentation_ != presentation || self->controller_ != c) return;
        self->updateIfNeeded();
        c->viewDidAppear(false);
    });
}

void Window::dismiss() {
    PLATFORM_DCHECK_ON(mainQueue());
    // The move empties controller_ before any callback runs, so a dismiss called from one returns
    // early, while the local pointer keeps the controller alive to the end.
    auto c = std::move(controller_);
    if (!c) return;
    ++presentation_;
    auto top = std::move(cover_);
    if (top) {
        c->beingDismissed_ = true;
        top->beingDismissed_ = true;
        top->viewWillDisappear(false);
        detach(*top);
        top->viewDidDisappear(false);
        top->beingDismissed_ = false;
        detach(*c);
        c->beingDismissed_ = false;
        return;
    }
    c->beingDismissed_ = true;
    c->viewWillDisappear(false);
    detach(*c);
    c->viewDidDisappear(false);
    c->beingDismissed_ = false;
}

void Window::cover(std::shared_ptr<ViewController> cover) {
    PLATFORM_DCHECK_ON(mainQueue());
    if (!cover || !controller_ || cover == controller_) return;
    if (cover_) uncover();
    auto under = controller_;
    cover_ = cover;
    unsigned long presentation = ++presentation_;
    // The covered controller stays attached to the window, so uncover does not have to attach it
    // again.
    under->viewWillDisappear(false);
    attach(*cover);
    cover->viewWillAppear(false);
    std::weak_ptr<Window> weak = weak_from_this();
    std::weak_ptr<ViewController> weakUnder = under, weakCover = cover;
    mainQueue()->post([weak, weakUnder, weakCover, presentation] {
        auto self = weak.lock();
        auto u = weakUnder.lock();
        auto c = weakCover.lock();
        if (!self || !u || !c || self->presentation_ != presentation || self->cover_ != c) return;
        self->updateIfNeeded();
        u->viewDidDisappear(false);
        c->viewDidAppear(false);
    });
}

void Window::uncover() {
    PLATFORM_DCHECK_ON(mainQueue());
    auto top = std::move(cover_);
    if (!top || !controller_) return;
    auto under = controller_;
    unsigned long presentation = ++presentation_;
    top->beingDismissed_ = true;
    top->viewWillDisappear(false);
    detach(*top);
    under->view()->setNeedsLayout();
    under->viewWillAppear(false);
    std::weak_ptr<Window> weak = weak_from_this();
    std::weak_ptr<ViewController> weakUnder = under;
    // The cover is captured strongly because cover_ has let go of it and its viewDidDisappear is
    // still to come.
    mainQueue()->post([weak, weakUnder, top, presentation] {
        // The cover's disappearance completes whatever came since; the second appearance only if current.
        top->viewDidDisappear(false);
        top->beingDismissed_ = false;
        auto self = weak.lock();
        auto u = weakUnder.lock();
        if (!self || !u || self->presentation_ != presentation || self->controller_ != u) return;
        self->updateIfNeeded();
        u->viewDidAppear(false);
    });
}

void Window::setNeedsUpdate() {
    PLATFORM_DCHECK_ON(mainQueue());
    if (updatePosted_) return;
    std::weak_ptr<Window> weak = weak_from_this();
    // Without an owner the posted task could not reach the window to clear updatePosted_, and the
    // flag would block later requests.
    if (weak.expired()) return;
    updatePosted_ = true;
    mainQueue()->post([weak] {
        if (auto self = weak.lock()) self->updateIfNeeded();
    });
}

void Window::updateIfNeeded() {
    PLATFORM_DCHECK_ON(mainQueue());
    // Cleared before the pass, so a change made during layout or drawing can post another one.
    updatePosted_ = false;
    ViewController* shown = visible();
    if (!shown || !shown->view_) return;
    auto c = shown->shared_from_this();  // lifecycle calls may dismiss it
    c->view_->updateTreeIfNeeded();
}

GraphicsContext Window::snapshot(double scale) const {
    ViewController* shown = visible();
    // With no loaded view to show, the result still has the screen's size in its current
    // orientation.
    if (!shown || !shown->view_) return GraphicsContext(bounds().size, scale);
    return Snapshot::render(*shown->view_, scale);
}

bool Window::writeSnapshot(const std::string& path, double scale) const { return snapshot(scale).writePNG(path); }

}  // namespace platform
