// The guidance display: the target event's decisions, the fades and blinks, the banner texts, the
// reset from the customization, the processing phase and the success display.
#include "Platform/App/Application.h"
#include "tests/Vivacore/Controller/ScreenFixture.h"

namespace vivacore::test {
namespace {

using T = MVLivenessTarget;
// A text the screen does not write by itself: finding it still in a label shows that nothing has
// written there since.
constexpr const char* kSentinel = "sentinel";

// Presents the screen and then plays the engine's part by calling its callbacks. Posted work and
// passing time are kept apart: `event` runs what was posted without moving the clock, and `after`
// moves it so that fades can end. Tests can thus look at a fade in its first instant.
class Guidance : public ScreenTest {
  public:
    void SetUp() override {
        ScreenTest::SetUp();
        present();
    }
    // Only delivers the event. What it posts waits until the clock runs, which lets a test queue
    // several events against the same state.
    void target(T direction, float p) { engineScreen()->MVLivenessManagerOnTaget(direction, 0.5f, p); }
    // One event, then the operations it posted (no time passes).
    void event(T direction, float p) {
        target(direction, p);
        clock.runUntilIdle();
    }
    void after(double s) { clock.advance(platform::seconds(s)); }
    void markLabels() {
        screen->lblToastTop()->setText(kSentinel);
        screen->lblToastBottom()->setText(kSentinel);
    }
    const ScreenUnderTest::UIState& ui() const { return screen->uiState(); }
    // Anything but centre or left reads the right target's flag, so the two directions without a
    // target must not be passed in.
    bool shown(T d) const {
        return d == T::center ? ui().isCenterTargetShown
               : d == T::left ? ui().isLeftTargetShown
                              : ui().isRightTargetShown;
    }
    bool animating(T d) const {
        return d == T::center ? ui().isCenterTargetAnimating
               : d == T::left ? ui().isLeftTargetAnimating
                              : ui().isRightTargetAnimating;
    }
    // The texts as the front camera shows them; the swap for the back camera is not applied here.
    std::string textFor(T d) {
        auto& c = screen->customization;
        return d == T::center ? c.lookAtCenterText() : d == T::left ? c.lookLeftText() : c.lookRightText();
    }
};

// --- the decision table -------------------------------------------------------------------------

struct Row {
    T direction;
    // The state before the event: `s` means that the target's shown flag is set and `a` that its
    // animating flag is. `complete` sends a fraction of exactly 1 instead of 0.3.
    bool otherShown, s, a, complete;
    // What the event posts, seen by its effects once the posted operations have run.
    bool show, update, v, text, hide, soundAndVibration;
};

// Builds the test's name, such as left_S_A_done. Names must differ between rows, so each state
// field adds its own part. The array is indexed by the enum's value and has to keep the same
// order.
std::string name(const Row& r) {
    const char* d[] = {"center", "left", "right", "t3", "t4"};
    return std::string(d[static_cast<int>(r.direction)]) + (r.otherShown ? "_other" : "") + (r.s ? "_S" : "") +
           (r.a ? "_A" : "") + (r.complete ? "_done" : "");
}

class DecisionTable : public Guidance, public ::testing::WithParamInterface<Row> {};

// The other target whose being shown blocks `d`.
T blocker(T d) { return d == T::left ? T::center : T::left; }

// Brings the screen into the row's state, plants marker values, sends one event and compares each
// effect with the row. Flags are read before any time passes, when a fade that has just been
// started still counts as animating.
TEST_P(DecisionTable, OneTargetEvent) {
    const Row& r = GetParam();
    const T d = r.direction;
    const bool side = d == T::left || d == T::right;
    // The state of the row. S and A: a show that has run (A while its fade lasts); A without S: a
    // reset during the show's fade.
    if (r.otherShown) {
        // A shown target blocks the show of another one. Both can be up together only when both
        // shows were decided before either ran, so this event is queued without running the clock.
        if (r.s) target(d, 0.5f);  // both shows posted before either runs
        event(blocker(d), 0.5f);
        after(0.2);
        ASSERT_TRUE(shown(blocker(d)));
    } else if (r.s || r.a) {
        event(d, 0.5f);
        // 0.2 seconds outlast the show's fade, which leaves the target shown and at rest.
        if (!r.a) after(0.2);
        // The reset clears the shown flag at once, while the fade already under way keeps the
        // animating flag set: A without S.
        if (!r.s) {
            screen->resetUI();
            clock.runUntilIdle();
        }
    }
    if (d == T::noTarget3 || d == T::noTarget4) {
        // Nothing to prepare.
    } else {
        // Checks the preparation itself, so that a wrong starting state is not mistaken for a
        // wrong decision.
        ASSERT_EQ(shown(d), r.s);
        ASSERT_EQ(animating(d), r.a);
    }
    // Planted after the preparation, whose events could overwrite it. 0.123 is no fraction sent
    // here, so finding it again means that the circle was not updated.
    screen->centerProgressCircle()->targetCirclePercentage = 0.123f;
    markLabels();
    const int vibrationsBefore = vibrations(), soundsBefore = sounds();
    const bool vBefore = ui().isCenterVImageShown;

    const float p = r.complete ? 1.0f : 0.3f;
    event(d, p);

    if (d != T::noTarget3 && d != T::noTarget4) {
        // A show that was posted has run by now, so both flags are set. Rows with a hide are left
        // to the checks further down.
        if (r.show) {
            EXPECT_TRUE(shown(d) && animating(d)) << "show posted";
        } else if (!r.hide) {
            EXPECT_EQ(shown(d), r.s) << "no show, no hide";
            EXPECT_EQ(animating(d), r.a);
        }
    }
    EXPECT_EQ(screen->centerProgressCircle()->targetCirclePercentage, r.update ? p : 0.123f);
    // Counts only a V sign that this event has brought up, not one that was there before.
    EXPECT_EQ(!vBefore && ui().isCenterVImageShown, r.v);
    EXPECT_EQ(topText(), r.text ? textFor(d) : kSentinel);
    EXPECT_EQ(bottomText(), topText());
    EXPECT_EQ(vibrations() - vibrationsBefore, r.soundAndVibration ? 1 : 0);
    EXPECT_EQ(sounds() - soundsBefore, r.soundAndVibration ? 1 : 0);
    if (side && r.hide) {
        EXPECT_TRUE(shown(d) && animating(d)) << "hide posted";
        // 0.15 seconds lie past the end of the hide, when the shown flag drops and the blink
        // begins, but well within the blink.
        after(0.15);
        EXPECT_FALSE(shown(d));
        EXPECT_TRUE(d == T::left ? ui().isLeftVImageShown : ui().isRightVImageShown) << "the blink started";
    }
    if (side && r.s && !r.hide) {
        // Waits as long as a hide would take, because the shown flag falls only at its end and a
        // wrongly posted hide would not be visible earlier.
        after(0.15);
        EXPECT_TRUE(shown(d)) << "no hide was posted";
    }
    // Holds for each row: even an event that is blocked or has no target ends the first alignment.
    EXPECT_FALSE(ui().isFirstAlign);
}

// Two rows for the directions without a target and ten for each real one. With no other target up,
// a show needs both S and A clear, and the text needs S. The circle and the V sign belong to the
// centre, the V sign only on completion. Sound and vibration come with each completion, whether
// the target is fading or not.
std::vector<Row> rows() {
    std::vector<Row> out;
    for (T d : {T::noTarget3, T::noTarget4})
        out.push_back({d, false, false, false, true, false, false, false, false, false, false});
    for (T d : {T::center, T::left, T::right}) {
        const bool c = d == T::center;
        // Another target shown: only the text, and only if this one is shown too.
        out.push_back({d, true, false, false, true, false, false, false, false, false, false});
        out.push_back({d, true, true, false, true, false, false, false, true, false, false});
        //            dir other S      A      p=1    show   update v      text   hide   sound
        out.push_back({d, false, false, false, false, true, c, false, false, false, false});
        // Still fading after a reset: not shown, yet not free either, so neither a show nor a text
        // follows.
        out.push_back({d, false, false, true, false, false, c, false, false, false, false});
        out.push_back({d, false, true, true, false, false, c, false, true, false, false});
        out.push_back({d, false, true, false, false, false, c, false, true, false, false});
        out.push_back({d, false, false, false, true, true, c, c, false, false, true});
        out.push_back({d, false, false, true, true, false, c, c, false, false, true});
        out.push_back({d, false, true, true, true, false, c, c, true, false, true});
        // The only state that leads to a hide: completed, shown and at rest. The centre is
        // excepted because its hide follows the V sign's fade-out.
        out.push_back({d, false, true, false, true, false, c, c, true, !c, true});
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(Screen, DecisionTable, ::testing::ValuesIn(rows()),
                         [](const auto& info) { return name(info.param); });

// --- sequences ----------------------------------------------------------------------------------

TEST_F(Guidance, CentreSequence) {
    auto container = screen->centerProgressCircleViewContainer();
    auto check = screen->centerSuccessSignView();
    markLabels();
    event(T::center, 0.3f);
    EXPECT_EQ(screen->centerProgressCircle()->targetCirclePercentage, 0.3f);
    EXPECT_EQ(topText(), kSentinel) << "the event that posts the show does not label it";
    after(0.1);
    // In guidance the centre container stops at 0.59, not at full opacity. The success display is
    // the one that raises it to 1.
    EXPECT_DOUBLE_EQ(container->alpha(), 0.59);
    EXPECT_EQ(screen->centerLeftDirectionView()->alpha(), 1);
    EXPECT_EQ(screen->centerRightDirectionView()->alpha(), 1);
    event(T::center, 0.6f);
    EXPECT_EQ(screen->centerProgressCircle()->targetCirclePercentage, 0.6f);
    EXPECT_EQ(topText(), screen->customization.lookAtCenterText());

    // Just below 1 in float, so a comparison with a tolerance would wrongly complete the target
    // here.
    event(T::center, 0.999999f);
    EXPECT_FALSE(ui().isCenterVImageShown) << "only exactly 1.0 completes";
    EXPECT_EQ(vibrations(), 0);

    event(T::center, 1.0f);
    EXPECT_TRUE(ui().isCenterVImageShown && ui().isCenterVImageAnimating);
    // The opacity reads as its end value from the moment a fade starts, so only the animating flag
    // tells whether the fade is over.
    EXPECT_EQ(check->alpha(), 1);
    event(T::center, 1.0f);  // while the V sign fades in: sound again, no second V sign
    EXPECT_EQ(vibrations(), 2);
    EXPECT_EQ(sounds(), 2);
    // From the completion on, the V sign takes 0.5 seconds to fade in and 0.5 to fade out, and the
    // centre target then takes 0.1 to go: 1.1 seconds in all. Each step is started by the end of
    // the one before.
    after(0.5);  // V shown, its hide starts
    EXPECT_TRUE(ui().isCenterVImageAnimating);
    EXPECT_EQ(check->alpha(), 0);
    after(0.5);  // V hidden, the centre target's hide starts
    EXPECT_FALSE(ui().isCenterVImageShown);
    EXPECT_TRUE(ui().isCenterTargetAnimating);
    EXPECT_EQ(container->alpha(), 0);
    after(0.1);
    EXPECT_FALSE(ui().isCenterTargetShown || ui().isCenterTargetAnimating);
    // The two direction signs beside the centre came up with the target and go with it.
    EXPECT_EQ(screen->centerLeftDirectionView()->alpha(), 0);
    EXPECT_EQ(platform::SystemSound::recordedEvents().back().kind, platform::SystemSound::Event::Kind::dispose)
        << "each vibration's completion disposes it";
}

// Four completed left events: show with sound; hide, label and blink; show again; hide without blink.
TEST_F(Guidance, SideSequences) {
    for (T d : {T::left, T::right}) {
        SCOPED_TRACE(static_cast<int>(d));
        auto sign = d == T::left ? screen->leftDirectionView() : screen->rightDirectionView();
        auto blink = d == T::left ? screen->leftSuccesSignViewContainer() : screen->rightSuccesSignViewContainer();
        auto vShown = [&] { return d == T::left ? ui().isLeftVImageShown : ui().isRightVImageShown; };
        // The counter runs on across both sides, so each side is measured from its own start.
        const int v0 = vibrations();
        markLabels();
        event(d, 1.0f);
        EXPECT_TRUE(shown(d));
        // Completing a side that is not yet shown gives the sound but only brings the sign up. It
        // takes a second completed event, after the fade, to hide it again.
        EXPECT_EQ(vibrations() - v0, 1);
        EXPECT_EQ(topText(), kSentinel);
        after(0.1);
        EXPECT_EQ(sign->alpha(), 1);

        event(d, 1.0f);
        EXPECT_EQ(topText(), textFor(d));
        EXPECT_EQ(sign->alpha(), 0);
        // The hide lasts 0.1 seconds and its end starts the blink, which fades in for 0.5 and out
        // for 0.5.
        after(0.1);
        EXPECT_FALSE(shown(d));
        EXPECT_TRUE(vShown());
        EXPECT_EQ(blink->alpha(), 1);
        after(0.5);
        EXPECT_EQ(blink->alpha(), 0);
        after(0.5);

        event(d, 1.0f);
        EXPECT_TRUE(shown(d));
        EXPECT_EQ(vibrations() - v0, 3);
        after(0.1);
        event(d, 1.0f);
        after(0.1);
        EXPECT_FALSE(shown(d));
        EXPECT_EQ(blink->alpha(), 0) << "each side blinks once between resets";
        EXPECT_EQ(vibrations() - v0, 4);
        screen->resetUI();
        clock.runUntilIdle();
    }
}

// With the back camera the side instructions swap.
TEST_F(Guidance, BackCameraSwapsTheSideTexts) {
    screen->customization.setDisplayBackCamera(true);
    for (T d : {T::left, T::right}) {
        // The first event only shows the target and the second one, after the fade, writes the
        // text. That is why each direction is sent twice.
        event(d, 0.5f);
        after(0.2);
        event(d, 0.5f);
        EXPECT_EQ(topText(),
                  d == T::left ? screen->customization.lookRightText() : screen->customization.lookLeftText());
        event(d, 1.0f);
        // The hide and the blink take 1.1 seconds together. Waiting longer makes sure that the
        // left target no longer blocks the right one.
        after(1.5);
    }
}

// A centre event while the left target shows: no circle update, no centre target.
TEST_F(Guidance, ACentreEventWhileASideShowsOnlyLabelsIfTheCentreShows) {
    event(T::left, 0.5f);
    after(0.2);
    markLabels();
    // Differs from the fractions of both events, so reading it back shows that the circle was left
    // alone.
    screen->centerProgressCircle()->targetCirclePercentage = 0.25f;
    event(T::center, 0.8f);
    EXPECT_EQ(screen->centerProgressCircle()->targetCirclePercentage, 0.25f);
    EXPECT_FALSE(ui().isCenterTargetShown);
    EXPECT_EQ(topText(), kSentinel);
}

// Directions 3 and 4 only end the first alignment.
TEST_F(Guidance, NoTargetDirectionsEndTheFirstAlignment) {
    markLabels();
    event(T::noTarget3, 1.0f);
    EXPECT_FALSE(ui().isFirstAlign);
    EXPECT_EQ(topText(), kSentinel);
    // The same status would have shown the initial text before the event above; now that the first
    // alignment is over it picks the ongoing one.
    engineScreen()->MVLivenessManagerFaceStatusChanged(MVFaceStatus::alignFace);
    clock.runUntilIdle();
    EXPECT_EQ(topText(), screen->customization.ongoingAlignFaceText());
}

// --- texts --------------------------------------------------------------------------------------

TEST_F(Guidance, FaceStatusTexts) {
    auto& c = screen->customization;
    EXPECT_EQ(topText(), c.initialAlignFaceText()) << "the first instruction";
    // Changed while the screen is already showing: the texts are looked up when a status arrives,
    // not kept from the start.
    c.setInitialAlignFaceText("first");
    c.setOngoingAlignFaceText("later");
    struct Case {
        MVFaceStatus status;
        std::string expected;
    };
    const Case cases[] = {{MVFaceStatus::alignFace, "first"},
                          {MVFaceStatus::faceTooSmall, c.comeCloserText()},
                          {MVFaceStatus::faceTooLarge, c.getFurtherText()},
                          {MVFaceStatus::faceTooFarFromCenter, c.comeCloserText()},
                          {MVFaceStatus::tooManyFaces, c.multipleFacesFoundText()},
                          {MVFaceStatus::faceFound, kSentinel}};
    for (const auto& k : cases) {
        // Marked anew for each status, so a leftover text cannot pass for a result. A found face
        // must leave the marker in place.
        markLabels();
        engineScreen()->MVLivenessManagerFaceStatusChanged(k.status);
        clock.runUntilIdle();
        EXPECT_EQ(topText(), k.expected) << static_cast<int>(k.status);
        EXPECT_EQ(bottomText(), k.expected);
    }
    // Any target event ends the first alignment, however small its fraction, so the next status
    // uses the ongoing text.
    event(T::right, 0.1f);
    engineScreen()->MVLivenessManagerFaceStatusChanged(MVFaceStatus::alignFace);
    clock.runUntilIdle();
    EXPECT_EQ(topText(), "later");
}

TEST_F(Guidance, TheProcessingTextHoldsTheBanner) {
    // A label without a text must still take the next one.
    screen->lblToastTop()->setText(std::nullopt);
    screen->updateStatusLable("one");
    clock.runUntilIdle();
    EXPECT_EQ(topText(), "one");
    EXPECT_EQ(bottomText(), "one");
    engineScreen()->MVLivenessManagerStartPassiveCheck();
    clock.runUntilIdle();
    const std::string processing = screen->customization.processingDataText();
    EXPECT_EQ(topText(), processing);
    // Three ways of writing to the banner are tried while the processing text holds it: a direct
    // update, a face status and a target event.
    screen->updateStatusLable("two");
    engineScreen()->MVLivenessManagerFaceStatusChanged(MVFaceStatus::faceTooLarge);
    event(T::center, 0.5f);
    after(0.2);
    // The second event is the one that would write a text, since the first only shows the target.
    // Without it the check below would prove little.
    event(T::center, 0.5f);
    EXPECT_EQ(topText(), processing);
    EXPECT_EQ(bottomText(), processing);
}

// --- processing and success ---------------------------------------------------------------------

TEST_F(Guidance, ProcessingPhaseThenSuccess) {
    // Puts a target on the screen first, so that the processing phase has something to hide.
    event(T::left, 0.5f);
    after(0.2);
    engineScreen()->MVLivenessManagerStartPassiveCheck();
    clock.runUntilIdle();
    auto loader = screen->activityIndicator();
    EXPECT_TRUE(loader->isAnimating());
    EXPECT_EQ(loader->alpha(), 1);
    EXPECT_FALSE(screen->blackView()->isHidden()) << "the cover shows at once";
    EXPECT_TRUE(screen->rightBackArrowView()->isHidden());
    EXPECT_TRUE(screen->leftBackArrowView()->isHidden());
    EXPECT_FALSE(screen->btnBackRight()->isEnabled());
    // A tap on the disabled button is refused, so the user cannot leave during processing.
    EXPECT_FALSE(screen->btnBackRight()->tap());
    after(0.2);
    EXPECT_EQ(screen->leftDirectionView()->alpha(), 0);
    EXPECT_TRUE(ui().isLeftTargetShown) << "hiding all elements changes no flag";
    // The sign is already transparent, but its shown flag is still set, so completion runs the
    // normal hide and the blink after it.
    event(T::left, 1.0f);
    after(0.2);
    EXPECT_FALSE(ui().isLeftTargetShown) << "a completed side target is still hidden";
    EXPECT_TRUE(ui().isLeftVImageShown);

    engineScreen()->MVLivenessManagerSucceeded(faceImage());
    clock.runUntilIdle();
    const std::string success = screen->customization.sessionEndedSuccessfullyText();
    EXPECT_EQ(topText(), success) << "the success text replaces the processing text at once";
    EXPECT_EQ(bottomText(), success);
    // The fade-out has only begun: the opacity is at its end value already, while hiding and
    // stopping the loader wait for the end of the fade.
    EXPECT_EQ(loader->alpha(), 0);
    const int v0 = vibrations(), s0 = sounds();
    // Just past the loader's fade. The counters were read after the success had been handled, so
    // the sound and the vibration belong to this later step, together with the V sign.
    after(0.11);
    EXPECT_TRUE(loader->isHidden());
    EXPECT_FALSE(loader->isAnimating());
    EXPECT_EQ(screen->centerProgressCircleViewContainer()->alpha(), 1.0);
    EXPECT_TRUE(ui().isCenterVImageShown);
    EXPECT_EQ(vibrations() - v0, 1);
    EXPECT_EQ(sounds() - s0, 1);
    EXPECT_FALSE(screen->blackView()->isHidden()) << "the cover stays";
    // Longer than the full second of the V sign's usual fade-in and fade-out, so a sign that was
    // going to vanish would be gone.
    after(1.5);
    EXPECT_EQ(screen->centerSuccessSignView()->alpha(), 1) << "the V sign stays at success";
    // The host is told exactly once and is given the picture.
    EXPECT_EQ(host->calls, std::vector<std::string>{"succeeded 4x2"});
}

// Success right after a completed centre target: no second fade-in, but sound and vibration.
TEST_F(Guidance, SuccessWhileTheCentreCheckMarkShows) {
    event(T::center, 0.5f);
    after(0.2);
    event(T::center, 1.0f);
    // Stops 0.2 seconds into the V sign's fade-in of 0.5, so the success arrives while the sign is
    // still coming up.
    after(0.2);
    const int v0 = vibrations();
    engineScreen()->MVLivenessManagerSucceeded(std::nullopt);
    clock.runUntilIdle();
    after(0.11);
    EXPECT_EQ(vibrations() - v0, 1);
    after(0.3);  // the first fade-in ends and starts the hide: no second show kept it up
    // 0.2 + 0.11 + 0.3 = 0.61 seconds have passed since completion, beyond the fade-in. The sign
    // must be on its way out or gone, not standing still.
    EXPECT_FALSE(ui().isCenterVImageShown && !ui().isCenterVImageAnimating);
    after(1.0);
    // Success without a picture reaches the host as a different call from success with one.
    EXPECT_EQ(host->calls, std::vector<std::string>{"completed"});
}

// --- reset --------------------------------------------------------------------------------------

struct Combination {
    MVSide arrowSide;
    MVBackArrowShape arrowShape;
    MVInstructionsPosition position;
    MVDirectionSignShape signShape;
    // Takes the instructions font away altogether instead of leaving the default in place.
    bool noFont;
};

// Derives from the plain screen fixture because the options have to be filled in before the screen
// is presented, and the guidance fixture presents it during setup.
class Reset : public ScreenTest, public ::testing::WithParamInterface<Combination> {};

TEST_P(Reset, AppliesTheCustomization) {
    const auto& k = GetParam();
    // Five different colours, so that an option applied to the wrong view shows up.
    const platform::Color arrowColor{1, 0, 0, 1}, signColor{0, 1, 0, 1}, pie{0, 0, 1, 1}, check{1, 1, 0, 1},
        underline{0, 1, 1, 1};
    auto& c = screen->customization;
    c.setBackArrowSide(k.arrowSide);
    c.setBackArrowShape(k.arrowShape);
    c.setInstructionsPosition(k.position);
    c.setDirectionSignShape(k.signShape);
    c.setBackArrowColor(arrowColor);
    c.setDirectionSignColor(signColor);
    c.setSuccessSignBackgroundColor(pie);
    c.setSuccessSignColor(check);
    c.setInstructionsUnderlineColor(underline);
    if (k.noFont) c.setInstructionsFont(std::nullopt);
    present();
    // Set between presenting and the explicit reset, to show that the reset leaves the centre's
    // fraction alone.
    screen->centerProgressCircle()->targetCirclePercentage = 0.4f;
    screen->resetUI();
    clock.runUntilIdle();

    const bool right = k.arrowSide == MVSide::right;
    // The side without the arrow also loses its button; otherwise an invisible button would still
    // react to taps.
    EXPECT_FALSE((right ? screen->btnBackLeft() : screen->btnBackRight())->isEnabled());
    EXPECT_TRUE((right ? screen->btnBackRight() : screen->btnBackLeft())->isEnabled());
    EXPECT_TRUE((right ? screen->leftBackArrowView() : screen->rightBackArrowView())->isHidden());
    auto arrow = right ? screen->rightBackArrowView() : screen->leftBackArrowView();
    EXPECT_FALSE(arrow->isHidden());
    EXPECT_EQ(arrow->side, k.arrowSide);
    EXPECT_EQ(arrow->arrowShape, k.arrowShape);
    EXPECT_EQ(arrow->lineColor, arrowColor);

    struct Sign {
        std::shared_ptr<MVDirectionSignView> view;
        MVSide side;
    };
    // The signs at the centre carry the opposite side to their place: the one on the left has the
    // side right, and the other way round.
    for (const auto& s :
         {Sign{screen->leftDirectionView(), MVSide::left}, Sign{screen->rightDirectionView(), MVSide::right},
          Sign{screen->centerLeftDirectionView(), MVSide::right},
          Sign{screen->centerRightDirectionView(), MVSide::left}}) {
        EXPECT_EQ(s.view->side, s.side);
        EXPECT_EQ(s.view->shape, k.signShape);
        EXPECT_EQ(s.view->lineColor, signColor);
        EXPECT_EQ(s.view->alpha(), 0);
    }
    for (const auto& circle : {screen->leftProgressCircle(), screen->rightProgressCircle()}) {
        // The side circles are plain full discs; progress is shown by the centre circle alone.
        EXPECT_EQ(circle->targetCirclePercentage, 1.0f);
        EXPECT_EQ(circle->fillPercentageColor, pie);
    }
    EXPECT_EQ(screen->centerProgressCircle()->targetCirclePercentage, 0.4f) << "the centre keeps its fraction";
    EXPECT_EQ(screen->centerProgressCircle()->fillPercentageColor, pie);
    for (const auto& v :
         {screen->centerSuccessSignView(), screen->leftSuccessSignView(), screen->rightSuccessSignView()}) {
        EXPECT_EQ(v->lineColor, check);
    }
    const bool top = k.position == MVInstructionsPosition::top;
    EXPECT_TRUE((top ? screen->toastViewBottom() : screen->toastViewTop())->isHidden());
    EXPECT_FALSE((top ? screen->toastViewTop() : screen->toastViewBottom())->isHidden());
    auto label = top ? screen->lblToastTop() : screen->lblToastBottom();
    if (k.noFont) {
        // A missing font is passed on as missing, with no fallback put in its place.
        EXPECT_FALSE(label->font());
    } else {
        ASSERT_TRUE(label->font());
        EXPECT_EQ(label->font()->fontName(), "Assistant-SemiBold");
    }
    EXPECT_EQ((top ? screen->underlineViewToastTop() : screen->underlineViewToastBottom())->backgroundColor(),
              underline);
    EXPECT_TRUE(screen->blackView()->isHidden());
    EXPECT_TRUE(screen->uiState().isFirstAlign);
    // Both labels still carry every text.
    screen->updateStatusLable("both");
    clock.runUntilIdle();
    // The hidden banner is updated as well, so its text is already right if a later reset brings
    // that banner up.
    EXPECT_EQ(topText(), "both");
    EXPECT_EQ(bottomText(), "both");
}

// Four combinations instead of the full product: each value used here appears in two of them.
INSTANTIATE_TEST_SUITE_P(
    Screen, Reset,
    ::testing::Values(Combination{MVSide::right, MVBackArrowShape::head, MVInstructionsPosition::top,
                                  MVDirectionSignShape::arrow, false},
                      Combination{MVSide::left, MVBackArrowShape::headAndTail, MVInstructionsPosition::bottom,
                                  MVDirectionSignShape::triangle, false},
                      Combination{MVSide::left, MVBackArrowShape::head, MVInstructionsPosition::top,
                                  MVDirectionSignShape::triangle, true},
                      Combination{MVSide::right, MVBackArrowShape::headAndTail, MVInstructionsPosition::bottom,
                                  MVDirectionSignShape::arrow, true}));

// A reset during a blink hides the container at once; the running fade still ends, and the side may
// blink again after its next completion.
TEST_F(Guidance, AResetDuringABlink) {
    // The first completion shows the target and the second hides it. The hide ends after 0.1
    // seconds, so the second wait stops about 0.05 seconds into the blink.
    event(T::left, 1.0f);
    after(0.15);
    event(T::left, 1.0f);
    after(0.15);
    ASSERT_TRUE(ui().isLeftVImageAnimating);
    screen->resetUI();
    clock.runUntilIdle();
    EXPECT_EQ(screen->leftSuccesSignViewContainer()->alpha(), 0);
    // The flag belongs to the running fade, not to the opacity that the reset has just set, and
    // clears only when the blink has run its course.
    EXPECT_TRUE(ui().isLeftVImageAnimating);
    after(1.0);
    EXPECT_FALSE(ui().isLeftVImageAnimating);
    event(T::left, 1.0f);
    after(0.15);
    // The reset has hidden the target, so it again takes one completion to show it and a second to
    // hide it. The reset has also lifted the limit of one blink for each side.
    event(T::left, 1.0f);
    after(0.15);
    EXPECT_TRUE(ui().isLeftVImageShown && ui().isLeftVImageAnimating) << "blinks again";
}

}  // namespace
}  // namespace vivacore::test
