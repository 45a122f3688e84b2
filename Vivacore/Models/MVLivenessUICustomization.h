#pragma once

#include "Vivacore/VivacoreExport.h"

#include <optional>
#include <string>

#include "Platform/UI/Color.h"
#include "Platform/UI/Font.h"

namespace vivacore {

// The host's shaping of the liveness screen: texts, font, banner position, colours, shapes and side
// of the back arrow and the direction signs, loader colour and camera choice. A plain value, copied
// on assignment. Every option is lazy: a new record holds no values, and an option takes its built-in
// default at its first read and keeps it in this copy (so reading changes the record; a copy made
// before that read stays empty). Writing stores the value and never makes the default. Main queue
// (no locking).
class VIVACORE_EXPORT MVLivenessUICustomization {
  public:
    enum class MVSide { left = 0, right = 1 };
    enum class MVInstructionsPosition { top = 0, bottom = 1 };
    enum class MVBackArrowShape { head = 0, headAndTail = 1 };
    enum class MVDirectionSignShape { arrow = 0, triangle = 1 };

    // Registers the deliverable's font file "Assistant-SemiBold.ttf" for the whole process (silently
    // nothing when it is missing, unreadable or already registered), then leaves every option absent.
    MVLivenessUICustomization();

    MVInstructionsPosition instructionsPosition();
    void setInstructionsPosition(MVInstructionsPosition value) { instructionsPosition_ = value; }
    // "Assistant-SemiBold" at 20 points, or no font when the process knows no face of that name; a
    // no-font result is kept like any value.
    std::optional<platform::Font> instructionsFont();
    void setInstructionsFont(std::optional<platform::Font> value) { instructionsFont_ = std::move(value); }
    platform::Color instructionsUnderlineColor();
    void setInstructionsUnderlineColor(platform::Color value) { instructionsUnderlineColor_ = value; }
    MVBackArrowShape backArrowShape();
    void setBackArrowShape(MVBackArrowShape value) { backArrowShape_ = value; }
    MVSide backArrowSide();
    void setBackArrowSide(MVSide value) { backArrowSide_ = value; }
    platform::Color backArrowColor();
    void setBackArrowColor(platform::Color value) { backArrowColor_ = value; }
    platform::Color successSignColor();
    void setSuccessSignColor(platform::Color value) { successSignColor_ = value; }
    platform::Color successSignBackgroundColor();
    void setSuccessSignBackgroundColor(platform::Color value) { successSignBackgroundColor_ = value; }
    platform::Color directionSignColor();
    void setDirectionSignColor(platform::Color value) { directionSignColor_ = value; }
    MVDirectionSignShape directionSignShape();
    void setDirectionSignShape(MVDirectionSignShape value) { directionSignShape_ = value; }
    std::string lookAtCenterText();
    void setLookAtCenterText(std::string value) { lookAtCenterText_ = std::move(value); }
    std::string lookLeftText();
    void setLookLeftText(std::string value) { lookLeftText_ = std::move(value); }
    std::string lookRightText();
    void setLookRightText(std::string value) { lookRightText_ = std::move(value); }
    std::string initialAlignFaceText();
    void setInitialAlignFaceText(std::string value) { initialAlignFaceText_ = std::move(value); }
    std::string ongoingAlignFaceText();
    void setOngoingAlignFaceText(std::string value) { ongoingAlignFaceText_ = std::move(value); }
    std::string comeCloserText();
    void setComeCloserText(std::string value) { comeCloserText_ = std::move(value); }
    std::string getFurtherText();
    void setGetFurtherText(std::string value) { getFurtherText_ = std::move(value); }
    std::string multipleFacesFoundText();
    void setMultipleFacesFoundText(std::string value) { multipleFacesFoundText_ = std::move(value); }
    std::string sessionEndedSuccessfullyText();
    void setSessionEndedSuccessfullyText(std::string value) { sessionEndedSuccessfullyText_ = std::move(value); }
    std::string processingDataText();
    void setProcessingDataText(std::string value) { processingDataText_ = std::move(value); }
    platform::Color loaderColor();
    void setLoaderColor(platform::Color value) { loaderColor_ = value; }
    bool displayBackCamera();
    void setDisplayBackCamera(bool value) { displayBackCamera_ = value; }

  private:
    std::optional<MVInstructionsPosition> instructionsPosition_;
    std::optional<std::optional<platform::Font>> instructionsFont_;
    std::optional<platform::Color> instructionsUnderlineColor_;
    std::optional<MVBackArrowShape> backArrowShape_;
    std::optional<MVSide> backArrowSide_;
    std::optional<platform::Color> backArrowColor_;
    std::optional<platform::Color> successSignColor_;
    std::optional<platform::Color> successSignBackgroundColor_;
    std::optional<platform::Color> directionSignColor_;
    std::optional<MVDirectionSignShape> directionSignShape_;
    std::optional<std::string> lookAtCenterText_;
    std::optional<std::string> lookLeftText_;
    std::optional<std::string> lookRightText_;
    std::optional<std::string> initialAlignFaceText_;
    std::optional<std::string> ongoingAlignFaceText_;
    std::optional<std::string> comeCloserText_;
    std::optional<std::string> getFurtherText_;
    std::optional<std::string> multipleFacesFoundText_;
    std::optional<std::string> sessionEndedSuccessfullyText_;
    std::optional<std::string> processingDataText_;
    std::optional<platform::Color> loaderColor_;
    std::optional<bool> displayBackCamera_;
};

using MVSide = MVLivenessUICustomization::MVSide;
using MVInstructionsPosition = MVLivenessUICustomization::MVInstructionsPosition;
using MVBackArrowShape = MVLivenessUICustomization::MVBackArrowShape;
using MVDirectionSignShape = MVLivenessUICustomization::MVDirectionSignShape;

// The raw value of a case (its position in case order), and the case of a raw value: none for any
// integer that names no case.
template <class E>
constexpr int rawValue(E value) {
    return static_cast<int>(value);
}
template <class E>
std::optional<E> fromRawValue(int raw);
template <>
std::optional<MVSide> fromRawValue<MVSide>(int raw);
template <>
std::optional<MVInstructionsPosition> fromRawValue<MVInstructionsPosition>(int raw);
template <>
std::optional<MVBackArrowShape> fromRawValue<MVBackArrowShape>(int raw);
template <>
std::optional<MVDirectionSignShape> fromRawValue<MVDirectionSignShape>(int raw);

}  // namespace vivacore
