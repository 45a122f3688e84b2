// The guidance display of the liveness screen: targets, progress circle, check-mark signs, banner.
// Every routine runs on the main queue and posts its body as one operation to the main operation
// queue; the target event decides in the calling operation. Flags are therefore read at event time
// and changed when the posted bodies run, which decides which event labels a target and which hides
// a completed one. A missing outlet skips only the steps on that outlet.

#include "Platform/App/AudioPlayer.h"
#include "Platform/Dispatch/TaskQueue.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/Label.h"
#include "Vivacore/Controller/MVLivenessVC.h"
#include "Vivacore/Manager/MVLivenessTarget.h"
#include "Vivacore/Views/MVBackArrowView.h"
#include "Vivacore/Views/MVDirectionSignView.h"
#include "Vivacore/Views/MVLivenessProgressCircleView.h"
#include "Vivacore/Views/MVLivenessSuccessSign.h"

namespace vivacore {

namespace {

template <class V>
void setAlpha(const std::shared_ptr<V>& view, double alpha) {
    if (view) view->setAlpha(alpha);
}

template <class V>
void setNeedsDisplay(const std::shared_ptr<V>& view) {
    if (view) view->setNeedsDisplay();
}

}  // namespace

// Main queue.
void MVLivenessVC::resetUI() {
    postToMain([](MVLivenessVC& self) {
        auto& ui = self.ui_;
        auto& c = self.customization;
        ui.isFirstAlign = true;
        ui.isCenterTargetShown = ui.isCenterVImageShown = false;
        ui.isLeftTargetShown = ui.isLeftVImageShown = false;
        ui.isRightTargetShown = ui.isRightVImageShown = false;

        setAlpha(self.centerRightDirectionView(), 0);
        setAlpha(self.centerLeftDirectionView(), 0);
        setAlpha(self.centerProgressCircleViewContainer(), 0);
        setAlpha(self.centerSuccessSignView(), 0);
        setAlpha(self.leftDirectionView(), 0);
        setAlpha(self.leftSuccesSignViewContainer(), 0);
        setAlpha(self.rightDirectionView(), 0);
        setAlpha(self.rightSuccesSignViewContainer(), 0);
        if (auto cover = self.blackView()) cover->setHidden(true);

        // The used button is neither enabled nor its arrow un-hidden here: both stay as the
        // interface file made them.
        const bool right = c.backArrowSide() == MVSide::right;
        if (auto button = right ? self.btnBackLeft() : self.btnBackRight()) button->setEnabled(false);
        if (auto unused = right ? self.leftBackArrowView() : self.rightBackArrowView()) unused->setHidden(true);
        const platform::Color arrowColor = c.backArrowColor();
        const MVBackArrowShape arrowShape = c.backArrowShape();
        if (auto arrow = right ? self.rightBackArrowView() : self.leftBackArrowView()) {
            arrow->lineColor = arrowColor;
            arrow->arrowShape = arrowShape;
            arrow->side = right ? MVSide::right : MVSide::left;
            arrow->setNeedsDisplay();
        }

        const platform::Color signColor = c.directionSignColor();
        const MVDirectionSignShape signShape = c.directionSignShape();
        auto sign = [&](const std::shared_ptr<MVDirectionSignView>& view, MVSide side) {
            if (!view) return;
            view->lineColor = signColor;
            view->shape = signShape;
            view->side = side;
        };
        sign(self.leftDirectionView(), MVSide::left);
        sign(self.rightDirectionView(), MVSide::right);
        sign(self.centerLeftDirectionView(), MVSide::right);
        sign(self.centerRightDirectionView(), MVSide::left);

        const platform::Color pieColor = c.successSignBackgroundColor();
        if (auto circle = self.centerProgressCircle()) circle->fillPercentageColor = pieColor;
        for (const auto& circle : {self.leftProgressCircle(), self.rightProgressCircle()}) {
            if (!circle) continue;
            circle->fillPercentageColor = pieColor;
            circle->targetCirclePercentage = 1.0f;
        }

        const platform::Color checkColor = c.successSignColor();
        for (const auto& check :
             {self.centerSuccessSignView(), self.leftSuccessSignView(), self.rightSuccessSignView()}) {
            if (check) check->lineColor = checkColor;
        }

        setNeedsDisplay(self.leftDirectionView());
        setNeedsDisplay(self.rightDirectionView());
        setNeedsDisplay(self.centerLeftDirectionView());
        setNeedsDisplay(self.centerRightDirectionView());
        setNeedsDisplay(self.centerProgressCircle());
        setNeedsDisplay(self.leftProgressCircle());
        setNeedsDisplay(self.rightProgressCircle());
        setNeedsDisplay(self.centerSuccessSignView());
        setNeedsDisplay(self.leftSuccessSignView());
        setNeedsDisplay(self.rightSuccessSignView());

        // No font: the label's default font.
        const bool top = c.instructionsPosition() == MVInstructionsPosition::top;
        if (auto other = top ? self.toastViewBottom() : self.toastViewTop()) other->setHidden(true);
        const auto font = c.instructionsFont();
        if (auto label = top ? self.lblToastTop() : self.lblToastBottom()) label->setFont(font);
        const platform::Color underline = c.instructionsUnderlineColor();
        if (auto line = top ? self.underlineViewToastTop() : self.underlineViewToastBottom()) {
            line->setBackgroundColor(underline);
        }

        if (self.isViewLoaded()) {
            self.view()->setNeedsDisplay();
            self.view()->layoutIfNeeded();
        }
    });
}

// Main queue. Once the processing text is on the top label nothing replaces it here; both labels
// always carry the same text.
void MVLivenessVC::updateStatusLable(std::string text) {
    postToMain([text = std::move(text)](MVLivenessVC& self) {
        auto top = self.lblToastTop();
        const std::string processing = self.customization.processingDataText();
        if (top && top->text() && *top->text() == processing) return;
        if (top) top->setText(text);
        if (auto bottom = self.lblToastBottom()) bottom->setText(text);
    });
}

// --- targets ----------------------------------------------------------------------------------------

namespace {

// Shows or hides what stands for `target`: the centre's circle (at 0.59 when shown) and its two
// signs, or the side's sign.
void setTargetAlpha(MVLivenessVC& self, MVLivenessTarget target, bool shown) {
    switch (target) {
        case MVLivenessTarget::left:
            setAlpha(self.leftDirectionView(), shown ? 1 : 0);
            break;
        case MVLivenessTarget::right:
            setAlpha(self.rightDirectionView(), shown ? 1 : 0);
            break;
        default:
            setAlpha(self.centerProgressCircleViewContainer(), shown ? 0.59 : 0);
            setAlpha(self.centerRightDirectionView(), shown ? 1 : 0);
            setAlpha(self.centerLeftDirectionView(), shown ? 1 : 0);
            break;
    }
}

std::shared_ptr<platform::View> successSignContainer(const MVLivenessVC& self, MVLivenessTarget side) {
    return side == MVLivenessTarget::right ? self.rightSuccesSignViewContainer() : self.leftSuccesSignViewContainer();
}

}  // namespace

// Only the centre, left and right targets reach here.
MVLivenessVC::TargetFlags MVLivenessVC::targetFlags(MVLivenessTarget target) {
    auto& ui = ui_;
    switch (target) {
        case MVLivenessTarget::left:
            return {ui.isLeftTargetShown, ui.isLeftTargetAnimating, ui.isLeftVImageShown, ui.isLeftVImageAnimating};
        case MVLivenessTarget::right:
            return {ui.isRightTargetShown, ui.isRightTargetAnimating, ui.isRightVImageShown, ui.isRightVImageAnimating};
        default:
            return {ui.isCenterTargetShown, ui.isCenterTargetAnimating, ui.isCenterVImageShown,
                    ui.isCenterVImageAnimating};
    }
}

// Main queue.
void MVLivenessVC::animateScreen(double duration, std::function<void(MVLivenessVC&)> changes,
                                 std::function<void(MVLivenessVC&)> completion) {
    platform::View::animate(
        duration,
        [this, &changes] {
            changes(*this);
            layoutRoot();
        },
        [weak = weakSelf(), completion = std::move(completion)](bool) {
            if (auto self = weak.lock()) completion(*self);
        });
}

void MVLivenessVC::showTarget(MVLivenessTarget target) {
    postToMain([target](MVLivenessVC& self) {
        auto flags = self.targetFlags(target);
        flags.targetAnimating = flags.targetShown = true;
        self.animateScreen(
            0.1, [target](MVLivenessVC& self) { setTargetAlpha(self, target, true); },
            [target](MVLivenessVC& self) { self.targetFlags(target).targetAnimating = false; });
    });
}

void MVLivenessVC::hideTarget(MVLivenessTarget target, bool blinkVImage) {
    postToMain([target, blinkVImage](MVLivenessVC& self) {
        self.targetFlags(target).targetAnimating = true;
        self.animateScreen(
            0.1, [target](MVLivenessVC& self) { setTargetAlpha(self, target, false); },
            [target, blinkVImage](MVLivenessVC& self) {
                auto flags = self.targetFlags(target);
                flags.targetAnimating = flags.targetShown = false;
                if (blinkVImage && !flags.vImageShown && !flags.vImageAnimating) self.blinkVImage(target);
            });
    });
}

// A side's check mark fades in and out again.
void MVLivenessVC::blinkVImage(MVLivenessTarget side) {
    postToMain([side](MVLivenessVC& self) {
        auto flags = self.targetFlags(side);
        flags.vImageAnimating = flags.vImageShown = true;
        self.animateScreen(
            0.5, [side](MVLivenessVC& self) { setAlpha(successSignContainer(self, side), 1); },
            [side](MVLivenessVC& self) {
                self.animateScreen(
                    0.5, [side](MVLivenessVC& self) { setAlpha(successSignContainer(self, side), 0); },
                    [side](MVLivenessVC& self) { self.targetFlags(side).vImageAnimating = false; });
            });
    });
}

// The fraction goes to the circle unchanged; the circle's drawing copes with any value.
void MVLivenessVC::updateCenterTarget(float progress) {
    postToMain([progress](MVLivenessVC& self) {
        if (auto circle = self.centerProgressCircle()) {
            circle->targetCirclePercentage = progress;
            circle->setNeedsDisplay();
        }
    });
}

void MVLivenessVC::showCenterVImage(bool andHide) {
    postToMain([andHide](MVLivenessVC& self) {
        self.ui_.isCenterVImageAnimating = self.ui_.isCenterVImageShown = true;
        self.animateScreen(
            0.5, [](MVLivenessVC& self) { setAlpha(self.centerSuccessSignView(), 1); },
            [andHide](MVLivenessVC& self) {
                self.ui_.isCenterVImageAnimating = false;
                if (andHide && self.ui_.isCenterVImageShown) self.hideCenterVImage();
            });
    });
}

void MVLivenessVC::hideCenterVImage() {
    postToMain([](MVLivenessVC& self) {
        self.ui_.isCenterVImageAnimating = true;
        self.animateScreen(
            0.5, [](MVLivenessVC& self) { setAlpha(self.centerSuccessSignView(), 0); },
            [](MVLivenessVC& self) {
                self.ui_.isCenterVImageAnimating = self.ui_.isCenterVImageShown = false;
                if (self.ui_.isCenterTargetShown && !self.ui_.isCenterTargetAnimating) {
                    self.hideTarget(MVLivenessTarget::center, false);
                }
            });
    });
}

// --- processing -------------------------------------------------------------------------------------

// No flag changes: later target events still act on the flags.
void MVLivenessVC::hideAllElements() {
    postToMain([](MVLivenessVC& self) {
        platform::View::animate(0.1, [&self] {
            setAlpha(self.centerLeftDirectionView(), 0);
            setAlpha(self.centerRightDirectionView(), 0);
            setAlpha(self.rightDirectionView(), 0);
            setAlpha(self.leftDirectionView(), 0);
        });
    });
}

// Nothing shows or enables the back controls again.
void MVLivenessVC::hideBackBtn() {
    postToMain([](MVLivenessVC& self) {
        if (auto arrow = self.leftBackArrowView()) arrow->setHidden(true);
        if (auto arrow = self.rightBackArrowView()) arrow->setHidden(true);
        if (auto button = self.btnBackLeft()) button->setEnabled(false);
        if (auto button = self.btnBackRight()) button->setEnabled(false);
    });
}

// --- the target event -------------------------------------------------------------------------------

// Main queue, in the engine's operation itself. Only the direction and waitProgress count; only the
// exact value 1.0 completes a target.
void MVLivenessVC::MVLivenessManagerOnTaget(MVLivenessTarget direction, float, float waitProgress) {
    PLATFORM_DCHECK_ON(platform::mainQueue());
    auto& ui = ui_;
    ui.isFirstAlign = false;
    const bool complete = waitProgress == 1.0f;
    bool othersShown = false;
    switch (direction) {
        case MVLivenessTarget::center:
            othersShown = ui.isLeftTargetShown || ui.isRightTargetShown;
            break;
        case MVLivenessTarget::left:
            othersShown = ui.isCenterTargetShown || ui.isRightTargetShown;
            break;
        case MVLivenessTarget::right:
            othersShown = ui.isCenterTargetShown || ui.isLeftTargetShown;
            break;
        case MVLivenessTarget::noTarget3:
        case MVLivenessTarget::noTarget4:
            return;
    }
    const bool center = direction == MVLivenessTarget::center;
    const auto flags = targetFlags(direction);
    if (!othersShown) {
        if (!flags.targetShown && !flags.targetAnimating) showTarget(direction);
        if (center) updateCenterTarget(waitProgress);
        if (complete) {
            // The centre shows its check mark; a side hides its target, which blinks the check mark.
            if (center && !flags.vImageShown && !flags.vImageAnimating) showCenterVImage(true);
            if (!center && flags.targetShown && !flags.targetAnimating) hideTarget(direction, true);
            playSoundAndVibration();
        }
    }
    if (!flags.targetShown) return;
    // With the back camera shown the side texts swap.
    auto& c = customization;
    if (center) {
        updateStatusLable(c.lookAtCenterText());
    } else {
        const bool left = direction == MVLivenessTarget::left;
        updateStatusLable(left != c.displayBackCamera() ? c.lookLeftText() : c.lookRightText());
    }
}

}  // namespace vivacore
