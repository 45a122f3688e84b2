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

}  // namespace

MVLivenessUICustomization::MVLivenessUICustomization() { registerFont(); }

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
