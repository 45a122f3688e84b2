// The screen with one outlet left unconnected in its interface file runs whole sessions without
// stopping: the steps on that outlet are skipped, the rest still happen. An interface file the screen
// cannot work with is refused by make().
#include <functional>

#include "Platform/Net/URL.h"
#include "tests/Support/BundleWithInterfaceFile.h"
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

// make() refuses an interface file that does not build, or that lacks the camera view or a back
// button sending the back action, with one line naming the file and why; a file without an outlet the
// screen can do without gives a screen and no line.
TEST(ScreenMake, RefusesAnInterfaceFileTheScreenCannotWorkWith) {
    using nlohmann::json;
    const json real = platform::test::interfaceFileOf("Textavia", "MVOCRScanViewController");
    const std::string notAFile = "not an interface file (a JSON object with a \"view\")";
    const auto without = [](const char* outlet) {
        return [outlet](json f) {
            f["outlets"].erase(outlet);
            return f.dump();
        };
    };
    struct Case {
        const char* name;
        std::function<std::string(json)> file;
        std::string reason;  // empty: made
    } cases[] = {
        {"cut short", [](json) { return std::string("{\"broken\": "); }, notAFile},
        {"an empty object", [](json) { return std::string("{}"); }, notAFile},
        {"a list", [](json) { return std::string("[]"); }, notAFile},
        {"an unknown class",
         [](json f) {
             f["view"]["subviews"][1]["class"] = "NoSuchOverlay";
             return f.dump();
         },
         "unknown class \"NoSuchOverlay\""},
        {"no camera view", without("cameraView"), "no view for outlet \"cameraView\""},
        {"no left back button", without("btnBackLeft"), "no view for outlet \"btnBackLeft\""},
        {"a right back button that sends nothing",
         [](json f) {
             f["actions"].erase(1);
             return f.dump();
         },
         "outlet \"btnBackRight\" sends no \"btnBackTapped:\""},
        {"no scan frame overlay", without("scanFrameOverlay"), ""},
        {"no instruction label", without("lblScanInstruction"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::test::BundleWithInterfaceFile bundle("Textavia", "MVOCRScanViewController", c.file(real));
        testing::internal::CaptureStderr();
        const auto screen = MVOCRScanViewController::make(
            MVTessalOCRConnectionParams(*platform::URL::make("http://127.0.0.1:9"), "case-1", MVOCRService::mrz));
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(static_cast<bool>(screen), c.reason.empty());
        EXPECT_EQ(err, c.reason.empty()
                           ? ""
                           : "Textavia: MVOCRScanViewController::make: interface file " +
                                 (bundle.folder() / "MVOCRScanViewController.json").string() + ": " + c.reason + "\n");
    }
}

INSTANTIATE_TEST_SUITE_P(Screen, MissingOutlet, testing::ValuesIn(kOutlets),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace textavia::test
