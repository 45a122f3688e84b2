// The screen with one outlet left unconnected in its interface file runs a whole session without
// stopping: the steps on that outlet are skipped, the rest still happen.
#include <filesystem>

#include "Platform/App/Application.h"
#include "tests/Support/BundleWithoutOutlet.h"
#include "tests/Vivacore/Controller/ScreenFixture.h"

namespace vivacore::test {
namespace {

namespace fs = std::filesystem;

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

class MissingOutlet : public ScreenTest, public ::testing::WithParamInterface<const char*> {
  public:
    void SetUp() override {
        bundle_ = std::make_unique<platform::test::BundleWithoutOutlet>(
            "Vivacore", "MVLivenessVC", GetParam(), std::initializer_list<const char*>{"Assistant-SemiBold.ttf"});
        ScreenTest::SetUp();
    }
    void TearDown() override {
        ScreenTest::TearDown();
        bundle_.reset();
    }

  private:
    std::unique_ptr<platform::test::BundleWithoutOutlet> bundle_;
};

TEST_P(MissingOutlet, AScriptedSessionRunsToItsEnd) {
    present();
    ASSERT_EQ(screen->interfaceIssues().size(), 1u);
    EXPECT_EQ(screen->interfaceIssues().front().kind, platform::InterfaceIssue::Kind::missingOutlet);
    auto& r = *engineScreen();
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
    screen->btnBackTapped(nullptr);
    platform::Application::shared().resignActive();
    turn(0.1);
    EXPECT_EQ(host->calls, std::vector<std::string>{"succeeded 4x2"});
    EXPECT_TRUE(window->writeSnapshot((fs::temp_directory_path() / "vivacore-missing-outlet.png").string()));
}

INSTANTIATE_TEST_SUITE_P(Screen, MissingOutlet, ::testing::ValuesIn(kOutlets),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace vivacore::test
