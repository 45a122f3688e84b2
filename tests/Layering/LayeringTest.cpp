// The libraries never reach into each other: Vivacore and Textavia stand alone on the platform, and
// the platform knows neither. Inside the platform a folder includes only folders of lower levels.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "Textavia/Textavia.h"
#include "Vivacore/Vivacore.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> offendingIncludes(const std::string& folder, const std::vector<std::string>& forbidden) {
    std::vector<std::string> hits;
    const std::regex include(R"(^\s*#\s*include\s*[<"]([^">]+)[">])");
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(MV_SOURCE_DIR) / folder)) {
        if (!entry.is_regular_file()) continue;
        const auto ext = entry.path().extension();
        if (ext != ".h" && ext != ".cpp") continue;
        std::ifstream in(entry.path());
        std::string line;
        std::smatch m;
        while (std::getline(in, line)) {
            if (!std::regex_search(line, m, include)) continue;
            for (const auto& f : forbidden) {
                if (m[1].str().rfind(f + "/", 0) == 0) hits.push_back(entry.path().string() + ": " + line);
            }
        }
    }
    return hits;
}

}  // namespace

TEST(Layering, LibrariesIncludeOnlyWhatTheyMay) {
    EXPECT_EQ(offendingIncludes("Vivacore", {"Textavia"}), std::vector<std::string>{});
    EXPECT_EQ(offendingIncludes("Textavia", {"Vivacore"}), std::vector<std::string>{});
    EXPECT_EQ(offendingIncludes("Platform", {"Vivacore", "Textavia"}), std::vector<std::string>{});
}

// The platform's folders by level: Base, Dispatch and Graphics at the bottom, none including another;
// then Net and App; then SocketIO and UI; then Capture. A folder may include its own and lower levels'
// folders only, and none of its own level but itself. The export header stands beside the folders,
// below them all.
TEST(Layering, PlatformFoldersIncludeOnlyLowerLevels) {
    const std::vector<std::vector<std::string>> levels = {
        {"Base", "Dispatch", "Graphics"}, {"Net", "App"}, {"SocketIO", "UI"}, {"Capture"}};
    for (std::size_t level = 0; level < levels.size(); ++level) {
        for (const auto& folder : levels[level]) {
            std::vector<std::string> forbidden;
            for (std::size_t other = level; other < levels.size(); ++other) {
                for (const auto& f : levels[other]) {
                    if (f != folder) forbidden.push_back("Platform/" + f);
                }
            }
            EXPECT_EQ(offendingIncludes("Platform/" + folder, forbidden), std::vector<std::string>{}) << folder;
        }
    }
    // Every folder of the platform has its level.
    std::size_t folders = 0;
    for (const auto& entry : fs::directory_iterator(fs::path(MV_SOURCE_DIR) / "Platform"))
        folders += entry.is_directory();
    std::size_t placed = 0;
    for (const auto& level : levels) placed += level.size();
    EXPECT_EQ(folders, placed);
}

TEST(Layering, VersionSymbolsAreExported) {
    EXPECT_STREQ(reinterpret_cast<const char*>(VivacoreVersionString), "@(#)PROGRAM:Vivacore  PROJECT:Vivacore-1\n");
    EXPECT_STREQ(reinterpret_cast<const char*>(TextaviaVersionString), "@(#)PROGRAM:Textavia  PROJECT:Textavia-1\n");
    EXPECT_EQ(VivacoreVersionNumber, 1.0);
    EXPECT_EQ(TextaviaVersionNumber, 1.0);
    // Looked up by name in the shared libraries, as a host's loader would.
    void* vivacore = dlopen(MV_BINARY_DIR "/libVivacore.so.1", RTLD_LAZY | RTLD_LOCAL);
    void* textavia = dlopen(MV_BINARY_DIR "/libTextavia.so.1", RTLD_LAZY | RTLD_LOCAL);
    ASSERT_TRUE(vivacore && textavia) << dlerror();
    EXPECT_NE(dlsym(vivacore, "VivacoreVersionString"), nullptr);
    EXPECT_NE(dlsym(textavia, "TextaviaVersionNumber"), nullptr);
}
