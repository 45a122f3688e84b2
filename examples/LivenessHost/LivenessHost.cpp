// LivenessHost: a host application that runs one face liveness check with Vivacore's screen. It
// builds the connection parameters and a customization from its command line, presents the screen
// in a headless phone-sized window held upright, films with a synthetic or a picture-folder camera,
// runs until the screen reports its outcome and prints it in one line, with the pictures of every
// screen state it went through.
#include <Platform/Base/Error.h>
#include <Vivacore/Vivacore.h>

#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "HostSupport/HostSupport.h"

namespace {

using vivacore::MVLivenessAbortReason;
using vivacore::MVLivenessConnectionParams;
using vivacore::MVLivenessUICustomization;
using vivacore::MVLivenessVC;

// Receives the screen's one outcome (main queue).
class LivenessDelegate : public vivacore::MVLivenessVCDelegate, public host::OutcomeRecorder {
  public:
    void livenessSucceeded(MVLivenessVC&, platform::Image faceImage) override {
        finish("succeeded faceImage=" + size(faceImage), true);
    }
    void livenessAborted(MVLivenessVC&, MVLivenessAbortReason reason, std::optional<platform::Image> optionalFaceImage,
                         std::optional<std::string> optionalErrorDescription) override {
        std::string line = "aborted reason=" + vivacore::description(reason);
        if (optionalErrorDescription) line += " description=" + host::quoted(*optionalErrorDescription);
        if (optionalFaceImage) line += " faceImage=" + size(*optionalFaceImage);
        connectionError = reason == MVLivenessAbortReason::connectionError;
        finish(line, false);
    }
    void livenessCompleted(MVLivenessVC&) override { finish("completed", false); }

  private:
    static std::string size(const platform::Image& image) {
        return std::to_string(image.width()) + "x" + std::to_string(image.height());
    }
};

// The screen's texts in English, set through the customization (the built-in ones are Hebrew).
void setEnglishTexts(MVLivenessUICustomization& c) {
    c.setLookAtCenterText("Hold the phone in front of your face");
    c.setLookLeftText("Turn your head slightly to the left");
    c.setLookRightText("Turn your head slightly to the right");
    c.setInitialAlignFaceText("Hold the phone in front of your face");
    c.setOngoingAlignFaceText("Hold the phone straight in front of your face");
    c.setComeCloserText("Too far");
    c.setGetFurtherText("Too close");
    c.setMultipleFacesFoundText("Make sure no other face is in the picture");
    c.setSessionEndedSuccessfullyText("Great! All done");
    c.setProcessingDataText("Processing...\nPlease wait");
}

}  // namespace

int main(int argc, char** argv) {
    host::SessionOptions options;
    MVLivenessUICustomization customization;
    bool backCamera = false;

    host::CommandLine cl("LivenessHost", "Runs one face liveness check against a verification server, headless.");
    host::addSessionFlags(cl, options);
    cl.addSwitch("back-camera", "film with the back camera instead of the front one", backCamera);
    using Customization = MVLivenessUICustomization;
    cl.addChoice(
        "banner", "where the instruction banner is",
        {{"top", [&] { customization.setInstructionsPosition(Customization::MVInstructionsPosition::top); }},
         {"bottom", [&] { customization.setInstructionsPosition(Customization::MVInstructionsPosition::bottom); }}});
    cl.addChoice("back-side", "the side of the back arrow",
                 {{"left", [&] { customization.setBackArrowSide(Customization::MVSide::left); }},
                  {"right", [&] { customization.setBackArrowSide(Customization::MVSide::right); }}});
    cl.addChoice(
        "back-shape", "the shape of the back arrow",
        {{"head", [&] { customization.setBackArrowShape(Customization::MVBackArrowShape::head); }},
         {"headAndTail", [&] { customization.setBackArrowShape(Customization::MVBackArrowShape::headAndTail); }}});
    cl.addChoice(
        "signs", "the shape of the direction signs",
        {{"arrow", [&] { customization.setDirectionSignShape(Customization::MVDirectionSignShape::arrow); }},
         {"triangle", [&] { customization.setDirectionSignShape(Customization::MVDirectionSignShape::triangle); }}});
    if (!cl.parse(argc, argv, {"url", "case"})) return cl.helpAsked() ? 0 : 2;
    if (backCamera) customization.setDisplayBackCamera(true);
    if (options.englishTexts) setEnglishTexts(customization);

    platform::MainLoop::adoptCurrentThread();

    // The connection parameters: the base URL, the case, the optional token, the switches.
    const auto params =
        host::makeConnectionParams<MVLivenessConnectionParams>(options, "LivenessHost", [&](const platform::URL& url) {
            return options.token ? MVLivenessConnectionParams(url, *options.token, options.caseId)
                                 : MVLivenessConnectionParams(url, options.caseId);
        });
    if (!params) return 2;

    const std::string out = host::prepareOutput(options, "LivenessHost", "liveness-");
    if (out.empty()) return 1;
    std::optional<std::string> caseLog;
    if (!host::prepareCaseLog(options, out, "LivenessHost", caseLog)) return 1;
    // The liveness screen films the user with the front camera (the back one when asked), upright.
    if (!host::registerCamera(
            options.camera, backCamera ? platform::CaptureDevicePosition::back : platform::CaptureDevicePosition::front,
            platform::VideoOrientation::portrait, "LivenessHost")) {
        return 2;
    }

    // The screen: customization and delegate first, then present it full screen.
    auto delegate = std::make_shared<LivenessDelegate>();
    auto screen = MVLivenessVC::make(*params);
    if (!screen) return host::screenRefused("LivenessHost", "Vivacore");
    screen->customization = customization;
    screen->delegate = delegate;

    return host::presentAndRun(std::move(screen), *delegate, options, out, "liveness-", caseLog, "LivenessHost",
                               "/liveness/v1/");
}
