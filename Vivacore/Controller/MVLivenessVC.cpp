#include "Vivacore/Controller/MVLivenessVC.h"

#include "Platform/App/Application.h"
#include "Platform/App/AudioPlayer.h"
#include "Platform/App/AudioSession.h"
#include "Platform/App/Device.h"
#include "Platform/App/NotificationCenter.h"
#include "Platform/App/SystemSound.h"
#include "Platform/Capture/VideoPreviewLayer.h"
#include "Platform/Dispatch/TaskQueue.h"
#include "Platform/UI/ActivityIndicatorView.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/InterfaceLoader.h"
#include "Platform/UI/Label.h"
#include "Vivacore/Manager/MVLivenessManager.h"
#include "Vivacore/Views/MVBackArrowView.h"
#include "Vivacore/Views/MVDirectionSignView.h"
#include "Vivacore/Views/MVLivenessProgressCircleView.h"
#include "Vivacore/Views/MVLivenessSuccessSign.h"

namespace vivacore {

namespace {

// The bundle of the library that holds the screen's class.
platform::Bundle screenBundle() {
    static const char anchor = 0;
    return platform::Bundle::forLibrary("Vivacore", &anchor);
}

// The drawn views the interface file names by class.
void registerViewClasses() {
    static const bool once = [] {
        platform::InterfaceLoader::registerClass<MVDirectionSignView>("MVDirectionSignView");
        platform::InterfaceLoader::registerClass<MVBackArrowView>("MVBackArrowView");
        platform::InterfaceLoader::registerClass<MVLivenessProgressCircleView>("MVLivenessProgressCircleView");
        platform::InterfaceLoader::registerClass<MVLivenessSuccessSign>("MVLivenessSuccessSign");
        return true;
    }();
    (void)once;
}

MVLivenessAbortReason reasonFor(MVLivenessException exception) {
    switch (exception) {
        case MVLivenessException::camera:
            return MVLivenessAbortReason::cannotOpenCamera;
        case MVLivenessException::server:
            return MVLivenessAbortReason::serverError;
        case MVLivenessException::connection:
            break;
    }
    return MVLivenessAbortReason::connectionError;
}

}  // namespace

// The screen as the engine's delegate: every requirement goes to the screen's reaction of that name.
class MVLivenessVC::Reactions final : public MVLivenessManagerDelegate {
  public:
    explicit Reactions(MVLivenessVC& screen) : screen_(screen) {}
    void MVLivenessManagerCanceled() override { screen().MVLivenessManagerCanceled(); }
    void MVLivenessManagerSucceeded(std::optional<platform::Image> image) override {
        screen().MVLivenessManagerSucceeded(std::move(image));
    }
    void MVLivenessManagerFailed(std::optional<platform::Image> image) override {
        screen().MVLivenessManagerFailed(std::move(image));
    }
    void MVLivenessManagerTimeout(std::optional<platform::Image> image) override {
        screen().MVLivenessManagerTimeout(std::move(image));
    }
    void MVLivenessManagerFaceStatusChanged(MVFaceStatus status) override {
        screen().MVLivenessManagerFaceStatusChanged(status);
    }
    void MVLivenessManagerException(MVLivenessException exception, std::optional<std::string> text) override {
        screen().MVLivenessManagerException(exception, std::move(text));
    }
    void MVLivenessManagerOnTaget(MVLivenessTarget direction, float directionProgress, float waitProgress) override {
        screen().MVLivenessManagerOnTaget(direction, directionProgress, waitProgress);
    }
    void MVLivenessManagerStartPassiveCheck() override { screen().MVLivenessManagerStartPassiveCheck(); }
    void MVLivenessManagerProcessCompleted() override { screen().MVLivenessManagerProcessCompleted(); }
    void MVLivenessManagerPassiveCheckProgress(float progress) override {
        screen().MVLivenessManagerPassiveCheckProgress(progress);
    }

  private:
    MVLivenessVC& screen() {
        PLATFORM_DCHECK_ON(platform::mainQueue());
        return screen_;
    }
    MVLivenessVC& screen_;
};

// Main queue. Checked before the engine exists: a refused screen plants no cookie and opens nothing.
std::shared_ptr<MVLivenessVC> MVLivenessVC::make(const MVLivenessConnectionParams& connectionParams) {
    static const char* const kWho = "Vivacore: MVLivenessVC::make";
    const platform::Bundle bundle = screenBundle();
    if (!bundle.requireResources(kWho,
                                 {{"MVLivenessVC", "json"}, {"mv_v_sound", "wav"}, {"Assistant-SemiBold.ttf", ""}})) {
        return nullptr;
    }
    // The camera picture, and both back buttons: the customization chooses the side only as the
    // screen appears, and without its back button the user could not leave.
    registerViewClasses();
    if (!platform::InterfaceLoader::require(
            kWho, bundle, "MVLivenessVC",
            {{"cameraView", ""}, {"btnBackLeft", "btnBackTapped:"}, {"btnBackRight", "btnBackTapped:"}})) {
        return nullptr;
    }
    return std::make_shared<MVLivenessVC>(PassKey{}, connectionParams, nullptr);
}

MVLivenessVC::MVLivenessVC(PassKey, const MVLivenessConnectionParams& connectionParams,
                           std::shared_ptr<MVLivenessManager> manager)
    : platform::ViewController((registerViewClasses(), "MVLivenessVC"), screenBundle()),
      classBundle_(screenBundle()),
      manager_(manager ? std::move(manager) : MVLivenessManager::make(connectionParams)),
      reactions_(std::make_shared<Reactions>(*this)) {
    PLATFORM_DCHECK_ON(platform::mainQueue());
    declareOutlets();
    declareAction("btnBackTapped:", [this](platform::UIObject* sender) { btnBackTapped(sender); });
    setModalPresentationStyle(platform::ModalPresentationStyle::fullScreen);
}

// A screen let go without disappearing ends its session as one that disappears does: at once, or,
// while its back tap's cancel is still queued, right after that cancel, which sends
// "report_failure" (the client sends what was queued before it leaves); its acknowledgement then
// finds the session ended, so it ends once.
MVLivenessVC::~MVLivenessVC() {
    if (observing_) removeNotifictions();
    if (!manager_) return;
    if (cancelQueued_) {
        platform::mainQueue()->post([engine = manager_] { engine->stopSession(); });
    } else {
        manager_->stopSession();
    }
}

void MVLivenessVC::declareOutlets() {
    declareOutlet("cameraView", cameraView_);
    declareOutlet("blackView", blackView_);
    declareOutlet("centerLeftDirectionView", centerLeftDirectionView_);
    declareOutlet("centerRightDirectionView", centerRightDirectionView_);
    declareOutlet("centerProgressCircle", centerProgressCircle_);
    declareOutlet("centerProgressCircleViewContainer", centerProgressCircleViewContainer_);
    declareOutlet("centerSuccessSignView", centerSuccessSignView_);
    declareOutlet("rightSuccessSignView", rightSuccessSignView_);
    declareOutlet("leftSuccessSignView", leftSuccessSignView_);
    declareOutlet("rightProgressCircle", rightProgressCircle_);
    declareOutlet("leftProgressCircle", leftProgressCircle_);
    declareOutlet("rightDirectionView", rightDirectionView_);
    declareOutlet("rightSuccesSignViewContainer", rightSuccesSignViewContainer_);
    declareOutlet("leftDirectionView", leftDirectionView_);
    declareOutlet("leftSuccesSignViewContainer", leftSuccesSignViewContainer_);
    declareOutlet("toastViewTop", toastViewTop_);
    declareOutlet("lblToastTop", lblToastTop_);
    declareOutlet("underlineViewToastTop", underlineViewToastTop_);
    declareOutlet("toastViewBottom", toastViewBottom_);
    declareOutlet("lblToastBottom", lblToastBottom_);
    declareOutlet("underlineViewToastBottom", underlineViewToastBottom_);
    declareOutlet("btnBackLeft", btnBackLeft_);
    declareOutlet("leftBackArrowView", leftBackArrowView_);
    declareOutlet("rightBackArrowView", rightBackArrowView_);
    declareOutlet("btnBackRight", btnBackRight_);
    declareOutlet("activityIndicator", activityIndicator_);
}

std::weak_ptr<MVLivenessVC> MVLivenessVC::weakSelf() {
    return std::static_pointer_cast<MVLivenessVC>(shared_from_this());
}

void MVLivenessVC::postToMain(std::function<void(MVLivenessVC&)> work) {
    platform::mainQueue()->post([weak = weakSelf(), work = std::move(work)] {
        if (auto self = weak.lock()) work(*self);
    });
}

platform::InterfaceOrientationMask MVLivenessVC::supportedInterfaceOrientations() const {
    return platform::InterfaceOrientationMask::portrait;
}

// --- lifecycle --------------------------------------------------------------------------------------
// Every outlet is read through its weak slot: a missing one skips only the steps on that outlet and
// never stops the screen.

// Main queue.
void MVLivenessVC::viewDidLoad() {
    PLATFORM_DCHECK_ON(platform::mainQueue());
    platform::ViewController::viewDidLoad();
    setModalPresentationStyle(platform::ModalPresentationStyle::fullScreen);
    if (auto loader = activityIndicator()) {
        loader->setTransform(platform::AffineTransform::scale(2, 2));
        loader->setColor(customization.loaderColor());
    }
    updateStatusLable(customization.initialAlignFaceText());
    setAudioPlayer();
    if (auto loader = activityIndicator()) loader->startAnimating();
}

// Main queue. A refused category, a missing sound or an unreadable one leave no player; nothing is
// reported.
void MVLivenessVC::setAudioPlayer() {
    (void)platform::AudioSession::sharedInstance().setCategory(platform::AudioSession::Category::playAndRecord,
                                                               platform::AudioSession::defaultToSpeaker);
    const auto path = classBundle_.pathForResource("mv_v_sound", "wav");
    if (!path) return;
    if (auto player = platform::AudioPlayer::make(*path)) audioPlayer_ = std::move(player);
}

// Main queue.
void MVLivenessVC::viewWillAppear(bool animated) {
    PLATFORM_DCHECK_ON(platform::mainQueue());
    platform::ViewController::viewWillAppear(animated);
    platform::Application::shared().setIdleTimerDisabled(true);
    // Shown again, the screen observes once, not twice.
    if (observing_) platform::NotificationCenter::defaultCenter().removeObserver(this);
    observing_ = true;
    auto& center = platform::NotificationCenter::defaultCenter();
    std::weak_ptr<MVLivenessVC> weak = weakSelf();
    center.addObserver(weak, platform::Application::willResignActiveNotification,
                       [weak](const platform::Notification& n) {
                           if (auto self = weak.lock()) self->appWillResignActive(&n);
                       });
    center.addObserver(weak, platform::Application::willTerminateNotification, [weak](const platform::Notification& n) {
        if (auto self = weak.lock()) self->appWillTerminate(&n);
    });

    // Shares the screen's lifetime: the engine's weak delegate expires with the screen.
    manager_->setDelegate(std::shared_ptr<MVLivenessManagerDelegate>(weak.lock(), reactions_.get()));
    // A camera failure is reported from inside, through MVLivenessManagerException.
    manager_->createSession(!customization.displayBackCamera());
    if (auto camera = cameraView()) {
        if (auto preview = manager_->captureVideoPreviewLayer()) camera->layer().insertSublayer(preview, 0);
    }
    resetUI();
    auto& device = platform::Device::current();
    if (device.orientation() != platform::DeviceOrientation::portrait) {
        (void)device.setValue(static_cast<int>(platform::DeviceOrientation::portrait), "orientation");
    }
}

// Main queue. The engine starts whatever the flags say, also after a camera failure.
void MVLivenessVC::viewDidAppear(bool animated) {
    PLATFORM_DCHECK_ON(platform::mainQueue());
    platform::ViewController::viewDidAppear(animated);
    manager_->start();
    animateScreen(
        0.5,
        [](MVLivenessVC& self) {
            if (auto camera = self.cameraView()) camera->setAlpha(1);
            if (auto loader = self.activityIndicator()) loader->setAlpha(0);
        },
        [](MVLivenessVC& self) {
            if (auto loader = self.activityIndicator()) loader->stopAnimating();
        });
}

// Main queue.
void MVLivenessVC::viewDidLayoutSubviews() {
    auto camera = cameraView();
    auto preview = manager_->captureVideoPreviewLayer();
    if (camera && preview) preview->setFrame({0, 0, camera->frame().width(), camera->frame().height()});
}

// Main queue.
void MVLivenessVC::viewDidDisappear(bool animated) {
    PLATFORM_DCHECK_ON(platform::mainQueue());
    platform::ViewController::viewDidDisappear(animated);
    removeNotifictions();
    manager_->stopSession();
    if (audioPlayer_) {
        audioPlayer_->stop();
        audioPlayer_.reset();
    }
}

// Main queue.
void MVLivenessVC::removeNotifictions() {
    platform::Application::shared().setIdleTimerDisabled(false);
    auto& center = platform::NotificationCenter::defaultCenter();
    center.removeObserver(this, platform::Application::willResignActiveNotification);
    center.removeObserver(this, platform::Application::willTerminateNotification);
    observing_ = false;
}

void MVLivenessVC::layoutRoot() {
    if (isViewLoaded()) view()->layoutIfNeeded();
}

void MVLivenessVC::setBannerText(const std::string& text) {
    if (auto label = lblToastTop()) label->setText(text);
    if (auto label = lblToastBottom()) label->setText(text);
}

// --- actions and notifications ----------------------------------------------------------------------

// Main queue. The engine's cancel claims the engine's outcome; the screen's flag is not touched.
// The main queue keeps the order of posts, so `cancelQueued_` holds until a cancel the engine queued
// has run.
void MVLivenessVC::btnBackTapped(platform::UIObject*) {
    PLATFORM_DCHECK_ON(platform::mainQueue());
    manager_->cancel();
    cancelQueued_ = true;
    postToMain([](MVLivenessVC& self) { self.cancelQueued_ = false; });
}

// Main queue.
void MVLivenessVC::appWillResignActive(const platform::Notification*) {
    PLATFORM_DCHECK_ON(platform::mainQueue());
    if (!claimOutcome()) return;
    postToMain([](MVLivenessVC& self) {
        self.manager_->reportFailure(description(MVLivenessAbortReason::appGoesToBackground));
        if (auto host = self.delegate.lock()) {
            host->livenessAborted(self, MVLivenessAbortReason::appGoesToBackground, std::nullopt, std::nullopt);
        }
    });
}

// Main queue.
void MVLivenessVC::appWillTerminate(const platform::Notification*) { removeNotifictions(); }

// --- engine reactions -------------------------------------------------------------------------------

// Main queue. The screen's flag is only touched here, so a plain test-and-set suffices.
bool MVLivenessVC::claimOutcome() { return !std::exchange(delegateCalled_, true); }

void MVLivenessVC::postHostCall(std::function<void(MVLivenessVCDelegate&, MVLivenessVC&)> call) {
    postToMain([call = std::move(call)](MVLivenessVC& self) {
        if (auto host = self.delegate.lock()) call(*host, self);
    });
}

// Main queue, for every reaction below.
void MVLivenessVC::MVLivenessManagerCanceled() {
    if (!claimOutcome()) return;
    postHostCall([](MVLivenessVCDelegate& host, MVLivenessVC& self) {
        host.livenessAborted(self, MVLivenessAbortReason::userCanceled, std::nullopt, std::nullopt);
    });
}

void MVLivenessVC::MVLivenessManagerSucceeded(std::optional<platform::Image> optionalFaceImage) {
    if (!claimOutcome()) return;
    postToMain([image = std::move(optionalFaceImage)](MVLivenessVC& self) { self.successSequence(image); });
}

void MVLivenessVC::MVLivenessManagerFailed(std::optional<platform::Image> optionalFaceImage) {
    if (!claimOutcome()) return;
    postHostCall([image = std::move(optionalFaceImage)](MVLivenessVCDelegate& host, MVLivenessVC& self) {
        host.livenessAborted(self, MVLivenessAbortReason::livenessFailed, image, std::nullopt);
    });
}

void MVLivenessVC::MVLivenessManagerTimeout(std::optional<platform::Image> optionalFaceImage) {
    if (!claimOutcome()) return;
    postHostCall([image = std::move(optionalFaceImage)](MVLivenessVCDelegate& host, MVLivenessVC& self) {
        host.livenessAborted(self, MVLivenessAbortReason::livenessTimeout, image, std::nullopt);
    });
}

void MVLivenessVC::MVLivenessManagerException(MVLivenessException exception,
                                              std::optional<std::string> optionalErrorDescription) {
    if (!claimOutcome()) return;
    postHostCall([reason = reasonFor(exception), text = std::move(optionalErrorDescription)](MVLivenessVCDelegate& host,
                                                                                             MVLivenessVC& self) {
        host.livenessAborted(self, reason, std::nullopt, text);
    });
}

void MVLivenessVC::MVLivenessManagerProcessCompleted() {
    if (!claimOutcome()) return;
    postHostCall([](MVLivenessVCDelegate& host, MVLivenessVC& self) { host.livenessCompleted(self); });
}

// No flag: the hint follows the engine, which stops sending them once it has an outcome.
void MVLivenessVC::MVLivenessManagerFaceStatusChanged(MVFaceStatus newFaceStatus) {
    postToMain([newFaceStatus](MVLivenessVC& self) {
        auto& c = self.customization;
        switch (newFaceStatus) {
            case MVFaceStatus::alignFace:
                self.updateStatusLable(self.ui_.isFirstAlign ? c.initialAlignFaceText() : c.ongoingAlignFaceText());
                break;
            case MVFaceStatus::faceTooSmall:
            case MVFaceStatus::faceTooFarFromCenter:
                self.updateStatusLable(c.comeCloserText());
                break;
            case MVFaceStatus::faceTooLarge:
                self.updateStatusLable(c.getFurtherText());
                break;
            case MVFaceStatus::tooManyFaces:
                self.updateStatusLable(c.multipleFacesFoundText());
                break;
            case MVFaceStatus::faceFound:
                break;
        }
    });
}

void MVLivenessVC::MVLivenessManagerStartPassiveCheck() {
    postToMain([](MVLivenessVC& self) { self.processingPhase(); });
}

void MVLivenessVC::MVLivenessManagerPassiveCheckProgress(float) {}

// Main queue. The sound plays from where it is (neither stopped nor rewound); the vibration's
// completion disposes it.
void MVLivenessVC::playSoundAndVibration() {
    if (audioPlayer_) audioPlayer_->play();
    platform::SystemSound::playWithCompletion(platform::kSystemSoundIDVibrate,
                                              [] { platform::SystemSound::dispose(platform::kSystemSoundIDVibrate); });
}

// Main queue: the host hears of success 1.0 s after the 0.1 s fade, while the sound and the check
// mark show.
void MVLivenessVC::successSequence(std::optional<platform::Image> faceImage) {
    animateScreen(
        0.1,
        [](MVLivenessVC& self) {
            if (auto loader = self.activityIndicator()) loader->setAlpha(0);
        },
        [faceImage](MVLivenessVC& self) {
            self.postToMain([faceImage](MVLivenessVC& self) {
                const std::string text = self.customization.sessionEndedSuccessfullyText();
                if (auto loader = self.activityIndicator()) {
                    loader->stopAnimating();
                    loader->setHidden(true);
                }
                self.setBannerText(text);
                if (auto container = self.centerProgressCircleViewContainer()) container->setAlpha(1.0);
                self.layoutRoot();
                if (!self.ui_.isCenterVImageShown && !self.ui_.isCenterVImageAnimating) self.showCenterVImage(false);
                self.playSoundAndVibration();
                platform::mainQueue()->postDelayed(platform::seconds(1.0), [weak = self.weakSelf(), faceImage] {
                    auto self = weak.lock();
                    if (!self) return;
                    auto host = self->delegate.lock();
                    if (!host) return;
                    if (faceImage) {
                        host->livenessSucceeded(*self, *faceImage);
                    } else {
                        host->livenessCompleted(*self);
                    }
                });
            });
        });
    setBannerText(customization.sessionEndedSuccessfullyText());
}

// Main queue. Nothing ends the phase: the cover stays, the back buttons stay disabled, and the
// processing text holds the banner until the success text replaces it.
void MVLivenessVC::processingPhase() {
    setBannerText(customization.processingDataText());
    hideBackBtn();
    if (auto loader = activityIndicator()) loader->startAnimating();
    animateScreen(
        0.1,
        [](MVLivenessVC& self) {
            if (auto loader = self.activityIndicator()) loader->setAlpha(1);
            if (auto cover = self.blackView()) cover->setHidden(false);
        },
        [](MVLivenessVC& self) {
            self.hideAllElements();
            self.postToMain([](MVLivenessVC& self) { self.setBannerText(self.customization.processingDataText()); });
        });
}

}  // namespace vivacore
