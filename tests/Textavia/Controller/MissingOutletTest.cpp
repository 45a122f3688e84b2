// The screen with one outlet left unconnected in its interface file runs whole sessions without
// stopping: the steps on that outlet are skipped, the rest still happen.
#include "tests/Support/BundleWithoutOutlet.h"
#include "tests/Textavia/Controller/ScreenFixture.h"

namespace textavia::test {
namespace {

using Side = MVTessalOCRScanUICustomization::Side;

const char* kOutlets[] = {"cameraView",
                          "scanInstructionView",
                          "lblScanInstruction",
                          "nativeLoader",
                          "customLoaderImageView",
                          "lcCustomLoaderImageViewHeight",
                          "lcCustomLoaderImageViewWidth",
                          "scanFrameOverlay",
                          "btnBackLeft",
                          "leftBackArrowView",
                          "rightBackArrowView",
                          "btnBackRight",
                          "clLeftArrowFromTop",
                          "clRightArrowFromTop"};

class MissingOutlet : public ScreenTest, public testing::WithParamInterface<const char*> {};

// Twice: the defaults (activity indicator, right back button), then an image loader, the left back
// button and the corner frame, so every outlet is touched in one of them.
TEST_P(MissingOutlet, ScriptedSessionsRunToTheirEnd) {
    platform::test::BundleWithoutOutlet bundle("Textavia", "MVOCRScanViewController", GetParam());
    for (bool customized : {false, true}) {
        SCOPED_TRACE(customized);
        auto engine = std::make_shared<FakeEngine>();
        auto host = std::make_shared<HostRecorder>();
        auto screen = MVOCRScanViewControllerInternals::make(engine, MVOCRService::mrz);
        screen->delegate = host;
        if (customized) {
            screen->customization.customLoaderImages = std::vector<platform::Image>{solidImage(40, 20, 0, 0, 255)};
            screen->customization.backButtonSide = Side::left;
            screen->customization.scanFrameType = MVTessalOCRScanUICustomization::ScanFrameType::corners;
            screen->customization.lineAnimationImage = solidImage(4, 60, 255, 255, 255);
        }
        window->present(screen);
        clock.runUntilIdle();
        ASSERT_EQ(screen->interfaceIssues().size(), 1u);
        EXPECT_EQ(screen->interfaceIssues().front().kind, platform::InterfaceIssue::Kind::missingOutlet);
        serverReady(*engine);
        advance(6);  // the sweep, the loader's fade and the instruction's fade-out
        engine->screen().ocrScanSucceeded({{"name", "x"}});
        platform::Application::shared().resignActive();
        clock.runUntilIdle();
        advance(2);
        ASSERT_EQ(host->calls.size(), 1u);
        EXPECT_EQ(host->calls[0].what, "succeeded");
        window->dismiss();
        clock.runUntilIdle();
    }
}

INSTANTIATE_TEST_SUITE_P(Screen, MissingOutlet, testing::ValuesIn(kOutlets),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace textavia::test
