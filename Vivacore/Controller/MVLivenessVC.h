#pragma once

#include "Vivacore/VivacoreExport.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Platform/App/Bundle.h"
#include "Platform/UI/ViewController.h"
#include "Vivacore/Controller/MVLivenessVCDelegate.h"
#include "Vivacore/Models/MVLivenessConnectionParams.h"
#include "Vivacore/Models/MVLivenessUICustomization.h"

namespace platform {
class ActivityIndicatorView;
class AudioPlayer;
class Button;
class Label;
class View;
struct Notification;
}  // namespace platform

namespace vivacore {

class MVBackArrowView;
class MVDirectionSignView;
class MVLivenessManager;
enum class MVFaceStatus;
enum class MVLivenessException;
enum class MVLivenessTarget;
class MVLivenessProgressCircleView;
class MVLivenessSuccessSign;

struct MVLivenessVCInternals;

// The full-screen face liveness screen. A host makes it from connection parameters with make() (the
// only way to make one), sets `delegate` and `customization`, presents it in a platform::Window and
// dismisses it after the one outcome it reports. Portrait only; no status bar. Destroying the screen
// ends its session; no host call follows. Everything here runs on the main queue.
class VIVACORE_EXPORT MVLivenessVC : public platform::ViewController {
  private:
    friend struct MVLivenessVCInternals;
    class PassKey {
        friend class MVLivenessVC;
        friend struct MVLivenessVCInternals;
        PassKey() = default;
    };

  public:
    // Nothing when the library's bundle ("Vivacore.bundle" beside it) lacks the interface file, the
    // sound or the font, or when the interface file does not load or lacks a view the screen cannot
    // work without (the camera view, both back buttons sending the back action); a line on standard
    // error then names what is missing or wrong and where it was looked for. Other outlets the file
    // does not connect are skipped.
    static std::shared_ptr<MVLivenessVC> make(const MVLivenessConnectionParams& connectionParams);
    // For make() only (hosts cannot name the key). With a null `manager` the screen makes its engine.
    MVLivenessVC(PassKey, const MVLivenessConnectionParams& connectionParams,
                 std::shared_ptr<MVLivenessManager> manager);
    ~MVLivenessVC() override;

    // The host's receiver of the outcome; held weakly: the screen never keeps its host alive.
    std::weak_ptr<MVLivenessVCDelegate> delegate;
    // The look and texts of the screen, read at the moment of use (each option's default is stored
    // into this copy at its first read). Set it before presenting the screen.
    MVLivenessUICustomization customization;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidLayoutSubviews() override;
    void viewDidDisappear(bool animated) override;
    platform::InterfaceOrientationMask supportedInterfaceOrientations() const override;
    bool prefersStatusBarHidden() const override { return true; }

    // The action of both back buttons.
    virtual void btnBackTapped(platform::UIObject* sender);
    // Observers of the application's state.
    virtual void appWillResignActive(const platform::Notification* notification);
    virtual void appWillTerminate(const platform::Notification* notification);

    // The outlets the interface file connects, by their keys.
    std::shared_ptr<platform::View> cameraView() const { return cameraView_.lock(); }
    std::shared_ptr<platform::View> blackView() const { return blackView_.lock(); }
    std::shared_ptr<MVDirectionSignView> centerLeftDirectionView() const { return centerLeftDirectionView_.lock(); }
    std::shared_ptr<MVDirectionSignView> centerRightDirectionView() const { return centerRightDirectionView_.lock(); }
    std::shared_ptr<MVLivenessProgressCircleView> centerProgressCircle() const { return centerProgressCircle_.lock(); }
    std::shared_ptr<platform::View> centerProgressCircleViewContainer() const {
        return centerProgressCircleViewContainer_.lock();
    }
    std::shared_ptr<MVLivenessSuccessSign> centerSuccessSignView() const { return centerSuccessSignView_.lock(); }
    std::shared_ptr<MVLivenessSuccessSign> rightSuccessSignView() const { return rightSuccessSignView_.lock(); }
    std::shared_ptr<MVLivenessSuccessSign> leftSuccessSignView() const { return leftSuccessSignView_.lock(); }
    std::shared_ptr<MVLivenessProgressCircleView> rightProgressCircle() const { return rightProgressCircle_.lock(); }
    std::shared_ptr<MVLivenessProgressCircleView> leftProgressCircle() const { return leftProgressCircle_.lock(); }
    std::shared_ptr<MVDirectionSignView> rightDirectionView() const { return rightDirectionView_.lock(); }
    std::shared_ptr<platform::View> rightSuccesSignViewContainer() const {
        return rightSuccesSignViewContainer_.lock();
    }
    std::shared_ptr<MVDirectionSignView> leftDirectionView() const { return leftDirectionView_.lock(); }
    std::shared_ptr<platform::View> leftSuccesSignViewContainer() const { return leftSuccesSignViewContainer_.lock(); }
    std::shared_ptr<platform::View> toastViewTop() const { return toastViewTop_.lock(); }
    std::shared_ptr<platform::Label> lblToastTop() const { return lblToastTop_.lock(); }
    std::shared_ptr<platform::View> underlineViewToastTop() const { return underlineViewToastTop_.lock(); }
    std::shared_ptr<platform::View> toastViewBottom() const { return toastViewBottom_.lock(); }
    std::shared_ptr<platform::Label> lblToastBottom() const { return lblToastBottom_.lock(); }
    std::shared_ptr<platform::View> underlineViewToastBottom() const { return underlineViewToastBottom_.lock(); }
    std::shared_ptr<platform::Button> btnBackLeft() const { return btnBackLeft_.lock(); }
    std::shared_ptr<MVBackArrowView> leftBackArrowView() const { return leftBackArrowView_.lock(); }
    std::shared_ptr<MVBackArrowView> rightBackArrowView() const { return rightBackArrowView_.lock(); }
    std::shared_ptr<platform::Button> btnBackRight() const { return btnBackRight_.lock(); }
    std::shared_ptr<platform::ActivityIndicatorView> activityIndicator() const { return activityIndicator_.lock(); }

  protected:
    // What the guidance display is showing or animating.
    struct UIState {
        bool isFirstAlign = true;
        bool isLeftTargetShown = false;
        bool isLeftTargetAnimating = false;
        bool isLeftVImageShown = false;
        bool isLeftVImageAnimating = false;
        bool isRightTargetShown = false;
        bool isRightTargetAnimating = false;
        bool isRightVImageShown = false;
        bool isRightVImageAnimating = false;
        bool isCenterTargetShown = false;
        bool isCenterTargetAnimating = false;
        bool isCenterVImageShown = false;
        bool isCenterVImageAnimating = false;
    };
    const UIState& uiState() const { return ui_; }
    bool delegateCalled() const { return delegateCalled_; }
    const std::shared_ptr<MVLivenessManager>& manager() const { return manager_; }
    const std::shared_ptr<platform::AudioPlayer>& audioPlayer() const { return audioPlayer_; }
    // Main queue; each posts its body to the main operation queue. The views back to their start,
    // from the customization (the screen calls it as it is about to appear).
    void resetUI();
    // Both banner labels get `text`, unless the processing text is on the top one.
    void updateStatusLable(std::string text);

  private:
    void declareOutlets();
    std::weak_ptr<MVLivenessVC> weakSelf();
    // Posts `work` to the main operation queue; it runs only while the screen lives.
    void postToMain(std::function<void(MVLivenessVC&)> work);

    // The engine's requirements, which the engine calls through `reactions_` (its delegate).
    class Reactions;
    void MVLivenessManagerCanceled();
    void MVLivenessManagerSucceeded(std::optional<platform::Image> optionalFaceImage);
    void MVLivenessManagerFailed(std::optional<platform::Image> optionalFaceImage);
    void MVLivenessManagerTimeout(std::optional<platform::Image> optionalFaceImage);
    void MVLivenessManagerFaceStatusChanged(MVFaceStatus newFaceStatus);
    void MVLivenessManagerException(MVLivenessException exception, std::optional<std::string> optionalErrorDescription);
    void MVLivenessManagerOnTaget(MVLivenessTarget direction, float directionProgress, float waitProgress);
    void MVLivenessManagerStartPassiveCheck();
    void MVLivenessManagerProcessCompleted();
    void MVLivenessManagerPassiveCheckProgress(float progress);

    // Takes the screen's one outcome: false when it was taken before.
    bool claimOutcome();
    // Posts a host call, made only when the delegate is present then.
    void postHostCall(std::function<void(MVLivenessVCDelegate&, MVLivenessVC&)> call);
    void successSequence(std::optional<platform::Image> faceImage);
    void processingPhase();
    void playSoundAndVibration();
    void setAudioPlayer();
    void removeNotifictions();

    // The guidance display: each posts its body to the main operation queue. `target` is the centre,
    // left or right target; only a side target blinks its check mark when hidden.
    struct TargetFlags {
        bool& targetShown;
        bool& targetAnimating;
        bool& vImageShown;
        bool& vImageAnimating;
    };
    TargetFlags targetFlags(MVLivenessTarget target);
    void showTarget(MVLivenessTarget target);
    void hideTarget(MVLivenessTarget target, bool blinkVImage);
    void blinkVImage(MVLivenessTarget side);
    void updateCenterTarget(float progress);
    void showCenterVImage(bool andHide);
    void hideCenterVImage();
    void hideAllElements();
    void hideBackBtn();
    void layoutRoot();
    // Main queue: `changes` run at once under an animation of `duration` and the root view is laid
    // out; `completion` runs when the animation ends, only while the screen lives.
    void animateScreen(double duration, std::function<void(MVLivenessVC&)> changes,
                       std::function<void(MVLivenessVC&)> completion);
    // Main queue: both banner labels get `text`, whatever they show.
    void setBannerText(const std::string& text);


    std::weak_ptr<platform::View> cameraView_;
    std::weak_ptr<platform::View> blackView_;
    std::weak_ptr<MVDirectionSignView> centerLeftDirectionView_;
    std::weak_ptr<MVDirectionSignView> centerRightDirectionView_;
    std::weak_ptr<MVLivenessProgressCircleView> centerProgressCircle_;
    std::weak_ptr<platform::View> centerProgressCircleViewContainer_;
    std::weak_ptr<MVLivenessSuccessSign> centerSuccessSignView_;
    std::weak_ptr<MVLivenessSuccessSign> rightSuccessSignView_;
    std::weak_ptr<MVLivenessSuccessSign> leftSuccessSignView_;
    std::weak_ptr<MVLivenessProgressCircleView> rightProgressCircle_;
    std::weak_ptr<MVLivenessProgressCircleView> leftProgressCircle_;
    std::weak_ptr<MVDirectionSignView> rightDirectionView_;
    std::weak_ptr<platform::View> rightSuccesSignViewContainer_;
    std::weak_ptr<MVDirectionSignView> leftDirectionView_;
    std::weak_ptr<platform::View> leftSuccesSignViewContainer_;
    std::weak_ptr<platform::View> toastViewTop_;
    std::weak_ptr<platform::Label> lblToastTop_;
    std::weak_ptr<platform::View> underlineViewToastTop_;
    std::weak_ptr<platform::View> toastViewBottom_;
    std::weak_ptr<platform::Label> lblToastBottom_;
    std::weak_ptr<platform::View> underlineViewToastBottom_;
    std::weak_ptr<platform::Button> btnBackLeft_;
    std::weak_ptr<MVBackArrowView> leftBackArrowView_;
    std::weak_ptr<MVBackArrowView> rightBackArrowView_;
    std::weak_ptr<platform::Button> btnBackRight_;
    std::weak_ptr<platform::ActivityIndicatorView> activityIndicator_;

    // The deliverable's own bundle: the interface file and the success sound.
    platform::Bundle classBundle_;
    std::shared_ptr<MVLivenessManager> manager_;
    std::shared_ptr<Reactions> reactions_;
    bool delegateCalled_ = false;
    UIState ui_;
    std::shared_ptr<platform::AudioPlayer> audioPlayer_;
    bool observing_ = false;
    // Main queue: a back tap's cancel may still be queued (until the turn after the tap).
    bool cancelQueued_ = false;
};

}  // namespace vivacore
