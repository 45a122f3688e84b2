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

// Outlets arrive here as freshly locked weak pointers, so the argument is null when the interface
// file did not connect the view or the view is gone. The test for that lives in this helper, which
// lets the animation blocks list their outlets without one; the template spares a cast for each
// view class.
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
        // Only the shown flags go back. A fade still running keeps its animating flag until its
        // own completion clears it, so a target event in between does not start a second fade on
        // the same target.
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
        // With the arrow on the right, the left button is disabled and the left arrow hidden, and
        // the right arrow is styled below; the left side is the exact reverse. Nothing here undoes
        // the disabling or hiding, so the side has to stay the same from one reset to the next.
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
        // Sets values only; the redraw requests for all four signs follow further down, after the
        // circles and check marks have their colours too.
        auto sign = [&](const std::shared_ptr<MVDirectionSignView>& view, MVSide side) {
            if (!view) return;
            view->lineColor = signColor;
            view->shape = signShape;
            view->side = side;
        };
        sign(self.leftDirectionView(), MVSide::left);
        sign(self.rightDirectionView(), MVSide::right);
        // The two centre signs get the side opposite to their name, unlike the outer signs above.
        // Swapping these two arguments to match the names would turn both signs round.
        sign(self.centerLeftDirectionView(), MVSide::right);
        sign(self.centerRightDirectionView(), MVSide::left);

        const platform::Color pieColor = c.successSignBackgroundColor();
        if (auto circle = self.centerProgressCircle()) circle->fillPercentageColor = pieColor;
        for (const auto& circle : {self.leftProgressCircle(), self.rightProgressCircle()}) {
            if (!circle) continue;
            circle->fillPercentageColor = pieColor;
            // The side circles stay full, since no target event changes their fraction. The centre
            // circle gets no fraction here because updateCenterTarget() sets it with each accepted
            // centre event.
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
        // Hides the banner that is not in use and leaves the hidden state of the other alone. Font
        // and underline colour are then set on the chosen banner only, although both labels
        // receive every text.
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
    // The comparison is made when the posted body runs, not when the caller asks. An instruction
    // queued ahead of the processing text is therefore judged by what the label shows at its turn.
    postToMain([text = std::move(text)](MVLivenessVC& self) {
        auto top = self.lblToastTop();
        const std::string processing = self.customization.processingDataText();
        // The match is by text alone, and the top label is the reference even when the bottom
        // banner is the visible one. Without a top label, or while it has no text, the new text is
        // written.
        if (top && top->text() && *top->text() == processing) return;
        if (top) top->setText(text);
        if (auto bottom = self.lblToastBottom()) bottom->setText(text);
    });
}

// --- side targets -----------------------------------------------------------------------------------

void MVLivenessVC::showLeftTarget() {
    postToMain([](MVLivenessVC& self) {
        // Both flags rise before the fade starts. From here a left event may set the banner text,
        // while a completing event must wait about 0.1 s for the animating flag to fall before it
        // can hide the target.
        self.ui_.isLeftTargetAnimating = self.ui_.isLeftTargetShown = true;
        auto weak = self.weakSelf();
        // The first block captures by reference and so relies on running before animate() returns.
        // The completion comes later and holds only a weak pointer, so a running fade does not
        // keep the screen alive.
        platform::View::animate(
            0.1,
            [&self] {
                setAlpha(self.leftDirectionView(), 1);
                self.layoutRoot();
            },
            [weak](bool) {
                // The completion's argument is ignored: the flag falls whether or not the fade ran
                // to its end. If it stayed up, the left target could be neither shown nor hidden
                // by later events.
                if (auto s = weak.lock()) s->ui_.isLeftTargetAnimating = false;
            });
    });
}

// The shown flag stays up until the fade ends. During those 0.1 s, left events start neither a
// show nor another hide, and centre and right events are still held back by their outer test.
void MVLivenessVC::hideLeftTarget(bool blinkVImage) {
    postToMain([blinkVImage](MVLivenessVC& self) {
        self.ui_.isLeftTargetAnimating = true;
        auto weak = self.weakSelf();
        platform::View::animate(
            0.1,
            [&self] {
                setAlpha(self.leftDirectionView(), 0);
                self.layoutRoot();
            },
            [weak, blinkVImage](bool) {
                auto s = weak.lock();
                if (!s) return;
                s->ui_.isLeftTargetAnimating = s->ui_.isLeftTargetShown = false;
                // blinkLeftVImage() leaves its shown flag set and only resetUI() clears it, so
                // this sign blinks once between resets, even if the left target is completed
                // again.
                if (blinkVImage && !s->ui_.isLeftVImageShown && !s->ui_.isLeftVImageAnimating) s->blinkLeftVImage();
            });
    });
}

// Two fades in a row, 0.5 s in and 0.5 s out, the second started by the completion of the first.
// The target's own flags are already down by then, so the next target may appear while this sign
// is still blinking.
void MVLivenessVC::blinkLeftVImage() {
    postToMain([](MVLivenessVC& self) {
        self.ui_.isLeftVImageAnimating = self.ui_.isLeftVImageShown = true;
        auto weak = self.weakSelf();
        platform::View::animate(
            0.5,
            [&self] {
                setAlpha(self.leftSuccesSignViewContainer(), 1);
                self.layoutRoot();
            },
            [weak](bool) {
                auto s = weak.lock();
                if (!s) return;
                platform::View::animate(
                    0.5,
                    [&s] {
                        // `s` is a local of the enclosing completion, and the reference to it
                        // holds because this block runs inside the animate() call. The last
                        // completion locks the weak pointer afresh for the same reason.
                        setAlpha(s->leftSuccesSignViewContainer(), 0);
                        s->layoutRoot();
                    },
                    [weak](bool) {
                        if (auto s = weak.lock()) s->ui_.isLeftVImageAnimating = false;
                    });
            });
    });
}

// The same steps as showLeftTarget() on the right view and the right flags; a change to the timing
// or flag order of one side belongs in the other too.
void MVLivenessVC::showRightTarget() {
    postToMain([](MVLivenessVC& self) {
        self.ui_.isRightTargetAnimating = self.ui_.isRightTargetShown = true;
        auto weak = self.weakSelf();
        platform::View::animate(
            0.1,
            [&self] {
                setAlpha(self.rightDirectionView(), 1);
                self.layoutRoot();
            },
            [weak](bool) {
                if (auto s = weak.lock()) s->ui_.isRightTargetAnimating = false;
            });
    });
}

// Works as hideLeftTarget() does: the shown flag falls only after the fade, and the check mark is
// requested from the completion, so it starts once the direction sign is gone.
void MVLivenessVC::hideRightTarget(bool blinkVImage) {
    postToMain([blinkVImage](MVLivenessVC& self) {
        self.ui_.isRightTargetAnimating = true;
        auto weak = self.weakSelf();
        platform::View::animate(
            0.1,
            [&self] {
                setAlpha(self.rightDirectionView(), 0);
                self.layoutRoot();
            },
            [weak, blinkVImage](bool) {
                auto s = weak.lock();
                if (!s) return;
                s->ui_.isRightTargetAnimating = s->ui_.isRightTargetShown = false;
                if (blinkVImage && !s->ui_.isRightVImageShown && !s->ui_.isRightVImageAnimating) {
                    s->blinkRightVImage();
                }
            });
    });
}

// Like the left blink, this clears only the animating flag at its end; the shown flag stays set to
// mark the sign as used until the next reset.
void MVLivenessVC::blinkRightVImage() {
    postToMain([](MVLivenessVC& self) {
        self.ui_.isRightVImageAnimating = self.ui_.isRightVImageShown = true;
        auto weak = self.weakSelf();
        platform::View::animate(
            0.5,
            [&self] {
                setAlpha(self.rightSuccesSignViewContainer(), 1);
                self.layoutRoot();
            },
            [weak](bool) {
                auto s = weak.lock();
                if (!s) return;
                platform::View::animate(
                    0.5,
                    [&s] {
                        setAlpha(s->rightSuccesSignViewContainer(), 0);
                        s->layoutRoot();
                    },
                    [weak](bool) {
                        if (auto s = weak.lock()) s->ui_.isRightVImageAnimating = false;
                    });
            });
    });
}

// --- centre target ----------------------------------------------------------------------------------

void MVLivenessVC::showCenterTarget() {
    postToMain([](MVLivenessVC& self) {
        self.ui_.isCenterTargetAnimating = self.ui_.isCenterTargetShown = true;
        auto weak = self.weakSelf();
        platform::View::animate(
            0.1,
            [&self] {
                // The circle's container stops at 0.59 and remains partly transparent, while the
                // two direction signs become fully opaque.
                setAlpha(self.centerProgressCircleViewContainer(), 0.59);
                setAlpha(self.centerRightDirectionView(), 1);
                setAlpha(self.centerLeftDirectionView(), 1);
                self.layoutRoot();
            },
            [weak](bool) {
                if (auto s = weak.lock()) s->ui_.isCenterTargetAnimating = false;
            });
    });
}

// The last link of the centre chain, started by the completion of hideCenterVImage() and not by
// the target event. Until its own completion lowers the shown flag, left and right events cannot
// start their targets.
void MVLivenessVC::hideCenterTarget() {
    postToMain([](MVLivenessVC& self) {
        self.ui_.isCenterTargetAnimating = true;
        auto weak = self.weakSelf();
        platform::View::animate(
            0.1,
            [&self] {
                setAlpha(self.centerProgressCircleViewContainer(), 0);
                setAlpha(self.centerRightDirectionView(), 0);
                setAlpha(self.centerLeftDirectionView(), 0);
                self.layoutRoot();
            },
            [weak](bool) {
                auto s = weak.lock();
                if (!s) return;
                s->ui_.isCenterTargetAnimating = s->ui_.isCenterTargetShown = false;
            });
    });
}

// The fraction goes to the circle unchanged; the circle's drawing copes with any value.
void MVLivenessVC::updateCenterTarget(float progress) {
    postToMain([progress](MVLivenessVC& self) {
        if (auto circle = self.centerProgressCircle()) {
            // Storing the fraction does not redraw the circle by itself, hence the request after
            // it. The body changes no flags, so it may run before, during or after the fade of the
            // centre target.
            circle->targetCirclePercentage = progress;
            circle->setNeedsDisplay();
        }
    });
}

// First link of the centre chain when `andHide` is true: check mark in for 0.5 s, out for 0.5 s,
// then the target out for 0.1 s. Side targets thus wait about 1.1 s after the centre is completed,
// whereas a completed side target frees the way after 0.1 s.
void MVLivenessVC::showCenterVImage(bool andHide) {
    postToMain([andHide](MVLivenessVC& self) {
        self.ui_.isCenterVImageAnimating = self.ui_.isCenterVImageShown = true;
        auto weak = self.weakSelf();
        platform::View::animate(
            0.5,
            [&self] {
                setAlpha(self.centerSuccessSignView(), 1);
                self.layoutRoot();
            },
            [weak, andHide](bool) {
                auto s = weak.lock();
                if (!s) return;
                s->ui_.isCenterVImageAnimating = false;
                // A reset during the fade-in has already lowered the shown flag, and the chain
                // then ends here.
                if (andHide && s->ui_.isCenterVImageShown) s->hideCenterVImage();
            });
    });
}

// Lowers both check-mark flags at its end, so unlike a side sign the centre sign can show again
// without a reset.
void MVLivenessVC::hideCenterVImage() {
    postToMain([](MVLivenessVC& self) {
        self.ui_.isCenterVImageAnimating = true;
        auto weak = self.weakSelf();
        platform::View::animate(
            0.5,
            [&self] {
                setAlpha(self.centerSuccessSignView(), 0);
                self.layoutRoot();
            },
            [weak](bool) {
                auto s = weak.lock();
                if (!s) return;
                s->ui_.isCenterVImageAnimating = s->ui_.isCenterVImageShown = false;
                // Read after the half-second fade, because the target may have been reset
                // meanwhile; a target no longer marked as shown, or one in the middle of a fade,
                // is left alone.
                if (s->ui_.isCenterTargetShown && !s->ui_.isCenterTargetAnimating) s->hideCenterTarget();
            });
    });
}

// --- processing -------------------------------------------------------------------------------------

// No flag changes: later target events still act on the flags.
void MVLivenessVC::hideAllElements() {
    postToMain([](MVLivenessVC& self) {
        // Without flags to lower there is no completion. The centre circle's container and the
        // check marks are not in the list and keep their alpha.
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
    // Treats both sides alike, whichever one the customization chose. Arrow and button are
    // separate outlets: hiding the arrow alone would leave the button able to send the back
    // action.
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
    // The flags are plain bools without a lock; staying on the main queue is what keeps this
    // reading of them consistent with the posted bodies that change them.
    PLATFORM_DCHECK_ON(platform::mainQueue());
    auto& ui = ui_;
    ui.isFirstAlign = false;
    // A waitProgress of 0.99 only moves the centre circle, and for a side target it does no more
    // than show and label it.
    const bool complete = waitProgress == 1.0f;
    auto& c = customization;
    switch (direction) {
        case MVLivenessTarget::center:
            // Traced from rest: the first centre event finds the shown flag down, posts the show
            // and the fraction, and sets no text, as the flag rises only when the posted body
            // runs. A later event finds it up, skips the show, posts its own fraction and sets the
            // text.
            if (!ui.isLeftTargetShown && !ui.isRightTargetShown) {
                if (!ui.isCenterTargetShown && !ui.isCenterTargetAnimating) showCenterTarget();
                updateCenterTarget(waitProgress);
                if (complete) {
                    // Guards the start of the check-mark chain, so that repeated 1.0 events during
                    // its fades do not start it again. The sound call below is outside this guard.
                    if (!ui.isCenterVImageShown && !ui.isCenterVImageAnimating) showCenterVImage(true);
                    playSoundAndVibration();
                }
            }
            if (ui.isCenterTargetShown) updateStatusLable(c.lookAtCenterText());
            break;
        case MVLivenessTarget::left:
            // A left target starts only when neither other target is marked as shown; after a
            // completed centre that means once its whole hide chain has ended.
            if (!ui.isCenterTargetShown && !ui.isRightTargetShown) {
                if (!ui.isLeftTargetShown && !ui.isLeftTargetAnimating) showLeftTarget();
                if (complete) {
                    // If the very first left event is already complete, the target is only just
                    // being posted, so nothing is hidden yet; a further 1.0 event after the
                    // fade-in does it.
                    if (ui.isLeftTargetShown && !ui.isLeftTargetAnimating) hideLeftTarget(true);
                    playSoundAndVibration();
                }
            }
            // With the back camera displayed the left and right texts change places, here and in
            // the right case. The target view and its flags stay those of the reported direction.
            if (ui.isLeftTargetShown) updateStatusLable(c.displayBackCamera() ? c.lookRightText() : c.lookLeftText());
            break;
        case MVLivenessTarget::right:
            if (!ui.isCenterTargetShown && !ui.isLeftTargetShown) {
                if (!ui.isRightTargetShown && !ui.isRightTargetAnimating) showRightTarget();
                if (complete) {
                    if (ui.isRightTargetShown && !ui.isRightTargetAnimating) hideRightTarget(true);
                    playSoundAndVibration();
                }
            }
            if (ui.isRightTargetShown) updateStatusLable(c.displayBackCamera() ? c.lookLeftText() : c.lookRightText());
            break;
        // These values change nothing on the display, but they have already cleared isFirstAlign
        // above.
        case MVLivenessTarget::noTarget3:
        case MVLivenessTarget::noTarget4:
            break;
    }
}

}  // namespace vivacore
