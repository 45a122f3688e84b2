/*
 * Loads a controller's root view on first use, from its interface file when it has a bundle, and
 * keeps the view's back pointer to its controller current.
 */
#include "Platform/UI/ViewController.h"

#include "Platform/UI/View.h"

namespace platform {

ViewController::ViewController(std::string interfaceName, Bundle bundle)
    : interfaceName_(std::move(interfaceName)), bundle_(std::move(bundle)) {}

ViewController::ViewController() = default;

ViewController::~ViewController() {
    if (view_ && view_->controller_ == this) view_->controller_ = nullptr;
}

const std::shared_ptr<View>& ViewController::view() {
    if (!view_) {
        loadView();
        // Covers a controller without a bundle and a load that gave no root, so viewDidLoad and
        // the caller still find a view.
        if (!view_) setView(std::make_shared<View>());
        viewDidLoad();
    }
    return view_;
}

void ViewController::loadView() {
    if (!bundle_) return;
    auto result = InterfaceLoader::load(*bundle_, interfaceName_, this);
    issues_ = std::move(result.issues);
    if (result.root) setView(std::move(result.root));
}

void ViewController::setView(std::shared_ptr<View> view) {
    if (view_ && view_->controller_ == this) view_->controller_ = nullptr;
    view_ = std::move(view);
    if (view_) view_->controller_ = this;
}

}  // namespace platform
