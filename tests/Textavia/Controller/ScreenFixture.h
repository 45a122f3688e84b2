/*
 * Supplies what the scan screen tests share: a host that records its callbacks, helpers that make
 * images and camera frames, and a fixture with a screen over a fake engine. Host and engine can
 * write to one journal, which shows the order of calls on both sides. The fixture creates the
 * screen but doesn't show it, so a test can change the engine or delegate before it presents the
 * screen and drives the clock.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/App/Application.h"
#include "Platform/App/Device.h"
#include "Platform/Capture/PixelBuffer.h"
#include "Platform/Graphics/Image.h"
#include "Platform/UI/Window.h"
#include "Textavia/Controller/MVOCRScanViewControllerInternals.h"
#include "Textavia/Textavia.h"
#include "tests/Support/ManualClockScope.h"
#include "tests/Textavia/Controller/FakeEngine.h"

namespace textavia::test {

// The host: records every call it gets.
class HostRecorder : public MVOCRScanViewControllerDelegate {
  public:
    // Fields a callback doesn't supply keep their defaults: after scanCompleted the service reads
    // israeliId and the reason userCanceled, so check what first.
    struct Call {
        std::string what;  // "succeeded", "aborted", "completed"
        MVOCRService service = MVOCRService::israeliId;
        nlohmann::json jsonData{};
        MVOCRAbortReason reason = MVOCRAbortReason::userCanceled;
        std::optional<nlohmann::json> optionalData{};
        std::optional<std::string> optionalErrorDescription{};
    };
    void scanSucceeded(MVOCRScanViewController&, MVOCRService forService, const nlohmann::json& jsonData) override {
        record({"succeeded", forService, jsonData});
    }
    void scanAborted(MVOCRScanViewController&, MVOCRAbortReason reason, const std::optional<nlohmann::json>& data,
                     const std::optional<std::string>& description) override {
        record({"aborted", MVOCRService::israeliId, nullptr, reason, data, description});
    }
    void scanCompleted(MVOCRScanViewController&) override { record({"completed"}); }

    std::vector<Call> calls;
    // Not owned, and null when there is no journal to share, as in ScreenServerTest; the vector
    // must outlive the calls made to this host.
    std::vector<std::string>* journal = nullptr;  // the engine's, to see the order of both

  private:
    void record(Call c) {
        if (journal) journal->push_back("host " + c.what);
        calls.push_back(std::move(c));
    }
};

inline std::optional<platform::Image> loadImage(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads raw bytes, whitespace included. The parentheses around the first iterator keep this
    // from being parsed as a function declaration.
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return platform::Image::decode(bytes);
}

inline std::shared_ptr<platform::PixelBuffer> cardFrame() {
    auto image = loadImage(std::string(MV_TEST_FIXTURES_DIR) + "/Cards/card-0.jpg");
    if (!image) return nullptr;
    auto buffer = platform::PixelBuffer::create(image->width(), image->height());
    // Copied row by row because image and buffer may pad their rows differently; width * 4 bytes
    // is the pixel part, so padding isn't carried over.
    for (int y = 0; y < image->height(); ++y) {
        std::memcpy(buffer->mutableData() + y * buffer->bytesPerRow(), image->data() + y * image->bytesPerRow(),
                    static_cast<size_t>(image->width()) * 4);
    }
    return buffer;
}

inline platform::Image solidImage(int w, int h, std::uint8_t b, std::uint8_t g, std::uint8_t r) {
    // The cast comes first so that the product is computed in size_t. 2 × 1 pixels give 8 bytes,
    // filled as blue, green, red and an opaque alpha.
    std::vector<std::uint8_t> px(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < px.size(); i += 4) {
        px[i] = b;
        px[i + 1] = g;
        px[i + 2] = r;
        px[i + 3] = 0xff;
    }
    return platform::Image::copyOf(px.data(), w, h, static_cast<size_t>(w) * 4);
}

// A scan screen over a FakeEngine in a phone-sized window (667 × 375 points in landscape), on the
// manual clock.
class ScreenTest : public testing::Test {
  protected:
    static constexpr platform::Size kPhone{375, 667};

    ScreenTest() {
        // The device object is shared between tests, so settings an earlier test may have changed
        // are put back.
        platform::Device::current().setOrientation(platform::DeviceOrientation::portrait);
        platform::Device::current().setRefusesOrientationWrites(false);
        engine = std::make_shared<FakeEngine>();
        host = std::make_shared<HostRecorder>();
        host->journal = &engine->journal;
        screen = MVOCRScanViewControllerInternals::make(engine, MVOCRService::mrz);
        screen->delegate = host;
        window = std::make_shared<platform::Window>(kPhone);
    }
    ~ScreenTest() override {
        // The window goes first so that the next reset can drop the last reference to the screen.
        // The queue then runs what teardown left behind while clock and engine still exist.
        window.reset();
        screen.reset();
        clock.runUntilIdle();
    }

    // Presents the screen and runs the main queue until it is visible.
    void present() {
        window->present(screen);
        clock.runUntilIdle();
    }
    // The engine reports the server ready and the start reaction's own turn runs.
    void serverReady() { serverReady(*engine); }
    void serverReady(FakeEngine& e) {
        e.screen().ocrScanStart();
        clock.runUntilIdle();
    }
    MVOCRScanViewControllerInternals in() const { return MVOCRScanViewControllerInternals(*screen); }
    void advance(double s) { clock.advance(platform::seconds(s)); }

    // Declared first, so it is in place before the screen is created and outlives the other
    // members.
    platform::test::ManualClockScope clock;
    std::shared_ptr<FakeEngine> engine;
    std::shared_ptr<HostRecorder> host;
    std::shared_ptr<MVOCRScanViewController> screen;
    std::shared_ptr<platform::Window> window;
};

}  // namespace textavia::test
