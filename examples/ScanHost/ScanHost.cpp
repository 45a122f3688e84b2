// ScanHost: a host application that scans one identity document with Textavia's screen. It builds
// the connection parameters and a customization from its command line, presents the screen in a
// headless phone-sized window held in landscape, films with a synthetic or a picture-folder camera,
// runs until the screen reports its outcome and prints it in one line, with the pictures of every
// screen state it went through.
#include <Platform/Base/Error.h>
#include <Textavia/Textavia.h>

#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "HostSupport/HostSupport.h"

namespace {

using textavia::MVOCRAbortReason;
using textavia::MVOCRScanViewController;
using textavia::MVOCRService;
using textavia::MVTessalOCRConnectionParams;
using textavia::MVTessalOCRScanUICustomization;

// Receives the screen's one outcome (main queue).
class ScanDelegate : public textavia::MVOCRScanViewControllerDelegate, public host::OutcomeRecorder {
  public:
    void scanSucceeded(MVOCRScanViewController&, MVOCRService forService, const nlohmann::json& jsonData) override {
        std::string keys;
        if (jsonData.is_object()) {
            for (const auto& [key, _] : jsonData.items()) keys += (keys.empty() ? "" : ",") + key;
        }
        if (jsonData.is_object()) {
            for (const auto& [key, value] : jsonData.items()) {
                details.push_back(key + ": " + (value.is_string() ? value.get<std::string>() : value.dump()));
            }
        }
        finish("succeeded service=" + MVTessalOCRConnectionParams::rawValue(forService) + " keys=" + keys, true);
    }
    void scanAborted(MVOCRScanViewController&, MVOCRAbortReason reason,
                     const std::optional<nlohmann::json>& optionalData,
                     const std::optional<std::string>& optionalErrorDescription) override {
        std::string line = "aborted reason=" + textavia::description(reason);
        if (optionalErrorDescription) line += " description=" + host::quoted(*optionalErrorDescription);
        if (optionalData) line += " data=" + optionalData->dump();
        connectionError = reason == MVOCRAbortReason::connectionError;
        finish(line, false);
    }
    void scanCompleted(MVOCRScanViewController&) override { finish("completed", false); }
};

}  // namespace

int main(int argc, char** argv) {
    host::SessionOptions options;
    std::string service = "IL_ID";
    MVTessalOCRScanUICustomization customization;

    host::CommandLine cl("ScanHost", "Scans one identity document against a verification server, headless.");
    host::addSessionFlags(cl, options);
    cl.add({"service", "IL_ID|IL_DL|MRZ|GENERAL_CARD_DETECTOR", "the document the server reads (default IL_ID)",
            [&](const std::string& v) {
                service = v;
                return MVTessalOCRConnectionParams::serviceFromRawValue(v) ? std::string()
                                                                           : "--service: unknown service \"" + v + "\"";
            }});
    using Customization = MVTessalOCRScanUICustomization;
    cl.addChoice("frame", "the scan frame: a whole rectangle or four corner marks",
                 {{"rectangle", [&] { customization.scanFrameType = Customization::ScanFrameType::rectangle; }},
                  {"corners", [&] { customization.scanFrameType = Customization::ScanFrameType::corners; }}});
    cl.addChoice("back-side", "the side of the back button",
                 {{"left", [&] { customization.backButtonSide = Customization::Side::left; }},
                  {"right", [&] { customization.backButtonSide = Customization::Side::right; }}});
    cl.addChoice("back-shape", "the shape of the back button",
                 {{"arrowHead", [&] { customization.backButtonShape = Customization::BackButtonShape::arrowHead; }},
                  {"arrowHeadAndTail",
                   [&] { customization.backButtonShape = Customization::BackButtonShape::arrowHeadAndTail; }},
                  {"x", [&] { customization.backButtonShape = Customization::BackButtonShape::x; }}});
    bool noScanLine = false;
    bool instructionSet = false;
    cl.addSwitch("no-scan-line", "no moving scan line", noScanLine);
    cl.add({"instruction", "TEXT", "the instruction over the camera picture", [&](const std::string& v) {
                customization.scanInstructionText = v;
                instructionSet = true;
                return std::string();
            }});
    if (!cl.parse(argc, argv, {"url", "case"})) return cl.helpAsked() ? 0 : 2;
    if (noScanLine) customization.showLineAnimation = false;
    // The instruction in English unless --instruction set one (the built-in one is Hebrew).
    if (options.englishTexts && !instructionSet) {
        customization.scanInstructionText = std::string("Place the document in the frame and wait for the scan");
    }

    platform::MainLoop::adoptCurrentThread();

    // The connection parameters: the base URL, the case, the optional token, the switches.
    const auto params =
        host::makeConnectionParams<MVTessalOCRConnectionParams>(options, "ScanHost", [&](const platform::URL& url) {
            const MVOCRService documentService = *MVTessalOCRConnectionParams::serviceFromRawValue(service);
            return options.token ? MVTessalOCRConnectionParams(url, *options.token, options.caseId, documentService)
                                 : MVTessalOCRConnectionParams(url, options.caseId, documentService);
        });
    if (!params) return 2;

    const std::string out = host::prepareOutput(options, "ScanHost", "scan-");
    if (out.empty()) return 1;
    std::optional<std::string> caseLog;
    if (!host::prepareCaseLog(options, out, "ScanHost", caseLog)) return 1;
    // The document screen films with the back camera, its pictures held in landscape.
    if (!host::registerCamera(options.camera, platform::CaptureDevicePosition::back,
                              platform::VideoOrientation::landscapeRight, "ScanHost")) {
        return 2;
    }

    // The screen: customization and delegate first, then present it full screen.
    auto delegate = std::make_shared<ScanDelegate>();
    auto screen = MVOCRScanViewController::make(*params);
    if (!screen) return host::screenRefused("ScanHost", "Textavia");
    screen->customization = customization;
    screen->delegate = delegate;

    return host::presentAndRun(std::move(screen), *delegate, options, out, "scan-", caseLog, "ScanHost", "/ocr/v1/");
}
