#pragma once

#include "Textavia/TextaviaExport.h"

#include <memory>

#include "Platform/UI/Geometry.h"
#include "Platform/UI/InterfaceOrientation.h"
#include "Platform/UI/ViewController.h"
#include "Textavia/Controller/MVOCRScanViewControllerDelegate.h"
#include "Textavia/Models/MVTessalOCRConnectionParams.h"
#include "Textavia/Models/MVTessalOCRScanUICustomization.h"

namespace platform {
class ActivityIndicatorView;
class Button;
class ImageView;
class Label;
class LayoutConstraint;
class TapGestureRecognizer;
class View;
struct Notification;
}  // namespace platform

namespace textavia {

class MVScanBackArrowView;
class MVScanFrameOverlay;
enum class MVTessalOCRExceptiom;
class MVTessalOCRManager;
struct MVOCRScanViewControllerInternals;

// The full-screen, landscape-right screen that scans one identity document: it drives its own
// session engine, shows the camera picture under a scan frame with a moving scan line and an
// instruction, and reports exactly one outcome, at most once, to `delegate`.
//
// Make it with `make` (the only way to make one), set `delegate` and `customization`, then present
// it. While it lives it keeps the idle timer off and watches the application's resign-active and
// terminate notifications; destroying it ends its session (camera and connection) and turns the
// idle timer back on. It is built to be shown once: a second appearance (after being covered)
// changes nothing. Main queue.
class TEXTAVIA_EXPORT MVOCRScanViewController final : public platform::ViewController {
  public:
    // Nothing when the library's bundle ("Textavia.bundle" beside it) lacks the interface file, or
    // when that file does not load or lacks a view the screen cannot work without (the camera view,
    // both back buttons sending the back action); a line on standard error then names what is
    // missing or wrong and where it was looked for. Other outlets the file does not connect are
    // skipped.
    static std::shared_ptr<MVOCRScanViewController> make(const MVTessalOCRConnectionParams& connectionParams);
    ~MVOCRScanViewController() override;

    // The host's receiver of the outcome; held weakly.
    std::weak_ptr<MVOCRScanViewControllerDelegate> delegate;
    // The look of the screen, read at the moment of use; set it before presenting the screen.
    MVTessalOCRScanUICustomization customization;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidLayoutSubviews() override;
    bool shouldAutorotate() const override { return true; }
    platform::InterfaceOrientationMask supportedInterfaceOrientations() const override {
        return platform::InterfaceOrientationMask::landscapeRight;
    }
    platform::InterfaceOrientation preferredInterfaceOrientationForPresentation() const override {
        return platform::InterfaceOrientation::landscapeRight;
    }
    bool prefersStatusBarHidden() const override { return true; }

  private:
    friend struct MVOCRScanViewControllerInternals;
    class EngineReceiver;
    class PassKey {
        friend class MVOCRScanViewController;
        PassKey() = default;
    };

  public:
    // For make() only (hosts cannot name the key).
    MVOCRScanViewController(PassKey, std::shared_ptr<MVTessalOCRManager> manager, MVOCRService service);

  private:
    static std::shared_ptr<MVOCRScanViewController> make(std::shared_ptr<MVTessalOCRManager> manager,
                                                         MVOCRService service);

    void setAndStartNativeLoader();
    void setAndStartCustomLoader();
    void handleCameraTap(platform::TapGestureRecognizer& recognizer);
    void setAnimatedLineView();
    void resetUI();
    void startLineAnimation();
    void btnBackTapped(platform::UIObject* sender);
    void appWillResignActive(const platform::Notification& notification);
    void appWillTerminate(const platform::Notification& notification);
    void removeNotifictions();

    // Engine reactions (main queue).
    void ocrScanStart();
    void ocrScanSucceeded(const nlohmann::json& jsonData);
    void ocrScanTimeout(std::optional<nlohmann::json> optionalData);
    void ocrScanCompleted();
    void ocrScanCanceled();
    void ocrScanException(MVTessalOCRExceptiom exception, std::optional<std::string> optionalErrorDescription);

    // Takes the outcome for the host: false when one was taken before.
    bool takeOutcome();
    std::shared_ptr<platform::View> activeLoader() const;
    void moveLine(bool toRight);
    void setArrowTop();

    std::weak_ptr<platform::View> cameraView;
    std::weak_ptr<platform::View> scanInstructionView;
    std::weak_ptr<platform::Label> lblScanInstruction;
    std::weak_ptr<platform::ActivityIndicatorView> nativeLoader;
    std::weak_ptr<platform::ImageView> customLoaderImageView;
    std::weak_ptr<platform::LayoutConstraint> lcCustomLoaderImageViewHeight;
    std::weak_ptr<platform::LayoutConstraint> lcCustomLoaderImageViewWidth;
    std::weak_ptr<MVScanFrameOverlay> scanFrameOverlay;
    std::weak_ptr<platform::Button> btnBackLeft;
    std::weak_ptr<MVScanBackArrowView> leftBackArrowView;
    std::weak_ptr<MVScanBackArrowView> rightBackArrowView;
    std::weak_ptr<platform::Button> btnBackRight;
    std::weak_ptr<platform::LayoutConstraint> clLeftArrowFromTop;
    std::weak_ptr<platform::LayoutConstraint> clRightArrowFromTop;

    std::shared_ptr<platform::ImageView> movingLineImageView;
    platform::Rect targetRect;
    bool needAnimation = false;
    double rectLeftSide = 0;
    double rectRightSide = 0;
    std::shared_ptr<MVTessalOCRManager> manager;
    bool delegateCalled = false;
    MVOCRService service;

    std::shared_ptr<EngineReceiver> receiver_;
    bool sessionCreated_ = false;  // the one-time steps of the first appearance ran
    bool appeared_ = false;
};

}  // namespace textavia
