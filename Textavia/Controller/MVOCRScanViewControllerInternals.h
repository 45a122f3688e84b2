/*
 * Opens the screen's private section to code outside it: the screen names the struct below a
 * friend, so the static factory can call the private `make` and the accessors can read private
 * fields. A caller first makes a screen, then wraps it in an instance. Each accessor reads the
 * screen at the moment of the call, so a copied value can be out of date after a later layout or
 * scan step.
 */
#pragma once

// Not for hosts: a screen over a given engine, and read access to the screen's views and state, for
// the screen's own tests.

#include <memory>

#include "Platform/UI/ActivityIndicatorView.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/LayoutConstraint.h"
#include "Platform/UI/View.h"
#include "Textavia/Controller/MVOCRScanViewController.h"
#include "Textavia/Views/MVScanBackArrowView.h"
#include "Textavia/Views/MVScanFrameOverlay.h"

namespace textavia {

struct MVOCRScanViewControllerInternals {
    // Main queue. A screen that drives `manager` (a double or a real engine) instead of making one.
    static std::shared_ptr<MVOCRScanViewController> make(std::shared_ptr<MVTessalOCRManager> manager,
                                                         MVOCRService service) {
        // The parameter is moved on, so a test that still needs the engine afterwards keeps a
        // pointer of its own.
        return MVOCRScanViewController::make(std::move(manager), service);
    }

    explicit MVOCRScanViewControllerInternals(MVOCRScanViewController& screen) : s(screen) {}

    // The screen holds its outlets weakly, so this and the outlet accessors below give null when
    // the outlet was never connected or its object is gone. A non-null result keeps the object
    // alive for as long as the caller holds it.
    std::shared_ptr<platform::View> cameraView() const { return s.cameraView.lock(); }
    std::shared_ptr<platform::View> scanInstructionView() const { return s.scanInstructionView.lock(); }
    std::shared_ptr<platform::Label> lblScanInstruction() const { return s.lblScanInstruction.lock(); }
    std::shared_ptr<platform::ActivityIndicatorView> nativeLoader() const { return s.nativeLoader.lock(); }
    std::shared_ptr<platform::ImageView> customLoaderImageView() const { return s.customLoaderImageView.lock(); }
    std::shared_ptr<platform::LayoutConstraint> lcCustomLoaderImageViewHeight() const {
        return s.lcCustomLoaderImageViewHeight.lock();
    }
    std::shared_ptr<platform::LayoutConstraint> lcCustomLoaderImageViewWidth() const {
        return s.lcCustomLoaderImageViewWidth.lock();
    }
    std::shared_ptr<MVScanFrameOverlay> scanFrameOverlay() const { return s.scanFrameOverlay.lock(); }
    std::shared_ptr<platform::Button> btnBackLeft() const { return s.btnBackLeft.lock(); }
    std::shared_ptr<platform::Button> btnBackRight() const { return s.btnBackRight.lock(); }
    std::shared_ptr<MVScanBackArrowView> leftBackArrowView() const { return s.leftBackArrowView.lock(); }
    std::shared_ptr<MVScanBackArrowView> rightBackArrowView() const { return s.rightBackArrowView.lock(); }
    std::shared_ptr<platform::LayoutConstraint> clLeftArrowFromTop() const { return s.clLeftArrowFromTop.lock(); }
    std::shared_ptr<platform::LayoutConstraint> clRightArrowFromTop() const { return s.clRightArrowFromTop.lock(); }

    // Unlike the outlets, this is the screen's own strong pointer, returned by reference: it
    // follows later changes and dangles once the screen is destroyed.
    const std::shared_ptr<platform::ImageView>& movingLineImageView() const { return s.movingLineImageView; }
    platform::Rect targetRect() const { return s.targetRect; }
    bool needAnimation() const { return s.needAnimation; }
    double rectLeftSide() const { return s.rectLeftSide; }
    double rectRightSide() const { return s.rectRightSide; }
    bool delegateCalled() const { return s.delegateCalled; }

  private:
    // Not an owner: the screen must outlive this object.
    MVOCRScanViewController& s;
};

}  // namespace textavia
