#pragma once

#include "Vivacore/VivacoreExport.h"

#include <optional>
#include <string>

#include "Platform/Base/LazyOption.h"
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

    MVInstructionsPosition instructionsPosition() { return instructionsPosition_(); }
    void setInstructionsPosition(MVInstructionsPosition value) { instructionsPosition_ = value; }
    // "Assistant-SemiBold" at 20 points, or no font when the process knows no face of that name; a
    // no-font result is kept like any value.
    std::optional<platform::Font> instructionsFont() { return instructionsFont_(); }
    void setInstructionsFont(std::optional<platform::Font> value) { instructionsFont_ = std::move(value); }
    platform::Color instructionsUnderlineColor() { return instructionsUnderlineColor_(); }
    void setInstructionsUnderlineColor(platform::Color value) { instructionsUnderlineColor_ = value; }
    MVBackArrowShape backArrowShape() { return backArrowShape_(); }
    void setBackArrowShape(MVBackArrowShape value) { backArrowShape_ = value; }
    MVSide backArrowSide() { return backArrowSide_(); }
    void setBackArrowSide(MVSide value) { backArrowSide_ = value; }
    platform::Color backArrowColor() { return backArrowColor_(); }
    void setBackArrowColor(platform::Color value) { backArrowColor_ = value; }
    platform::Color successSignColor() { return successSignColor_(); }
    void setSuccessSignColor(platform::Color value) { successSignColor_ = value; }
    platform::Color successSignBackgroundColor() { return successSignBackgroundColor_(); }
    void setSuccessSignBackgroundColor(platform::Color value) { successSignBackgroundColor_ = value; }
    platform::Color directionSignColor() { return directionSignColor_(); }
    void setDirectionSignColor(platform::Color value) { directionSignColor_ = value; }
    MVDirectionSignShape directionSignShape() { return directionSignShape_(); }
    void setDirectionSignShape(MVDirectionSignShape value) { directionSignShape_ = value; }
    std::string lookAtCenterText() { return lookAtCenterText_(); }
    void setLookAtCenterText(std::string value) { lookAtCenterText_ = std::move(value); }
    std::string lookLeftText() { return lookLeftText_(); }
    void setLookLeftText(std::string value) { lookLeftText_ = std::move(value); }
    std::string lookRightText() { return lookRightText_(); }
    void setLookRightText(std::string value) { lookRightText_ = std::move(value); }
    std::string initialAlignFaceText() { return initialAlignFaceText_(); }
    void setInitialAlignFaceText(std::string value) { initialAlignFaceText_ = std::move(value); }
    std::string ongoingAlignFaceText() { return ongoingAlignFaceText_(); }
    void setOngoingAlignFaceText(std::string value) { ongoingAlignFaceText_ = std::move(value); }
    std::string comeCloserText() { return comeCloserText_(); }
    void setComeCloserText(std::string value) { comeCloserText_ = std::move(value); }
    std::string getFurtherText() { return getFurtherText_(); }
    void setGetFurtherText(std::string value) { getFurtherText_ = std::move(value); }
    std::string multipleFacesFoundText() { return multipleFacesFoundText_(); }
    void setMultipleFacesFoundText(std::string value) { multipleFacesFoundText_ = std::move(value); }
    std::string sessionEndedSuccessfullyText() { return sessionEndedSuccessfullyText_(); }
    void setSessionEndedSuccessfullyText(std::string value) { sessionEndedSuccessfullyText_ = std::move(value); }
    std::string processingDataText() { return processingDataText_(); }
    void setProcessingDataText(std::string value) { processingDataText_ = std::move(value); }
    platform::Color loaderColor() { return loaderColor_(); }
    void setLoaderColor(platform::Color value) { loaderColor_ = value; }
    bool displayBackCamera() { return displayBackCamera_(); }
    void setDisplayBackCamera(bool value) { displayBackCamera_ = value; }

  private:
    static constexpr platform::Color kWhite{1, 1, 1, 1};
    static constexpr platform::Color kBlue{0, 80.0f / 255.0f, 1, 1};

    platform::LazyOption<MVInstructionsPosition> instructionsPosition_{[] { return MVInstructionsPosition::top; }};
    platform::LazyOption<std::optional<platform::Font>> instructionsFont_{
        [] { return platform::Font::named("Assistant-SemiBold", 20.0); }};
    platform::LazyOption<platform::Color> instructionsUnderlineColor_{[] { return kWhite; }};
    platform::LazyOption<MVBackArrowShape> backArrowShape_{[] { return MVBackArrowShape::head; }};
    platform::LazyOption<MVSide> backArrowSide_{[] { return MVSide::right; }};
    platform::LazyOption<platform::Color> backArrowColor_{[] { return kWhite; }};
    platform::LazyOption<platform::Color> successSignColor_{[] { return kWhite; }};
    platform::LazyOption<platform::Color> successSignBackgroundColor_{[] { return kBlue; }};
    platform::LazyOption<platform::Color> directionSignColor_{[] { return kBlue; }};
    platform::LazyOption<MVDirectionSignShape> directionSignShape_{[] { return MVDirectionSignShape::arrow; }};
    platform::LazyOption<std::string> lookAtCenterText_{[] { return std::string("יש לכוון את המכשיר מול הפנים"); }};
    platform::LazyOption<std::string> lookLeftText_{[] { return std::string("יש להטות את הראש מעט שמאלה"); }};
    platform::LazyOption<std::string> lookRightText_{[] { return std::string("יש להטות את הראש מעט ימינה"); }};
    platform::LazyOption<std::string> initialAlignFaceText_{[] { return std::string("יש לכוון את המכשיר מול הפנים"); }};
    platform::LazyOption<std::string> ongoingAlignFaceText_{
        [] { return std::string("יש לכוון את המכשיר מול חזית הפנים"); }};
    platform::LazyOption<std::string> comeCloserText_{[] { return std::string("רחוק מדי"); }};
    platform::LazyOption<std::string> getFurtherText_{[] { return std::string("קרוב מדי"); }};
    platform::LazyOption<std::string> multipleFacesFoundText_{
        [] { return std::string("יש לוודא שאין עוד פנים ברקע"); }};
    platform::LazyOption<std::string> sessionEndedSuccessfullyText_{[] { return std::string("מעולה! סיימנו"); }};
    platform::LazyOption<std::string> processingDataText_{[] { return std::string("מעבד...\nיש להמתין"); }};
    platform::LazyOption<platform::Color> loaderColor_{[] { return kWhite; }};
    platform::LazyOption<bool> displayBackCamera_{[] { return false; }};
};

using MVSide = MVLivenessUICustomization::MVSide;
using MVInstructionsPosition = MVLivenessUICustomization::MVInstructionsPosition;
using MVBackArrowShape = MVLivenessUICustomization::MVBackArrowShape;
using MVDirectionSignShape = MVLivenessUICustomization::MVDirectionSignShape;

// The raw value of a case (its position in case order), and the case of a raw value: none for any
// integer that names no case. Defined here: the version script exports names that begin with the
// namespace, and a function template's specialisation begins with its return type. `fromRawValue`
// is there for the four enums above; for another type a call does not compile.
template <class E>
constexpr int rawValue(E value) {
    return static_cast<int>(value);
}
template <class E>
std::optional<E> fromRawValue(int raw) = delete;

namespace detail {
template <class E, int count>
std::optional<E> caseAt(int raw) {
    if (raw < 0 || raw >= count) return std::nullopt;
    return static_cast<E>(raw);
}
}  // namespace detail

template <>
inline std::optional<MVSide> fromRawValue<MVSide>(int raw) {
    return detail::caseAt<MVSide, 2>(raw);
}
template <>
inline std::optional<MVInstructionsPosition> fromRawValue<MVInstructionsPosition>(int raw) {
    return detail::caseAt<MVInstructionsPosition, 2>(raw);
}
template <>
inline std::optional<MVBackArrowShape> fromRawValue<MVBackArrowShape>(int raw) {
    return detail::caseAt<MVBackArrowShape, 2>(raw);
}
template <>
inline std::optional<MVDirectionSignShape> fromRawValue<MVDirectionSignShape>(int raw) {
    return detail::caseAt<MVDirectionSignShape, 2>(raw);
}

}  // namespace vivacore
