// What a host sees: the umbrella header alone is enough to make, shape, present and hear a scan
// screen, and it reaches no internal header.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>

#include "Platform/App/Application.h"
#include "Platform/Capture/CaptureDevice.h"
#include "Platform/Dispatch/TaskQueue.h"
#include "Platform/Net/URL.h"
#include "Platform/UI/Window.h"
#include "Textavia/Textavia.h"
#include "tests/Support/ManualClockScope.h"

namespace fs = std::filesystem;

namespace {

// Every Textavia header that `header` includes, directly or through others.
void collect(const std::string& header, std::set<std::string>& seen) {
    if (!seen.insert(header).second) return;
    std::ifstream in(fs::path(MV_SOURCE_DIR) / header);
    const std::regex include(R"re(^\s*#\s*include\s*"(Textavia/[^"]+)")re");
    std::string line;
    std::smatch m;
    while (std::getline(in, line)) {
        if (std::regex_search(line, m, include)) collect(m[1].str(), seen);
    }
}

struct Host : textavia::MVOCRScanViewControllerDelegate {
    void scanSucceeded(textavia::MVOCRScanViewController&, textavia::MVOCRService, const nlohmann::json&) override {}
    void scanAborted(textavia::MVOCRScanViewController&, textavia::MVOCRAbortReason reason,
                     const std::optional<nlohmann::json>&, const std::optional<std::string>&) override {
        reasons.push_back(reason);
    }
    void scanCompleted(textavia::MVOCRScanViewController&) override {}
    std::vector<textavia::MVOCRAbortReason> reasons;
};

// Whether a host could make `Screen` itself, with the key its constructor takes written as `{}`.
template <class Screen>
constexpr bool constructibleWithAnyKey = requires(textavia::MVOCRService service) {
    Screen({}, nullptr, service);
};

}  // namespace

// make(), which checks the bundle, is the one way to a screen.
static_assert(
    !std::is_constructible_v<textavia::MVOCRScanViewController, const textavia::MVTessalOCRConnectionParams&>);
static_assert(!constructibleWithAnyKey<textavia::MVOCRScanViewController>);

TEST(ScanHostApi, UmbrellaHeaderReachesOnlyPublicHeaders) {
    std::set<std::string> seen;
    collect("Textavia/Textavia.h", seen);
    const std::set<std::string> expected = {
        "Textavia/Textavia.h",
        "Textavia/Controller/MVOCRScanViewController.h",
        "Textavia/Controller/MVOCRScanViewControllerDelegate.h",
        "Textavia/Models/MVOCRAbortReason.h",
        "Textavia/Models/MVTessalOCRConnectionParams.h",
        "Textavia/Models/MVTessalOCRScanUICustomization.h",
        "Textavia/TextaviaExport.h",
    };
    EXPECT_EQ(seen, expected);
}

TEST(ScanHostApi, HostMakesShapesPresentsAndHearsTheScreen) {
    platform::test::ManualClockScope clock;
    auto host = std::make_shared<Host>();
    // No camera is registered: the host hears of it while the screen appears, and of nothing after.
    platform::CaptureDevice::removeAllDevices();
    textavia::MVTessalOCRConnectionParams params(*platform::URL::make("http://127.0.0.1:9"), "case-host",
                                                 textavia::MVOCRService::cardDetector);
    params.secure = false;
    auto screen = textavia::MVOCRScanViewController::make(params);
    screen->delegate = host;
    screen->customization.scanFrameType = textavia::MVTessalOCRScanUICustomization::ScanFrameType::corners;
    screen->customization.backButtonSide = textavia::MVTessalOCRScanUICustomization::Side::left;
    auto window = std::make_shared<platform::Window>(platform::Size{375, 667});
    window->present(screen);
    clock.runUntilIdle();
    EXPECT_TRUE(screen->interfaceIssues().empty());
    platform::Application::shared().resignActive();
    clock.runUntilIdle();
    ASSERT_EQ(host->reasons.size(), 1u);
    EXPECT_EQ(host->reasons[0], textavia::MVOCRAbortReason::cannotOpenCamera);
    window->dismiss();
}
