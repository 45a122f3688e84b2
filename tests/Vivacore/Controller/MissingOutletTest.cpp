// The screen with one outlet left unconnected in its interface file runs a whole session without
// stopping: the steps on that outlet are skipped, the rest still happen. An interface file the screen
// cannot work with is refused by make().
#include <filesystem>
#include <functional>

#include "Platform/App/Application.h"
#include "tests/Support/BundleWithInterfaceFile.h"
#include "tests/Support/BundleWithoutOutlet.h"
#include "tests/Vivacore/Controller/ScreenFixture.h"

namespace vivacore::test {
namespace {

namespace fs = std::filesystem;

// Plays one scripted session on the screen for each outlet name listed here, and checks separately
// how make() turns down broken interface files. The instantiation at the end feeds the names to
// the fixture, which puts the altered bundle in place before the screen is created; the script
// calls the screen as the engine would while moving the manual clock, and finally reads the host's
// record. The make() test has no fixture and compares stderr text case by case. The names also
// become test names, so they must be unique and hold only letters, digits or underscores.
const char* kOutlets[] = {"cameraView",
                          "blackView",
                          "centerLeftDirectionView",
                          "centerRightDirectionView",
                          "centerProgressCircle",
                          "centerProgressCircleViewContainer",
                          "centerSuccessSignView",
                          "rightSuccessSignView",
                          "leftSuccessSignView",
                          "rightProgressCircle",
                          "leftProgressCircle",
                          "rightDirectionView",
                          "rightSuccesSignViewContainer",
                          "leftDirectionView",
                          "leftSuccesSignViewContainer",
                          "toastViewTop",
                          "lblToastTop",
                          "underlineViewToastTop",
                          "toastViewBottom",
                          "lblToastBottom",
                          "underlineViewToastBottom",
                          "btnBackLeft",
                          "leftBackArrowView",
                          "rightBackArrowView",
                          "btnBackRight",
                          "activityIndicator"};

// The screen here is built through its constructor, not through make(), so an outlet that make()
// insists on, such as cameraView, can be left out as well.
class MissingOutlet : public ScreenTest, public ::testing::WithParamInterface<const char*> {
  public:
    void SetUp() override {
        bundle_ = std::make_unique<platform::test::BundleWithoutOutlet>(
            "Vivacore", "MVLivenessVC", GetParam(), std::initializer_list<const char*>{"Assistant-SemiBold.ttf"});
        ScreenTest::SetUp();
    }
    void TearDown() override {
        // The base lets go of window and screen and drains the queue first, so the bundle is still
        // there for anything they run on the way out.
        ScreenTest::TearDown();
        bundle_.reset();
    }

  private:
    std::unique_ptr<platform::test::BundleWithoutOutlet> bundle_;
};

TEST_P(MissingOutlet, AScriptedSessionRunsToItsEnd) {
    present();
    // Asserted, not just expected, because front() on an empty list would be undefined.
    ASSERT_EQ(screen->interfaceIssues().size(), 1u);
    EXPECT_EQ(screen->interfaceIssues().front().kind, platform::InterfaceIssue::Kind::missingOutlet);
    auto& r = *engineScreen();
    // Queued work runs before the time moves, so delays it starts are counted from now and not
    // from s seconds later.
    auto turn = [&](double s) {
        clock.runUntilIdle();
        clock.advance(platform::seconds(s));
    };
    r.MVLivenessManagerFaceStatusChanged(MVFaceStatus::alignFace);
    r.MVLivenessManagerFaceStatusChanged(MVFaceStatus::tooManyFaces);
    turn(0.1);
    for (float p : {0.2f, 0.6f, 1.0f}) {
        r.MVLivenessManagerOnTaget(MVLivenessTarget::center, 0, p);
        turn(0.2);
    }
    turn(1.5);
    // Full progress comes three times a side, so repeats of a finished target are covered; each
    // side takes 3 x 0.2 + 1.2 = 1.8 s.
    for (auto d : {MVLivenessTarget::left, MVLivenessTarget::right}) {
        for (int i = 0; i < 3; ++i) {
            r.MVLivenessManagerOnTaget(d, 0, 1.0f);
            turn(0.2);
        }
        turn(1.2);
    }
    screen->resetUI();
    r.MVLivenessManagerStartPassiveCheck();
    r.MVLivenessManagerPassiveCheckProgress(0.5f);
    turn(0.2);
    r.MVLivenessManagerSucceeded(faceImage());
    turn(2.0);
    // Called directly, not through a tap, since either back button may be the outlet left out.
    screen->btnBackTapped(nullptr);
    platform::Application::shared().resignActive();
    turn(0.1);
    // The size is faceImage()'s default; the back tap and the resignation come after the success
    // and must add no entry.
    EXPECT_EQ(host->calls, std::vector<std::string>{"succeeded 4x2"});
    EXPECT_TRUE(window->writeSnapshot((fs::temp_directory_path() / "vivacore-missing-outlet.png").string()));
}

// make() refuses an interface file that does not build, or that lacks the camera view or a back
// button sending the back action, with one line naming the file and why, before any engine exists.
// (A file without an outlet the screen can do without is made into a screen: MissingOutlet above
// and the scan screen's own test.)
TEST(ScreenMake, RefusesAnInterfaceFileTheScreenCannotWorkWith) {
    using nlohmann::json;
    // Each case edits its own copy, passed by value, so changes do not carry over.
    const json real = platform::test::interfaceFileOf("Vivacore", "MVLivenessVC");
    const std::string notAFile = "not an interface file (a JSON object with a \"view\")";
    struct Case {
        const char* name;
        std::function<std::string(json)> file;
        std::string reason;
    } cases[] = {
        {"cut short", [](json) { return std::string("{\"broken\": "); }, notAFile},
        {"an empty object", [](json) { return std::string("{}"); }, notAFile},
        {"an unknown class",
         [](json f) {
             f["view"]["subviews"][0]["class"] = "NoSuchView";
             return f.dump();
         },
         "unknown class \"NoSuchView\""},
        {"no camera view",
         [](json f) {
             f["outlets"].erase("cameraView");
             return f.dump();
         },
         "no view for outlet \"cameraView\""},
        {"a back button that is a label",
         [](json f) {
             // The outlet still names a view, but a label, so only the right button is reported.
             f["outlets"]["btnBackRight"] = f["outlets"]["lblToastTop"];
             return f.dump();
         },
         "outlet \"btnBackRight\" sends no \"btnBackTapped:\""},
        {"back buttons that send nothing",
         [](json f) {
             // Both problems share one line, joined by a semicolon, left button first.
             f.erase("actions");
             return f.dump();
         },
         "outlet \"btnBackLeft\" sends no \"btnBackTapped:\"; outlet \"btnBackRight\" sends no \"btnBackTapped:\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::test::BundleWithInterfaceFile bundle("Vivacore", "MVLivenessVC", c.file(real));
        testing::internal::CaptureStderr();
        const auto screen = MVLivenessVC::make(screenParams());
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(screen);
        // The whole captured text is compared, so one extra line fails the case.
        EXPECT_EQ(err, "Vivacore: MVLivenessVC::make: interface file " +
                           (bundle.folder() / "MVLivenessVC.json").string() + ": " + c.reason + "\n");
    }
}

INSTANTIATE_TEST_SUITE_P(Screen, MissingOutlet, ::testing::ValuesIn(kOutlets),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace vivacore::test
