#include "Vivacore/Models/MVLivenessUICustomization.h"

#include "Platform/App/Bundle.h"

namespace vivacore {

namespace {

// Serves only to find the deliverable's own bundle: the library that holds this symbol.
struct MVLivenessUICustomizationClass {
    static platform::Bundle bundle() {
        static const char anchor = 0;
        return platform::Bundle::forLibrary("Vivacore", &anchor);
    }
};

// Every step that yields nothing ends the registration; a refusal (already registered, not a font)
// is ignored like any other result. Nothing is reported.
void registerFont() {
    const auto path = MVLivenessUICustomizationClass::bundle().pathForResource("Assistant-SemiBold.ttf", "");
    if (!path) return;
    (void)platform::Font::registerFontFile(*path);
}

constexpr platform::Color kWhite{1, 1, 1, 1};
constexpr platform::Color kBlue{0, 80.0f / 255.0f, 1, 1};

template <class T, class Make>
T& lazy(std::optional<T>& slot, Make make) {
    if (!slot) slot = make();
    return *slot;
}

}  // namespace

MVLivenessUICustomization::MVLivenessUICustomization() { registerFont(); }

MVInstructionsPosition MVLivenessUICustomization::instructionsPosition() {
    return lazy(instructionsPosition_, [] { return MVInstructionsPosition::top; });
}
std::optional<platform::Font> MVLivenessUICustomization::instructionsFont() {
    return lazy(instructionsFont_, [] { return platform::Font::named("Assistant-SemiBold", 20.0); });
}
platform::Color MVLivenessUICustomization::instructionsUnderlineColor() {
    return lazy(instructionsUnderlineColor_, [] { return kWhite; });
}
MVBackArrowShape MVLivenessUICustomization::backArrowShape() {
    return lazy(backArrowShape_, [] { return MVBackArrowShape::head; });
}
MVSide MVLivenessUICustomization::backArrowSide() {
    return lazy(backArrowSide_, [] { return MVSide::right; });
}
platform::Color MVLivenessUICustomization::backArrowColor() {
    return lazy(backArrowColor_, [] { return kWhite; });
}
platform::Color MVLivenessUICustomization::successSignColor() {
    return lazy(successSignColor_, [] { return kWhite; });
}
platform::Color MVLivenessUICustomization::successSignBackgroundColor() {
    return lazy(successSignBackgroundColor_, [] { return kBlue; });
}
platform::Color MVLivenessUICustomization::directionSignColor() {
    return lazy(directionSignColor_, [] { return kBlue; });
}
MVDirectionSignShape MVLivenessUICustomization::directionSignShape() {
    return lazy(directionSignShape_, [] { return MVDirectionSignShape::arrow; });
}
std::string MVLivenessUICustomization::lookAtCenterText() {
    return lazy(lookAtCenterText_, [] { return std::string("יש לכוון את המכשיר מול הפנים"); });
}
std::string MVLivenessUICustomization::lookLeftText() {
    return lazy(lookLeftText_, [] { return std::string("יש להטות את הראש מעט שמאלה"); });
}
std::string MVLivenessUICustomization::lookRightText() {
    return lazy(lookRightText_, [] { return std::string("יש להטות את הראש מעט ימינה"); });
}
std::string MVLivenessUICustomization::initialAlignFaceText() {
    return lazy(initialAlignFaceText_, [] { return std::string("יש לכוון את המכשיר מול הפנים"); });
}
std::string MVLivenessUICustomization::ongoingAlignFaceText() {
    return lazy(ongoingAlignFaceText_, [] { return std::string("יש לכוון את המכשיר מול חזית הפנים"); });
}
std::string MVLivenessUICustomization::comeCloserText() {
    return lazy(comeCloserText_, [] { return std::string("רחוק מדי"); });
}
std::string MVLivenessUICustomization::getFurtherText() {
    return lazy(getFurtherText_, [] { return std::string("קרוב מדי"); });
}
std::string MVLivenessUICustomization::multipleFacesFoundText() {
    return lazy(multipleFacesFoundText_, [] { return std::string("יש לוודא שאין עוד פנים ברקע"); });
}
std::string MVLivenessUICustomization::sessionEndedSuccessfullyText() {
    return lazy(sessionEndedSuccessfullyText_, [] { return std::string("מעולה! סיימנו"); });
}
std::string MVLivenessUICustomization::processingDataText() {
    return lazy(processingDataText_, [] { return std::string("מעבד...\nיש להמתין"); });
}
platform::Color MVLivenessUICustomization::loaderColor() {
    return lazy(loaderColor_, [] { return kWhite; });
}
bool MVLivenessUICustomization::displayBackCamera() {
    return lazy(displayBackCamera_, [] { return false; });
}

namespace {
template <class E>
std::optional<E> caseOf(int raw, int count) {
    if (raw < 0 || raw >= count) return std::nullopt;
    return static_cast<E>(raw);
}
}  // namespace

template <>
std::optional<MVSide> fromRawValue<MVSide>(int raw) {
    return caseOf<MVSide>(raw, 2);
}
template <>
std::optional<MVInstructionsPosition> fromRawValue<MVInstructionsPosition>(int raw) {
    return caseOf<MVInstructionsPosition>(raw, 2);
}
template <>
std::optional<MVBackArrowShape> fromRawValue<MVBackArrowShape>(int raw) {
    return caseOf<MVBackArrowShape>(raw, 2);
}
template <>
std::optional<MVDirectionSignShape> fromRawValue<MVDirectionSignShape>(int raw) {
    return caseOf<MVDirectionSignShape>(raw, 2);
}

}  // namespace vivacore
