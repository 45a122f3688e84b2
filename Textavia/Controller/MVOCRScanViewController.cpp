/*
 * Runs a camera scan screen: it starts the OCR engine and turns the engine's reports into at most
 * one outcome for the host's delegate. Loading the view starts a loader; the first appearance
 * creates the session and, once the tree has been displayed, starts it; the engine's ocrScanStart
 * then swaps the loader for the instruction and the moving line. Reports arrive through
 * EngineReceiver, and delegateCalled lets the first outcome pass and drops later ones.
 * needAnimation keeps the line moving until an outcome clears it. Set customization before the
 * view loads, since the loader is chosen then.
 */
#include "Textavia/Controller/MVOCRScanViewController.h"

#include <cmath>
#include <utility>

#include "Platform/App/Application.h"
#include "Platform/App/Bundle.h"
#include "Platform/App/Device.h"
#include "Platform/App/NotificationCenter.h"
#include "Platform/Capture/VideoPreviewLayer.h"
#include "Platform/Dispatch/TaskQueue.h"
#include "Platform/UI/ActivityIndicatorView.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/InterfaceLoader.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/LayoutConstraint.h"
#include "Platform/UI/TapGestureRecognizer.h"
#include "Platform/UI/View.h"
#include "Textavia/Manager/MVTessalOCRManager.h"
#include "Textavia/Manager/MVTessalOCRManagerDelegate.h"
#include "Textavia/Views/MVScanBackArrowView.h"
#include "Textavia/Views/MVScanFrameOverlay.h"

namespace textavia {

using platform::Application;
using platform::NotificationCenter;
using platform::Rect;
using platform::View;
using ScanFrameType = MVTessalOCRScanUICustomization::ScanFrameType;
using Side = MVTessalOCRScanUICustomization::Side;

namespace {

// Any symbol of this library: it finds the library's bundle.
const char kBundleAnchor = 0;

// Used both by the check in make and by the constructor, so the file that was checked is the one
// that gets loaded.
constexpr const char* kInterfaceName = "MVOCRScanViewController";

platform::Bundle classBundle() { return platform::Bundle::forLibrary("Textavia", &kBundleAnchor); }

// The drawn views the interface file names by class.
void registerViewClasses() {
    platform::InterfaceLoader::registerClass<MVScanFrameOverlay>("MVScanFrameOverlay");
    platform::InterfaceLoader::registerClass<MVScanBackArrowView>("MVScanBackArrowView");
}

}  // namespace

// The screen's side of the engine's delegate protocol: each requirement reaches the screen while it
// lives. Main queue.
class MVOCRScanViewController::EngineReceiver final : public MVTessalOCRManagerDelegate {
  public:
    // The screen owns this receiver through receiver_; a strong pointer back would form a cycle
    // and neither would be freed.
    explicit EngineReceiver(std::weak_ptr<MVOCRScanViewController> screen) : screen_(std::move(screen)) {}

    // Here and in the methods below, the locked pointer holds the screen until the call returns,
    // so a host that drops its own reference inside a delegate call does not destroy the screen in
    // the middle of a method.
    void ocrScanStart() override {
        if (auto s = screen_.lock()) s->ocrScanStart();
    }
    void ocrScanSucceeded(const nlohmann::json& jsonData) override {
        if (auto s = screen_.lock()) s->ocrScanSucceeded(jsonData);
    }
    void ocrScanTimeout(std::optional<nlohmann::json> optionalData) override {
        if (auto s = screen_.lock()) s->ocrScanTimeout(std::move(optionalData));
    }
    void ocrScanCompleted() override {
        if (auto s = screen_.lock()) s->ocrScanCompleted();
    }
    void ocrScanCanceled() override {
        if (auto s = screen_.lock()) s->ocrScanCanceled();
    }
    void ocrScanException(MVTessalOCRExceptiom exception,
                          std::optional<std::string> optionalErrorDescription) override {
        if (auto s = screen_.lock()) s->ocrScanException(exception, std::move(optionalErrorDescription));
    }

  private:
    std::weak_ptr<MVOCRScanViewController> screen_;
};

// Main queue. Checked before the engine exists: a refused screen plants no cookie and opens nothing.
std::shared_ptr<MVOCRScanViewController> MVOCRScanViewController::make(
    const MVTessalOCRConnectionParams& connectionParams) {
    static const char* const kWho = "Textavia: MVOCRScanViewController::make";
    const platform::Bundle bundle = classBundle();
    // Both checks refuse by returning null, so the caller has to test the result before presenting
    // it.
    if (!bundle.requireResources(kWho, {{kInterfaceName, "json"}})) return nullptr;
    // The camera picture, and both back buttons: the customization chooses the side only as the
    // screen appears, and without its back button the user could not leave.
    registerViewClasses();
    if (!platform::InterfaceLoader::require(
            kWho, bundle, kInterfaceName,
            {{"cameraView", ""}, {"btnBackLeft", "btnBackTapped:"}, {"btnBackRight", "btnBackTapped:"}})) {
        return nullptr;
    }
    return make(MVTessalOCRManager::make(connectionParams), connectionParams.service);
}

// Main queue.
std::shared_ptr<MVOCRScanViewController> MVOCRScanViewController::make(std::shared_ptr<MVTessalOCRManager> manager,
                                                                       MVOCRService service) {
    PLATFORM_DCHECK_ON(platform::mainQueue());
    auto screen = std::make_shared<MVOCRScanViewController>(PassKey{}, std::move(manager), service);
    // The receiver needs a weak pointer to the screen, which can be had only after make_shared has
    // returned, so the constructor cannot create it.
    screen->receiver_ = std::make_shared<EngineReceiver>(screen);
    Application::shared().setIdleTimerDisabled(true);
    auto& center = NotificationCenter::defaultCenter();
    MVOCRScanViewController* self = screen.get();
    // The handlers hold a plain pointer, so the registration does not keep the screen alive
    // through them; removeNotifictions must take both observers off by the time the screen goes,
    // and the destructor calls it.
    center.addObserver(screen, Application::willResignActiveNotification,
                       [self](const platform::Notification& n) { self->appWillResignActive(n); });
    center.addObserver(screen, Application::willTerminateNotification,
                       [self](const platform::Notification& n) { self->appWillTerminate(n); });
    return screen;
}

MVOCRScanViewController::MVOCRScanViewController(PassKey, std::shared_ptr<MVTessalOCRManager> manager,
                                                 MVOCRService service)
    : ViewController(kInterfaceName, classBundle()), manager(std::move(manager)), service(service) {
    // An empty stand-by line: setAnimatedLineView replaces it only when the line animation is on,
    // while ocrScanStart sets the alpha of movingLineImageView in either case.
    movingLineImageView = std::make_shared<platform::ImageView>();
    // The make overload that takes a ready engine gets here without the registration done in the
    // other one, and the classes have to be known before view() loads the file.
    registerViewClasses();
    // The outlets and the action are declared during construction because the first call of view()
    // hands this controller to the loader.
    declareOutlet("cameraView", cameraView);
    declareOutlet("scanInstructionView", scanInstructionView);
    declareOutlet("lblScanInstruction", lblScanInstruction);
    declareOutlet("nativeLoader", nativeLoader);
    declareOutlet("customLoaderImageView", customLoaderImageView);
    declareOutlet("lcCustomLoaderImageViewHeight", lcCustomLoaderImageViewHeight);
    declareOutlet("lcCustomLoaderImageViewWidth", lcCustomLoaderImageViewWidth);
    declareOutlet("scanFrameOverlay", scanFrameOverlay);
    declareOutlet("btnBackLeft", btnBackLeft);
    declareOutlet("leftBackArrowView", leftBackArrowView);
    declareOutlet("rightBackArrowView", rightBackArrowView);
    declareOutlet("btnBackRight", btnBackRight);
    declareOutlet("clLeftArrowFromTop", clLeftArrowFromTop);
    declareOutlet("clRightArrowFromTop", clRightArrowFromTop);
    declareAction("btnBackTapped:", [this](platform::UIObject* sender) { btnBackTapped(sender); });
    setModalPresentationStyle(platform::ModalPresentationStyle::fullScreen);
}

// Main queue. A screen that goes ends its session here; the engine, let go with it, closes its
// client, or leaves it to a cancel still queued, which completes as if the screen were there.
MVOCRScanViewController::~MVOCRScanViewController() {
    // The observers go first: appWillResignActive calls shared_from_this, which throws once
    // destruction has begun.
    removeNotifictions();
    if (manager) manager->stopSession();
}

// --- lifecycle (main queue) ----------------------------------------------------------------------
// Every outlet is read through its weak slot: one the interface file did not connect skips only the
// steps on it, never stops the screen.

void MVOCRScanViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    setModalPresentationStyle(platform::ModalPresentationStyle::fullScreen);
    if (auto camera = cameraView.lock()) camera->setAlpha(0);
    // One loader is started and the other made transparent. activeLoader repeats this test later,
    // so customLoaderImages must not be set or cleared after loading, or the wrong loader would be
    // faded and stopped.
    if (customization.customLoaderImages) {
        if (auto loader = nativeLoader.lock()) loader->setAlpha(0);
        setAndStartCustomLoader();
    } else {
        if (auto loader = customLoaderImageView.lock()) loader->setAlpha(0);
        setAndStartNativeLoader();
    }
    // shared_from_this is inherited from ViewController and yields that type, hence the cast down.
    // It also means that the view may load only once a shared_ptr holds the screen, so not from
    // the constructor.
    std::weak_ptr<MVOCRScanViewController> weak = std::static_pointer_cast<MVOCRScanViewController>(shared_from_this());
    if (auto camera = cameraView.lock()) {
        camera->addGestureRecognizer(std::make_shared<platform::TapGestureRecognizer>(
            weak, [this](platform::TapGestureRecognizer& r) { handleCameraTap(r); }));
    }
}

void MVOCRScanViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    Application::shared().setIdleTimerDisabled(true);
    // The session and the views are set up once; a screen shown again after being covered keeps them.
    if (sessionCreated_) return;
    sessionCreated_ = true;
    // The delegate has to be in place before createSession: a camera failure reported during that
    // call would otherwise reach no one, and viewDidAppear would not find delegateCalled set.
    manager->setDelegate(receiver_);
    manager->createSession();  // may report a camera failure right here
    auto camera = cameraView.lock();
    // At index 0 the picture lies beneath the camera view's other sublayers, and sublayers are
    // drawn below subviews, so the moving line added later appears over it.
    if (auto preview = manager->captureVideoPreviewLayer(); preview && camera) {
        camera->layer().insertSublayer(preview, 0);
    }
    resetUI();
    auto& device = platform::Device::current();
    // The result is discarded on purpose: a device that does not take the value does not stop the
    // screen from appearing.
    if (device.orientation() != platform::DeviceOrientation::landscapeLeft) {
        (void)device.setValue(static_cast<int>(platform::DeviceOrientation::landscapeLeft), "orientation");
    }
}

void MVOCRScanViewController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    // Taking a cover away brings a second viewDidAppear. Without this flag it would start the
    // engine again and add another line.
    if (appeared_) return;
    appeared_ = true;
    // The window has laid out and displayed the tree since resetUI ran, so the line and the arrow
    // take their positions from the overlay's targetRect as it stands now.
    if (customization.showLineAnimation()) setAnimatedLineView();
    setArrowTop();
    view()->layoutIfNeeded();
    if (delegateCalled) return;  // a camera failure while appearing: no start, the camera stays hidden
    manager->start();
    // The block runs inside the animate call, so a plain `this` is enough. The camera's alpha is 1
    // from here on, and only the shown value climbs from 0 over the half second.
    View::animate(0.5, [this] {
        if (auto camera = cameraView.lock()) camera->setAlpha(1);
        view()->layoutIfNeeded();
    });
}

void MVOCRScanViewController::viewDidLayoutSubviews() {
    ViewController::viewDidLayoutSubviews();
    auto camera = cameraView.lock();
    if (!camera || !manager) return;
    if (auto preview = manager->captureVideoPreviewLayer()) {
        // The preview is a layer, not a view, so constraints do not place it. Its frame is in the
        // camera view's own coordinates: a camera view at (10, 20) of 300 by 200 gives {0, 0, 300,
        // 200}.
        preview->setFrame(Rect{0, 0, camera->frame().width(), camera->frame().height()});
    }
}

// --- actions and notifications (main queue) -----------------------------------------------------

void MVOCRScanViewController::handleCameraTap(platform::TapGestureRecognizer&) { manager->focus(); }

// Only asks the engine to cancel; the host is told from ocrScanCanceled when the engine reports
// back.
void MVOCRScanViewController::btnBackTapped(platform::UIObject*) { manager->cancelSession(); }

void MVOCRScanViewController::appWillResignActive(const platform::Notification&) {
    needAnimation = false;
    if (delegateCalled) return;
    // Claimed before stopSession, so that whatever the engine reports while stopping, even within
    // that call, is turned away by takeOutcome.
    delegateCalled = true;
    manager->stopSession();
    // Held strongly, unlike in the other posted steps: the host must still hear of the abort if
    // the last other reference goes before the next turn.
    auto self = std::static_pointer_cast<MVOCRScanViewController>(shared_from_this());
    platform::mainQueue()->post([self] {
        self->manager->reportFailure("appGoesToBackground");
        if (auto d = self->delegate.lock()) {
            d->scanAborted(*self, MVOCRAbortReason::appGoesToBackground, std::nullopt, std::nullopt);
        }
    });
}

void MVOCRScanViewController::appWillTerminate(const platform::Notification&) { removeNotifictions(); }

void MVOCRScanViewController::removeNotifictions() {
    // The timer flag is set to false outright, not put back to what it was before make. The
    // observers are removed under `this`, the same object that make registered.
    Application::shared().setIdleTimerDisabled(false);
    auto& center = NotificationCenter::defaultCenter();
    center.removeObserver(this, Application::willResignActiveNotification);
    center.removeObserver(this, Application::willTerminateNotification);
}

// --- engine reactions (main queue) --------------------------------------------------------------

bool MVOCRScanViewController::takeOutcome() {
    needAnimation = false;  // the scan line stops at the end of its leg
    if (delegateCalled) return false;
    delegateCalled = true;
    return true;
}

void MVOCRScanViewController::ocrScanSucceeded(const nlohmann::json& jsonData) {
    if (!takeOutcome()) return;
    // The delegate is held weakly. If it is gone, the outcome still counts as delivered and no
    // later one is sent in its place.
    if (auto d = delegate.lock()) d->scanSucceeded(*this, service, jsonData);
}

void MVOCRScanViewController::ocrScanTimeout(std::optional<nlohmann::json> optionalData) {
    if (!takeOutcome()) return;
    // Of the two optional arguments a timeout fills the data and an exception fills the
    // description; a cancel and a move to the background leave both empty.
    if (auto d = delegate.lock()) d->scanAborted(*this, MVOCRAbortReason::sessionTimeout, optionalData, std::nullopt);
}

void MVOCRScanViewController::ocrScanCompleted() {
    // A completion that follows a success or an abort stops here, so scanCompleted reaches the
    // host only when nothing else was reported before it.
    if (!takeOutcome()) return;
    if (auto d = delegate.lock()) d->scanCompleted(*this);
}

void MVOCRScanViewController::ocrScanCanceled() {
    if (!takeOutcome()) return;
    if (auto d = delegate.lock()) d->scanAborted(*this, MVOCRAbortReason::userCanceled, std::nullopt, std::nullopt);
}

void MVOCRScanViewController::ocrScanException(MVTessalOCRExceptiom exception,
                                               std::optional<std::string> optionalErrorDescription) {
    if (!takeOutcome()) return;
    // The starting value also serves an exception outside the three cases, which the switch would
    // pass over.
    MVOCRAbortReason reason = MVOCRAbortReason::connectionError;
    switch (exception) {
        case MVTessalOCRExceptiom::camera:
            reason = MVOCRAbortReason::cannotOpenCamera;
            break;
        case MVTessalOCRExceptiom::server:
            reason = MVOCRAbortReason::serverError;
            break;
        case MVTessalOCRExceptiom::connection:
            reason = MVOCRAbortReason::connectionError;
            break;
    }
    if (auto d = delegate.lock()) d->scanAborted(*this, reason, std::nullopt, optionalErrorDescription);
}

// The server is ready: the steps run one main-queue turn later, after the engine has armed its
// watchdog and opened its frame gate.
void MVOCRScanViewController::ocrScanStart() {
    std::weak_ptr<MVOCRScanViewController> weak = std::static_pointer_cast<MVOCRScanViewController>(shared_from_this());
    platform::mainQueue()->post([weak] {
        auto self = weak.lock();
        if (!self) return;
        if (self->customization.showLineAnimation()) self->startLineAnimation();
        // A custom image is shown opaque; the plain coloured bar lets the camera picture show
        // through.
        const double lineAlpha = self->customization.lineAnimationImage ? 1.0 : 0.4;
        // The first block below may capture locals by reference because it runs before animate
        // returns. The completion runs later and so takes only the weak pointer.
        auto loader = self->activeLoader();
        View::animate(
            0.5,
            [&] {
                if (auto instruction = self->scanInstructionView.lock()) instruction->setAlpha(1);
                self->movingLineImageView->setAlpha(lineAlpha);
                if (loader) loader->setAlpha(0);
                self->view()->layoutIfNeeded();
            },
            [weak](bool) {
                auto self = weak.lock();
                if (!self) return;
                // The loader is stopped only now, after its fade, so it keeps moving while it
                // disappears. The cast tells the two kinds apart; if the outlet is not connected,
                // both casts give null and nothing is stopped.
                if (auto custom = std::dynamic_pointer_cast<platform::ImageView>(self->activeLoader())) {
                    custom->stopAnimating();
                } else if (auto native =
                               std::dynamic_pointer_cast<platform::ActivityIndicatorView>(self->activeLoader())) {
                    native->stopAnimating();
                }
                // Whole seconds, counted from the end of the loader's fade. With 3, the
                // instruction begins to fade 3.5 seconds after that fade began and is gone at
                // about 4.
                const long fadeTime = self->customization.scanInstructionFadeTime();
                if (fadeTime < 1) return;  // the instruction stays
                platform::mainQueue()->postDelayed(platform::seconds(static_cast<double>(fadeTime)), [weak] {
                    auto self = weak.lock();
                    if (!self) return;
                    View::animate(0.5, [&] {
                        if (auto instruction = self->scanInstructionView.lock()) instruction->setAlpha(0);
                        self->view()->layoutIfNeeded();
                    });
                });
            });
    });
}

// --- display (main queue) -----------------------------------------------------------------------

std::shared_ptr<View> MVOCRScanViewController::activeLoader() const {
    if (customization.customLoaderImages) return customLoaderImageView.lock();
    return nativeLoader.lock();
}

void MVOCRScanViewController::setArrowTop() {
    auto overlay = scanFrameOverlay.lock();
    if (!overlay) return;
    const double top = overlay->targetRect.y();
    // Moves only the arrow on the side that resetUI leaves visible, level with the top of the scan
    // frame: a targetRect y of 40 makes the constant 40.
    auto constraint =
        customization.backButtonSide() == Side::left ? clLeftArrowFromTop.lock() : clRightArrowFromTop.lock();
    if (constraint) constraint->setConstant(top);
}

void MVOCRScanViewController::resetUI() {
    if (auto overlay = scanFrameOverlay.lock()) {
        overlay->framingType = customization.scanFrameType();
        overlay->lineWidth = customization.scanFrameLineWidth();
        overlay->lineLength = customization.scanFrameLineLength();
        overlay->frameColor = customization.scanFrameColor();
        overlay->lineJoin = customization.scanFrameLineJoin();
        overlay->lineCap = customization.scanFrameLineCap();
        overlay->cornerRadius = customization.scanFrameCornerRadius();
        // The assignments above set plain fields and mark nothing, so without this call the
        // overlay would go on replaying its earlier recording.
        overlay->setNeedsDisplay();
    }

    // One button and its arrow are shown and the other pair is hidden; the side also decides which
    // arrow gets the colour and shape below.
    const bool left = customization.backButtonSide() == Side::left;
    if (auto button = btnBackLeft.lock()) button->setHidden(!left);
    if (auto arrow = leftBackArrowView.lock()) arrow->setHidden(!left);
    if (auto arrow = rightBackArrowView.lock()) arrow->setHidden(left);
    if (auto button = btnBackRight.lock()) button->setHidden(left);
    if (auto arrow = left ? leftBackArrowView.lock() : rightBackArrowView.lock()) {
        arrow->lineColor = customization.backButtonColor();
        if (left) arrow->isRevers = true;  // the right arrow keeps its own (false from creation)
        arrow->arrowShape = customization.backButtonShape();
        arrow->setNeedsDisplay();
    }
    setArrowTop();

    if (auto instruction = scanInstructionView.lock()) {
        // Stays transparent until ocrScanStart fades it in once the server is ready.
        instruction->setAlpha(0);
        if (customization.scanFrameType() == ScanFrameType::rectangle) {
            // The radius is capped at half the height, where the ends are already semicircles. A
            // height of 30 with r = 20 gives 15, since 30 < 40; with r = 10 it stays 10.
            const double r = customization.scanFrameCornerRadius();
            const double height = instruction->bounds().height();
            // A negative radius rounds nothing.
            instruction->layer().cornerRadius = std::max(0.0, height < 2 * r ? height / 2 : r);
        }
    }
    if (auto label = lblScanInstruction.lock()) {
        label->setText(customization.scanInstructionText());
        label->setFont(customization.scanInstructionFont());
    }

    if (auto camera = cameraView.lock()) camera->setAlpha(0);
    // Applies the new arrow constant and label text at once instead of waiting for the window's
    // next pass.
    view()->layoutIfNeeded();
}

void MVOCRScanViewController::setAndStartNativeLoader() {
    auto loader = nativeLoader.lock();
    if (!loader) return;
    const double s = customization.nativeLoaderTransformScale();
    // The transform acts only when drawing, around the centre: at a scale of 2 a 20-point loader
    // is drawn 40 points wide, while its frame and the constraints still count 20.
    loader->setTransform(platform::AffineTransform::scale(s, s));
    loader->setColor(customization.nativeLoaderColor());
    loader->startAnimating();
}

void MVOCRScanViewController::setAndStartCustomLoader() {
    auto loader = customLoaderImageView.lock();
    if (!loader) return;
    // Dereferenced without a test, so call this only when customLoaderImages is set, as
    // viewDidLoad does. The list itself may be empty; the size constraints are then left alone.
    const std::vector<platform::Image>& images = *customization.customLoaderImages;
    loader->setAnimationImages(images);
    if (!images.empty()) {
        const double h = customization.customLoaderImagesHeight();
        if (auto height = lcCustomLoaderImageViewHeight.lock()) height->setConstant(h);
        // The first image sets the shape for the whole series: with h = 60 and a first image of
        // 200 by 100 points, the width becomes 60 * 2 = 120.
        const platform::Image& first = images.front();
        // A first image without height has no aspect ratio: the width keeps its interface-file value.
        auto width = lcCustomLoaderImageViewWidth.lock();
        if (width && first.pointHeight() > 0) width->setConstant(h * (first.pointWidth() / first.pointHeight()));
    }
    // The view takes the time of one full round, not of one image: 8 images at 0.1 seconds each
    // make 0.8.
    loader->setAnimationDuration(customization.customLoaderDurationPerImage() * static_cast<double>(images.size()));
    loader->startAnimating();
}

void MVOCRScanViewController::setAnimatedLineView() {
    auto overlay = scanFrameOverlay.lock();
    const Rect t = overlay ? overlay->targetRect : Rect{};
    const double lw = customization.scanFrameLineWidth();
    targetRect = t;
    // The line stands inside the frame's stroke, so a line width is taken off at top and bottom: a
    // target 248 high with lw = 4 gives H = 240, and the line starts 4 below the target's top.
    const double H = t.height() - 2 * lw;
    const auto& image = customization.lineAnimationImage;
    // An image keeps its aspect ratio at height H: 10 by 120 points at H = 240 gives W = 20.
    // Without an image, or with one that has no height, the bar is H / 60 = 4 wide.
    const double W = image && image->pointHeight() > 0 ? H * image->pointWidth() / image->pointHeight() : H / 60;
    // Both values are x positions of the line's left edge, which is why W comes off the right one.
    // A target from x = 100, 400 wide, with W = 4 gives 496 and 100.
    rectRightSide = t.minX() + t.width() - W;
    rectLeftSide = t.minX();
    if (customization.scanFrameType() == ScanFrameType::rectangle) {
        // Draws both ends inward, away from the rounded corners: a radius of 12 moves each by 8,
        // so 496 and 100 become 488 and 108.
        const double r = customization.scanFrameCornerRadius();
        rectRightSide -= r / 1.5;
        rectLeftSide += r / 1.5;
    }
    movingLineImageView = std::make_shared<platform::ImageView>(Rect{rectLeftSide, t.minY() + lw, W, H});
    if (image) {
        movingLineImageView->setImage(*image);
        movingLineImageView->setContentMode(platform::ContentMode::scaleToFill);
        movingLineImageView->setBackgroundColor(platform::Color::clear());
    } else {
        movingLineImageView->setBackgroundColor(customization.lineAnimationColor());
    }
    // Invisible until ocrScanStart raises it, although the view is in the tree from here on.
    movingLineImageView->setAlpha(0);
    movingLineImageView->setNeedsDisplay();
    // The frame was computed from the overlay's targetRect but is read in the camera view's
    // coordinates, so the line fits the scan frame only while the two views share an origin.
    if (auto camera = cameraView.lock()) camera->addSubview(movingLineImageView);
    view()->layoutIfNeeded();
    // Set before the engine is started, so it is ready when ocrScanStart arrives; from then on it
    // is only cleared.
    needAnimation = true;
}

void MVOCRScanViewController::startLineAnimation() {
    // False when the line was never set up, and also when an outcome came between the server's
    // start and the turn that calls this.
    if (!needAnimation) return;
    moveLine(true);
}

// One leg of the sweep; at its end the next leg starts while `needAnimation` holds. The chain holds
// the screen weakly, so a dropped screen ends it. A leg shorter than one display frame (zero,
// negative and NaN included) does not start: the line stays where it is rather than spinning the
// main queue with legs no one could see.
void MVOCRScanViewController::moveLine(bool toRight) {
    constexpr double kOneDisplayFrame = 1.0 / 60;
    const double duration = customization.lineAnimationDuration();
    // Written as a negated >= because any comparison with NaN is false: `duration <
    // kOneDisplayFrame` would let NaN through.
    if (!(duration >= kOneDisplayFrame)) return;
    auto line = movingLineImageView;
    Rect frame = line->frame();
    // Only x changes, so the line keeps its height and size. The first leg goes right because
    // setAnimatedLineView places the line at rectLeftSide.
    frame.origin.x = toRight ? rectRightSide : rectLeftSide;
    std::weak_ptr<MVOCRScanViewController> weak = std::static_pointer_cast<MVOCRScanViewController>(shared_from_this());
    View::animate(
        duration,
        [&] {
            // The frame takes its final value at once and only the shown position travels, so the
            // next leg starts from this leg's end.
            line->setFrame(frame);
            view()->layoutIfNeeded();
        },
        [weak, toRight](bool) {
            auto self = weak.lock();
            // Each leg turns the direction round, so a duration of 2 makes a full sweep there and
            // back in about 4 seconds. Clearing needAnimation does not cut a leg short; it only
            // prevents the next one.
            if (self && self->needAnimation) self->moveLine(!toRight);
        });
}

}  // namespace textavia
