/*
 * Presents the screen, expects no interface issues, then drives two centre-target updates through
 * the clock, writing a PNG snapshot before and after them.
 */
#include <filesystem>

#include "tests/Vivacore/Controller/ScreenFixture.h"

namespace vivacore::test {
TEST_F(ScreenTest, Smoke) {
    present();
    // The streamed message is evaluated only on failure, so front() is not called on an empty
    // list.
    EXPECT_TRUE(screen->interfaceIssues().empty()) << screen->interfaceIssues().front().message;
    std::filesystem::create_directories(std::string(MV_BINARY_DIR) + "/test-output/Screen");
    window->writeSnapshot(std::string(MV_BINARY_DIR) + "/test-output/Screen/smoke.png", 2);
    reactions().MVLivenessManagerOnTaget(MVLivenessTarget::center, 0, 0.3f);
    clock.runUntilIdle();
    clock.advance(platform::seconds(0.2));
    reactions().MVLivenessManagerOnTaget(MVLivenessTarget::center, 0, 0.6f);
    clock.runUntilIdle();
    clock.advance(platform::seconds(0.2));
    window->writeSnapshot(std::string(MV_BINARY_DIR) + "/test-output/Screen/smoke-center.png", 2);
}
}  // namespace vivacore::test
