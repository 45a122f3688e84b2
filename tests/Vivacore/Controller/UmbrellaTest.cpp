// The umbrella header gives a host the public interface and nothing internal: no header it reaches
// lies in the engine, the drawn views or the log writer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

#include "Vivacore/Vivacore.h"

namespace vivacore::test {
namespace {

namespace fs = std::filesystem;

// Whether a host could make `Screen` itself, with the key its constructor takes written as `{}`.
template <class Screen>
constexpr bool constructibleWithAnyKey = requires(const MVLivenessConnectionParams& params) {
    Screen({}, params, nullptr);
};

std::set<std::string> reachable(const std::string& root) {
    std::set<std::string> seen;
    std::vector<std::string> todo{root};
    const std::regex include(R"re(^\s*#\s*include\s*"([^"]+)")re");
    while (!todo.empty()) {
        std::string header = todo.back();
        todo.pop_back();
        if (!seen.insert(header).second) continue;
        std::ifstream in(fs::path(MV_SOURCE_DIR) / header);
        for (std::string line; std::getline(in, line);) {
            std::smatch m;
            if (std::regex_search(line, m, include)) todo.push_back(m[1]);
        }
    }
    return seen;
}

TEST(Umbrella, ReachesThePublicInterfaceAndNothingInternal) {
    const auto headers = reachable("Vivacore/Vivacore.h");
    for (const char* pub :
         {"Vivacore/Controller/MVLivenessVC.h", "Vivacore/Controller/MVLivenessVCDelegate.h",
          "Vivacore/Models/MVLivenessUICustomization.h", "Vivacore/Models/MVLivenessConnectionParams.h",
          "Vivacore/Models/MVLivenessAbortReason.h"}) {
        EXPECT_TRUE(headers.count(pub)) << pub;
    }
    for (const auto& h : headers) {
        for (const char* internal : {"Vivacore/Manager/", "Vivacore/Views/", "Vivacore/Log/"}) {
            EXPECT_NE(h.rfind(internal, 0), 0u) << h << " is internal";
        }
    }
    // What a host writes compiles against it alone.
    static_assert(std::is_base_of_v<platform::ViewController, MVLivenessVC>);
    static_assert(std::is_abstract_v<MVLivenessVCDelegate>);
    // make(), which checks the bundle, is the one way to a screen.
    static_assert(!std::is_constructible_v<MVLivenessVC, const MVLivenessConnectionParams&>);
    static_assert(!constructibleWithAnyKey<MVLivenessVC>);
}

}  // namespace
}  // namespace vivacore::test
