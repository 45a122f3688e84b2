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

}  // namespace vivacore
