// The libraries never reach into each other: Vivacore and Textavia stand alone on the platform, and
// the platform knows neither.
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
