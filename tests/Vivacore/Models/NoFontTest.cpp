// A bundle without the font file: runs in its own process (gtest filter) before any record
// registered the real font, so no face of that name exists.
#include <gtest/gtest.h>

#include <filesystem>

#include "Platform/App/Bundle.h"
#include "Vivacore/Models/MVLivenessUICustomization.h"

namespace vivacore {
namespace {

TEST(MVLivenessUICustomizationNoFont, WithoutTheFontFileTheFontReadsNoneEveryTime) {
    if (platform::Font::named("Assistant-SemiBold", 20)) GTEST_SKIP() << "the font is already known to this process";
    const auto empty = std::filesystem::temp_directory_path() / ("no-font-" + std::to_string(::getpid()));
    std::filesystem::create_directories(empty);
    platform::Bundle::overridePath("Vivacore", empty.string());
    MVLivenessUICustomization c;
    EXPECT_FALSE(c.instructionsFont());
    EXPECT_FALSE(c.instructionsFont());
    platform::Bundle::overridePath("Vivacore", "");
    MVLivenessUICustomization withFont;  // registers now
    EXPECT_FALSE(c.instructionsFont()) << "the no-font result is kept";
    EXPECT_TRUE(withFont.instructionsFont());
    std::filesystem::remove_all(empty);
}

}  // namespace
}  // namespace vivacore
