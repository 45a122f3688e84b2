// The description of item lists in log lines: escaping, redaction where the secrets stand, nesting.
#include <gtest/gtest.h>

#include "Platform/SocketIO/SocketIOClient.h"
#include "Vivacore/Manager/MVItemDescription.h"

using nlohmann::json;

namespace vivacore::test {
namespace {

TEST(ItemDescription, RedactsCookieValuesOfHeaderFieldsAndLeavesTextsToTheLinesPolicy) {
    const std::vector<std::pair<json, std::string>> table = {
        {json::array({"a cat ?token=a&x=a"}), R"(["a cat ?token=a&x=a"])"},
        // The header fields of "websocketUpgrade": every cookie of "Cookie", the first pair of "Set-Cookie".
        {json::array(
             {{{"Set-Cookie", "io=abc; Path=/; HttpOnly"}, {"cookie", "MVCookie=v1; other=v2"}, {"Server", "a=b"}}}),
         R"([["Server": "a=b", "Set-Cookie": "io=<redacted>; Path=/; HttpOnly", "cookie": "MVCookie=<redacted>; other=<redacted>"]])"},
        {json::array({{{"SET-COOKIE", "io"}, {"Cookie", 5}}}), R"([["Cookie": 5, "SET-COOKIE": "io"]])"},
    };
    for (const auto& [items, expected] : table) EXPECT_EQ(describeItems(items), expected);
}

TEST(ItemDescription, NestingBeyondTheDecodersLimitIsCutShort) {
    constexpr int kLimit = platform::kSocketIOMaxNestingDepth;
    for (const int depth : {kLimit, kLimit + 1, 100000}) {
        SCOPED_TRACE(depth);
        // Built by moves: a copy of a deep value would itself recurse.
        json value = 1;
        for (int i = 0; i < depth; ++i) {
            json outer = json::array();
            outer.push_back(std::move(value));
            value = std::move(outer);
        }
        const std::string text = describeItems(value);
        const std::size_t shown = std::min(depth, kLimit + 1);
        const std::string inner = depth <= kLimit + 1 ? "1" : "[...]";
        EXPECT_EQ(text, std::string(shown, '[') + inner + std::string(shown, ']'));
    }
}

}  // namespace
}  // namespace vivacore::test
