/*
 * Turns what the liveness and scan screens report to their hosts into short text lines, so that a
 * test can compare strings instead of images and JSON objects. Each override builds one line, an
 * outcome word followed by any detail, and hands it to add().
 */
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "Textavia/Controller/MVOCRScanViewControllerDelegate.h"
#include "Vivacore/Controller/MVLivenessVCDelegate.h"
#include "tests/Support/EngineRecorders.h"

namespace platform::test {

// What a screen told its host, one line a call: "succeeded 480x640", "aborted userCanceled",
// "aborted connectionError <text>", "completed". Every host call is an outcome.
class LivenessHostRecorder : public vivacore::MVLivenessVCDelegate, public CallRecord {
  public:
    void livenessSucceeded(vivacore::MVLivenessVC&, platform::Image image) override {
        // Only the size is kept, so images with different pixels but equal dimensions give the
        // same line.
        add("succeeded " + std::to_string(image.width()) + "x" + std::to_string(image.height()));
    }
    void livenessAborted(vivacore::MVLivenessVC&, vivacore::MVLivenessAbortReason reason,
                         std::optional<platform::Image>, std::optional<std::string> text) override {
        // The blank belongs to the text: without one the line ends right after the reason, while
        // an empty text still adds the blank. The image is not recorded.
        add("aborted " + vivacore::description(reason) + (text ? " " + brief(*text) : ""));
    }
    void livenessCompleted(vivacore::MVLivenessVC&) override { add("completed"); }
};

// The service and the JSON passed along with an abort are left out of the record, so a test cannot
// check them through it.
class ScanHostRecorder : public textavia::MVOCRScanViewControllerDelegate, public CallRecord {
  public:
    void scanSucceeded(textavia::MVOCRScanViewController&, textavia::MVOCRService,
                       const nlohmann::json& jsonData) override {
        // An indent of -1 keeps the JSON on one line. The `replace` handler substitutes U+FFFD for
        // invalid UTF-8, where the default one would throw inside the host call.
        add("succeeded " + brief(jsonData.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)));
    }
    void scanAborted(textavia::MVOCRScanViewController&, textavia::MVOCRAbortReason reason,
                     const std::optional<nlohmann::json>&, const std::optional<std::string>& text) override {
        add("aborted " + textavia::description(reason) + (text ? " " + brief(*text) : ""));
    }
    void scanCompleted(textavia::MVOCRScanViewController&) override { add("completed"); }
};

}  // namespace platform::test
